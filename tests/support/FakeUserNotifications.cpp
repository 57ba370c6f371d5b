/*
 * Records each post and holds its completion until answer() runs it, so a test decides when
 * results arrive and whether the service was running at that moment.
 */
#include "tests/support/FakeUserNotifications.h"

#include <utility>

namespace corvane::testing {

void FakeUserNotifications::post(const usernotifications::Notification& notification,
                                 std::optional<usernotifications::NotificationId> replacing,
                                 Completion done) {
  posts.push_back({notification, replacing});
  unanswered.push_back({replacing, std::move(done)});
}

std::size_t FakeUserNotifications::answer() {
  // Swaps the queue out before calling anything, so a completion that posts again is queued for
  // the next answer() call instead of this loop.
  std::vector<Pending> due = std::exchange(unanswered, {});
  for (Pending& pending : due) {
    if (!isRunning) {
      pending.done(std::nullopt);
    } else if (pending.replacing) {
      // A service answers a replacement with the replaced notification's id.
      pending.done(*pending.replacing);
    } else {
      pending.done(++lastId);
    }
  }
  return due.size();
}

}  // namespace corvane::testing

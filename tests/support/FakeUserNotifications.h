#pragma once

// A notification service that records what it is asked to show. Posts complete when the test
// says, as a service's answers come later, and a service that is not there fails them.

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/UserNotifications.h"

namespace corvane::testing {

class FakeUserNotifications final : public usernotifications::UserNotifications {
 public:
  struct Post {
    usernotifications::Notification notification;
    std::optional<usernotifications::NotificationId> replacing;
  };

  void post(const usernotifications::Notification& notification,
            std::optional<usernotifications::NotificationId> replacing, Completion done) override;

  // Answers every post not answered yet, in order: with the next id while the service runs,
  // with nothing otherwise. Returns how many it answered.
  std::size_t answer();

  // False: no service runs, and every post fails.
  bool isRunning = true;
  std::vector<Post> posts;

 private:
  struct Pending {
    std::optional<usernotifications::NotificationId> replacing;
    Completion done;
  };
  std::vector<Pending> unanswered;
  usernotifications::NotificationId lastId = 0;
};

}  // namespace corvane::testing

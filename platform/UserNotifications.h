#pragma once

// Notifications to the user outside the program's own windows, shown by the desktop's notification
// service, where the user also turns them off. The program decides what to say and when; the
// service decides how and for how long. Standard types only; the backend is chosen by the build.
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvane::usernotifications {

// The service's name for a notification it shows, valid as long as the service runs.
using NotificationId = std::uint32_t;

// Plain text, UTF-8, in the user's language.
struct Notification {
  // One short line.
  std::string title;
  // A sentence or two with the details.
  std::string body;
};

class UserNotifications {
 public:
  virtual ~UserNotifications() = default;

  // What a post ends with: the service's id for the notification, or empty when no service took
  // it (none runs, it refused or did not answer). Nothing else is told or recorded about a failure.
  using Completion = std::function<void(std::optional<NotificationId>)>;

  // Shows `notification` in place of the notification `replacing`, when that one is still on
  // screen, else as a new one. Never waits for the service: `done` is called later, on the main
  // thread and never inside this call, at most once; not at all when the backend is gone first.
  virtual void post(const Notification& notification, std::optional<NotificationId> replacing,
                    Completion done) = 0;
};

}  // namespace corvane::usernotifications

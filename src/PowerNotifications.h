#pragma once

// Notifications that say why the battery drains while the computer is on external power: posted
// once when the displayed state turns assisted, with the numbers that explain it, and not again
// until that state has been left for a while. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/Foundation.h"
#include "platform/UserNotifications.h"
#include "src/PowerSample.h"

namespace corvane {

// Why the battery drains on external power, as far as a sample tells.
enum class DrainCause : std::uint8_t {
  // The computer draws more than the adapter's rating: both are known.
  adapterCannotKeepUp,
  // Anything else: the rating or the draw is unknown, or the draw is within the rating (a cable,
  // port or adapter that does not deliver what it is rated for).
  drainingOnExternalPower,
};

// The cause the sample shows; the draw is compared in whole watts, as the notification writes it.
[[nodiscard]] DrainCause drainCause(const PowerSample& sample);

// The notification for a sample in the assisted state: its cause as the title and the numbers
// behind it, whole watts in `numbers`' digits, texts in `texts`' language.
[[nodiscard]] usernotifications::Notification drainNotification(const PowerSample& sample);
[[nodiscard]] usernotifications::Notification drainNotification(const PowerSample& sample,
                                                                const foundation::Locale& numbers,
                                                                const foundation::Locale& texts);

class PowerNotifications {
 public:
  // How long the assisted state must have been left before entering it again notifies again.
  static constexpr foundation::TimeInterval kQuietAfterLeaving = 60.0;

  // `service` must outlive this object.
  explicit PowerNotifications(usernotifications::UserNotifications& service);
  PowerNotifications(const PowerNotifications&) = delete;
  PowerNotifications& operator=(const PowerNotifications&) = delete;

  // After each committed refresh: the state on display (debounced) and the sample that refresh
  // committed. Posts at an entry into the assisted state; allocates nothing otherwise.
  void update(PowerState displayedState, const PowerSample& sample, foundation::Date now);

 private:
  usernotifications::UserNotifications& notifications;
  bool isAssisted = false;
  // Far enough back that the first entry notifies.
  foundation::Date leftAt = foundation::Date::distantPast();
  // The service's id of the last notification shown, which the next one replaces. Shared with
  // the completion of a post, which may come after this object is gone.
  std::shared_ptr<std::optional<usernotifications::NotificationId>> shownId;
};

}  // namespace corvane

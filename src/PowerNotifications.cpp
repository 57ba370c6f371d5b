/*
 * Builds the notification that explains a battery drain on external power, and posts it each time
 * the displayed state turns assisted. drainCause compares the computer's draw, rounded to whole
 * watts, with the adapter's rating, and drainNotification picks its title and body from that
 * cause. PowerNotifications::update acts only on entries into and exits from the assisted state.
 * It stays quiet within kQuietAfterLeaving of the last exit and hands over the last shown id for
 * the new notification to replace.
 */
#include "src/PowerNotifications.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

namespace {

using foundation::localizedFormat;
using foundation::localizedString;

std::string wholeWatts(double watts, const foundation::Locale& numbers) {
  foundation::NumberFormat format;
  format.minimumFractionDigits = 0;
  format.maximumFractionDigits = 0;
  format.usesGrouping = false;
  return foundation::formatNumber(watts, format, numbers);
}

}  // namespace

DrainCause drainCause(const PowerSample& sample) {
  // Rated 60 W: a draw of 60.4 W rounds to 60, which is not more than the rating, so the cause is
  // drainingOnExternalPower; 60.6 W rounds to 61, which gives adapterCannotKeepUp.
  if (sample.adapterRating && sample.system &&
      std::nearbyint(*sample.system) > static_cast<double>(sample.adapterRating->watts)) {
    return DrainCause::adapterCannotKeepUp;
  }
  return DrainCause::drainingOnExternalPower;
}

usernotifications::Notification drainNotification(const PowerSample& sample) {
  return drainNotification(sample, foundation::currentLocale(foundation::LocaleCategory::numbers),
                           foundation::currentLocale(foundation::LocaleCategory::texts));
}

usernotifications::Notification drainNotification(const PowerSample& sample,
                                                  const foundation::Locale& numbers,
                                                  const foundation::Locale& texts) {
  if (drainCause(sample) == DrainCause::adapterCannotKeepUp) {
    // Both dereferences hold because this cause requires the rating and the draw to be present.
    const std::string rated = wholeWatts(static_cast<double>(sample.adapterRating->watts), numbers);
    const std::string drawn = wholeWatts(*sample.system, numbers);
    return {.title = localizedString("Power adapter can\u2019t keep up", texts),
            .body = localizedFormat("rated %s W; the computer draws %s W", {rated, drawn}, texts)};
  }
  // The battery's share as a magnitude: the title already says that it drains.
  const std::string supplied = wholeWatts(std::abs(sample.battery.value_or(0.0)), numbers);
  std::string body;
  if (sample.system) {
    const std::string drawn = wholeWatts(*sample.system, numbers);
    body = localizedFormat("the battery supplies %s W; the computer draws %s W", {supplied, drawn},
                           texts);
  } else {
    body = localizedFormat("the battery supplies %s W", {supplied}, texts);
  }
  return {.title = localizedString("On external power, but the battery drains", texts),
          .body = std::move(body)};
}

PowerNotifications::PowerNotifications(usernotifications::UserNotifications& service)
    : notifications(service),
      shownId(std::make_shared<std::optional<usernotifications::NotificationId>>()) {}

void PowerNotifications::update(PowerState displayedState, const PowerSample& sample,
                                foundation::Date now) {
  const bool isNowAssisted = displayedState == PowerState::assisted();
  // Repeated samples in the same state post nothing; only a change passes this check.
  if (isNowAssisted == isAssisted) {
    return;
  }
  isAssisted = isNowAssisted;
  if (!isAssisted) {
    // Leaving at t=100 and re-entering at t=130 gives 30 s, under 60, so that entry posts nothing.
    leftAt = now;
    return;
  }
  if (now.timeIntervalSince(leftAt) < kQuietAfterLeaving) {
    return;
  }
  // The completion holds only a weak pointer, so a completion that arrives after this object is
  // gone writes nothing.
  notifications.post(
      drainNotification(sample), *shownId,
      [weakId = std::weak_ptr(shownId)](std::optional<usernotifications::NotificationId> id) {
        const auto lastId = weakId.lock();
        // A failed post leaves the last notification to replace as it was.
        if (lastId && id) {
          *lastId = id;
        }
      });
}

}  // namespace corvane

#include "src/PowerNotifications.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

namespace {

using foundation::localizedString;

constexpr std::string_view kAdapterBody = "rated %s W; the computer draws %s W";
constexpr std::string_view kDrainBody = "the battery supplies %s W; the computer draws %s W";
constexpr std::string_view kDrainBodyWithoutDraw = "the battery supplies %s W";

// `format` with its text conversions ("%s" in order, or "%1$s", "%2$s"... by position) replaced
// by `values` and "%%" by "%"; empty when it has any other conversion or does not use each value
// exactly once. A catalog is checked at build time, but a format text is never handed to printf.
std::optional<std::string> withTexts(std::string_view format, std::span<const std::string> values) {
  std::string result;
  std::array<int, 2> uses{};
  if (values.size() > uses.size()) {
    return std::nullopt;
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      result += format[i];
      continue;
    }
    const std::string_view rest = format.substr(i + 1);
    std::size_t index = 0;
    if (rest.starts_with('%')) {
      result += '%';
      i += 1;
      continue;
    }
    if (rest.starts_with('s')) {
      index = next++;
      i += 1;
    } else if (rest.size() >= 3 && rest[0] >= '1' && rest[0] <= '9' && rest.substr(1, 2) == "$s") {
      index = static_cast<std::size_t>(rest[0] - '1');
      i += 3;
    } else {
      return std::nullopt;
    }
    if (index >= values.size()) {
      return std::nullopt;
    }
    result += values[index];
    ++uses.at(index);
  }
  for (std::size_t index = 0; index < values.size(); ++index) {
    if (uses.at(index) != 1) {
      return std::nullopt;
    }
  }
  return result;
}

// The translation of `english` filled in, or `english` filled in where the translation can't be.
std::string filledIn(std::string_view english, const std::string& translated,
                     std::span<const std::string> values) {
  if (std::optional<std::string> text = withTexts(translated, values)) {
    return *std::move(text);
  }
  return withTexts(english, values).value_or(std::string(english));
}

std::string wholeWatts(double watts, const foundation::Locale& numbers) {
  foundation::NumberFormat format;
  format.minimumFractionDigits = 0;
  format.maximumFractionDigits = 0;
  format.usesGrouping = false;
  return foundation::formatNumber(watts, format, numbers);
}

}  // namespace

DrainCause drainCause(const PowerSample& sample) {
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
    const std::array values{wholeWatts(static_cast<double>(sample.adapterRating->watts), numbers),
                            wholeWatts(*sample.system, numbers)};
    // xgettext:c-format
    const std::string body = localizedString("rated %s W; the computer draws %s W", texts);
    return {.title = localizedString("Power adapter can\u2019t keep up", texts),
            .body = filledIn(kAdapterBody, body, values)};
  }
  // The battery's share as a magnitude: the title already says that it drains.
  const std::string supplied = wholeWatts(std::abs(sample.battery.value_or(0.0)), numbers);
  std::string body;
  if (sample.system) {
    const std::array values{supplied, wholeWatts(*sample.system, numbers)};
    // xgettext:c-format
    const std::string format =
        localizedString("the battery supplies %s W; the computer draws %s W", texts);
    body = filledIn(kDrainBody, format, values);
  } else {
    const std::array values{supplied};
    // xgettext:c-format
    const std::string format = localizedString("the battery supplies %s W", texts);
    body = filledIn(kDrainBodyWithoutDraw, format, values);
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
  if (isNowAssisted == isAssisted) {
    return;
  }
  isAssisted = isNowAssisted;
  if (!isAssisted) {
    leftAt = now;
    return;
  }
  if (now.timeIntervalSince(leftAt) < kQuietAfterLeaving) {
    return;
  }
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

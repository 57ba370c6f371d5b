#include "src/PowerPanel.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "platform/Foundation.h"

namespace corvane {

// Reading formatters.

namespace {

// U+2013 EN DASH: the watts text of an absent reading.
constexpr std::string_view kAbsentWatts = "\u2013 W";
// U+2007 FIGURE SPACE, as wide as one digit.
constexpr std::string_view kFigureSpace = "\u2007";

// Bidirectional controls. A reading is written in its numbers locale's direction: in a
// right-to-left locale the sign comes first and the unit last for a reader going right to left,
// which a left-to-right line would turn around ("+42.8 W" drawn "42.8+ W").
// U+2066 LEFT-TO-RIGHT ISOLATE, U+2067 RIGHT-TO-LEFT ISOLATE, U+2069 POP DIRECTIONAL ISOLATE.
constexpr std::string_view kLeftToRightIsolate = "\u2066";
constexpr std::string_view kRightToLeftIsolate = "\u2067";
constexpr std::string_view kPopDirectionalIsolate = "\u2069";
// U+200E LEFT-TO-RIGHT MARK, U+200F RIGHT-TO-LEFT MARK.
constexpr std::string_view kLeftToRightMark = "\u200E";
constexpr std::string_view kRightToLeftMark = "\u200F";

// Where numbers and texts are both written left to right, nothing can turn a reading around and
// its text stays as it was formatted.
bool involvesRightToLeft(const foundation::Locale& numbers, const foundation::Locale& texts) {
  return foundation::isRightToLeft(numbers) || foundation::isRightToLeft(texts);
}

// A value of the panel, which Qt draws in the panel's direction beside a label: isolated in its
// own direction, so that it reads the same in a row of either direction and lends nothing to the
// label beside it.
std::string isolated(std::string value, const foundation::Locale& numbers,
                     const foundation::Locale& texts) {
  if (!involvesRightToLeft(numbers, texts)) {
    return value;
  }
  const std::string_view isolate =
      foundation::isRightToLeft(numbers) ? kRightToLeftIsolate : kLeftToRightIsolate;
  return std::string(isolate) + value + std::string(kPopDirectionalIsolate);
}

// The status item's title, which the desktop's panel draws as a line of plain text on its own:
// a leading mark sets that line's direction where the host takes it from the first strong
// character, and marks are understood by hosts whose text engines predate isolates.
std::string marked(std::string title, const foundation::Locale& numbers,
                   const foundation::Locale& texts) {
  if (!involvesRightToLeft(numbers, texts)) {
    return title;
  }
  const std::string_view mark =
      foundation::isRightToLeft(numbers) ? kRightToLeftMark : kLeftToRightMark;
  return std::string(mark) + title;
}

// The watts text as the number formatter makes it, without bidirectional controls.
std::string plainWattsText(std::optional<double> watts, bool isSigned,
                           const foundation::Locale& numbers) {
  if (!watts) {
    return std::string(kAbsentWatts);
  }
  double value = *watts;
  if (isSigned && std::abs(value) < 0.5) {
    value = 0.0;
  }
  foundation::NumberFormat format;
  format.minimumFractionDigits = 1;
  format.maximumFractionDigits = 1;
  format.usesGrouping = false;
  if (isSigned) {
    format.sign = foundation::SignDisplay::exceptZero;
  }
  return foundation::formatNumber(value, format, numbers) + " W";
}

std::string titleText(std::optional<double> watts, std::int64_t minimumDigits,
                      const foundation::Locale& numbers, const foundation::Locale& texts) {
  const std::string text = plainWattsText(watts, false, numbers);
  // Counted after formatting, so a reading that rounds up to another digit (9.96 to 10.0) is
  // padded for the digits it shows; a minus sign or an en dash stops the count at zero.
  // Compared before subtracting, so that no minimumDigits can overflow the difference.
  const std::int64_t digits = foundation::leadingNumericCharacterCount(text);
  const std::int64_t padding = minimumDigits > digits ? minimumDigits - digits : 0;
  std::string title;
  for (std::int64_t i = 0; i < padding; ++i) {
    title += kFigureSpace;
  }
  return marked(title + text, numbers, texts);
}

std::string percentText(std::optional<std::int64_t> level, const foundation::Locale& numbers,
                        const foundation::Locale& texts) {
  if (!level) {
    return {};
  }
  foundation::NumberFormat format;
  format.style = foundation::NumberStyle::percent;
  return isolated(foundation::formatNumber(static_cast<double>(*level) / 100.0, format, numbers),
                  numbers, texts);
}

std::string voltsText(double volts, const foundation::Locale& numbers,
                      const foundation::Locale& texts) {
  foundation::NumberFormat format;
  format.minimumFractionDigits = 0;
  format.maximumFractionDigits = 1;
  return isolated(foundation::formatNumber(volts, format, numbers) + " V", numbers, texts);
}

std::string wattsText(std::optional<double> watts, bool isSigned, const foundation::Locale& numbers,
                      const foundation::Locale& texts) {
  return isolated(plainWattsText(watts, isSigned, numbers), numbers, texts);
}

foundation::Locale numbersLocale() {
  return foundation::currentLocale(foundation::LocaleCategory::numbers);
}

foundation::Locale textsLocale() {
  return foundation::currentLocale(foundation::LocaleCategory::texts);
}

}  // namespace

std::string wattsText(std::optional<double> watts, bool isSigned) {
  return wattsText(watts, isSigned, numbersLocale(), textsLocale());
}

std::string wattsText(std::optional<double> watts, bool isSigned,
                      const foundation::Locale& locale) {
  return wattsText(watts, isSigned, locale, locale);
}

std::string titleText(std::optional<double> watts, std::int64_t minimumDigits) {
  return titleText(watts, minimumDigits, numbersLocale(), textsLocale());
}

std::string titleText(std::optional<double> watts, std::int64_t minimumDigits,
                      const foundation::Locale& locale) {
  return titleText(watts, minimumDigits, locale, locale);
}

std::string statusText(PowerState state) {
  return statusText(state, foundation::currentLocale(foundation::LocaleCategory::texts));
}

std::string statusText(PowerState state, const foundation::Locale& locale) {
  switch (state.kind()) {
    case PowerState::Case::charging:
      return state.isSlow() ? foundation::localizedString("Slow Charger", locale)
                            : foundation::localizedString("Charging", locale);
    case PowerState::Case::battery:
      return foundation::localizedString("Power Source: Battery", locale);
    case PowerState::Case::charged:
      return foundation::localizedString("Fully Charged", locale);
    case PowerState::Case::onHold:
      return foundation::localizedString("Charging On Hold", locale);
    case PowerState::Case::assisted:
      return foundation::localizedString("Power adapter can\u2019t keep up", locale);
    case PowerState::Case::noBattery:
      break;
  }
  return {};
}

std::string percentText(std::optional<std::int64_t> level) {
  return percentText(level, numbersLocale(), textsLocale());
}

std::string percentText(std::optional<std::int64_t> level, const foundation::Locale& locale) {
  return percentText(level, locale, locale);
}

std::string voltsText(double volts) {
  return voltsText(volts, numbersLocale(), textsLocale());
}

std::string voltsText(double volts, const foundation::Locale& locale) {
  return voltsText(volts, locale, locale);
}

std::string adapterRatingLabel(std::int64_t watts) {
  return adapterRatingLabel(watts, foundation::currentLocale(foundation::LocaleCategory::texts));
}

std::string adapterRatingLabel(std::int64_t watts, const foundation::Locale& locale) {
  return foundation::localizedFormat("%lld W Power Adapter", {watts}, locale);
}

// Power model.

PowerSample PowerModel::sample() const {
  registrar.access(this, kSampleProperty);
  return storedSample;
}

void PowerModel::setSample(const PowerSample& sample) {
  registrar.withMutation(this, kSampleProperty, [&] { storedSample = sample; });
}

PowerState PowerModel::state() const {
  registrar.access(this, kStateProperty);
  return storedState;
}

void PowerModel::setState(PowerState state) {
  if (state == storedState) {
    storedState = state;
    return;
  }
  registrar.withMutation(this, kStateProperty, [&] { storedState = state; });
}

// Panel.

PanelRow readingRow(std::string label, std::optional<PanelColor> labelColor, std::string value,
                    std::optional<PanelColor> valueColor) {
  return PanelRow{
      .label = std::move(label),
      .value = std::move(value),
      .labelColor = labelColor.value_or(PanelColor::secondary),
      .valueColor = valueColor.value_or(PanelColor::primary),
  };
}

std::vector<PanelRow> powerRows(const PowerSample& sample, PowerState state,
                                std::string_view computerLabel) {
  PanelRow computer = readingRow(foundation::localizedString(computerLabel), std::nullopt,
                                 wattsText(sample.system, false), std::nullopt);
  PanelRow adapter = readingRow(foundation::localizedString("Power Adapter"), std::nullopt,
                                wattsText(sample.adapter, false), std::nullopt);
  std::optional<PanelColor> batteryColor;
  bool isAdapterFirst = false;
  switch (state.kind()) {
    case PowerState::Case::charging:
      batteryColor = PanelColor::green;
      isAdapterFirst = true;
      break;
    case PowerState::Case::charged:
    case PowerState::Case::onHold:
      isAdapterFirst = true;
      break;
    case PowerState::Case::assisted:
      batteryColor = PanelColor::orange;
      break;
    case PowerState::Case::battery:
    case PowerState::Case::noBattery:
      break;
  }
  PanelRow battery = readingRow(foundation::localizedString("Battery"), std::nullopt,
                                wattsText(sample.battery, true), batteryColor);
  if (isAdapterFirst) {
    return {std::move(adapter), std::move(computer), std::move(battery)};
  }
  return {std::move(computer), std::move(adapter), std::move(battery)};
}

std::optional<PanelRow> noReadingRow(const PowerSample& sample) {
  if (sample.system || sample.adapter || sample.battery || sample.batteryLevel ||
      sample.adapterRating) {
    return std::nullopt;
  }
  return readingRow(
      foundation::localizedString("No battery, adapter or energy counter can be read."),
      std::nullopt, "", std::nullopt);
}

std::vector<PanelItem> PowerPanel::content() const {
  const PowerSample sample = shownModel.sample();
  const PowerState state = shownModel.state();
  std::vector<PanelItem> items = spelledContent(sample, state);
  if (isExplaining) {
    if (std::optional<PanelRow> row = noReadingRow(sample)) {
      items.emplace_back(std::move(*row));
    }
  }
  appendHistory(items, state);
  return items;
}

std::vector<PanelItem> PowerPanel::spelledContent(const PowerSample& sample,
                                                  PowerState state) const {
  if (state == PowerState::noBattery()) {
    std::vector<PanelItem> items{readingRow(foundation::localizedString(computerRowLabel),
                                            std::nullopt, wattsText(sample.system, false),
                                            std::nullopt)};
    return items;
  }

  std::vector<PanelItem> items;
  for (PanelRow& row : powerRows(sample, state, computerRowLabel)) {
    items.emplace_back(std::move(row));
  }
  items.emplace_back(PanelDivider{});
  const bool isAssisted = state == PowerState::assisted();
  items.emplace_back(readingRow(statusText(state),
                                isAssisted ? std::optional(PanelColor::orange) : std::nullopt,
                                percentText(sample.batteryLevel), std::nullopt));
  if (sample.adapterRating) {
    items.emplace_back(readingRow(adapterRatingLabel(sample.adapterRating->watts), std::nullopt,
                                  voltsText(sample.adapterRating->volts), std::nullopt));
  } else {
    // A blank row keeps the panel's height whether or not the rating is known.
    items.emplace_back(readingRow(" ", std::nullopt, "", std::nullopt));
  }
  return items;
}

void PowerPanel::appendHistory(std::vector<PanelItem>& items, PowerState state) const {
  if (shownHistory == nullptr) {
    return;
  }
  for (PanelItem& item : shownHistory->items(state)) {
    items.push_back(std::move(item));
  }
}

}  // namespace corvane

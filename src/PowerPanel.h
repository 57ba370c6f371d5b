#pragma once

// The details panel: the texts made from readings, the observable model the
// application writes the latest reading into, and the panel's content.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Foundation.h"
#include "platform/Observation.h"
#include "platform/SwiftUI.h"
#include "src/PowerHistory.h"
#include "src/PowerSample.h"

namespace corvane {

// Reading formatters. Pure functions of their arguments and of the user's current locale, read at
// each call: numbers in the region format's locale, texts in the language's. Each has an overload
// for an explicitly named locale, used for both. Texts are UTF-8; none fails.
//
// Where the numbers' or the texts' locale is written right to left, the panel's values (watts,
// percent, volts) come between a directional isolate of their numbers' direction (U+2066 or
// U+2067) and U+2069, and the title starts with that direction's mark (U+200E or U+200F), so that
// signs and units stay where the numbers' readers expect them whichever way the line runs. Where
// both are written left to right, the texts carry no bidirectional controls.

// Watts with one fraction digit (ties to even), no grouping and " W", or "– W" when absent.
// `isSigned` shows a sign on every reading that is not zero, and zero without a sign for readings
// within ±0.5 W (both ends open).
[[nodiscard]] std::string wattsText(std::optional<double> watts, bool isSigned);
[[nodiscard]] std::string wattsText(std::optional<double> watts, bool isSigned,
                                    const foundation::Locale& locale);
// The status-item title: wattsText (unsigned) after as many figure spaces (U+2007) as it has
// fewer leading numeric characters than `minimumDigits`; never cut.
[[nodiscard]] std::string titleText(std::optional<double> watts, std::int64_t minimumDigits);
[[nodiscard]] std::string titleText(std::optional<double> watts, std::int64_t minimumDigits,
                                    const foundation::Locale& locale);
// The state's status line, translated; empty for noBattery.
[[nodiscard]] std::string statusText(PowerState state);
[[nodiscard]] std::string statusText(PowerState state, const foundation::Locale& locale);
// The battery level (percent) in the locale's percent form; empty when absent.
[[nodiscard]] std::string percentText(std::optional<std::int64_t> level);
[[nodiscard]] std::string percentText(std::optional<std::int64_t> level,
                                      const foundation::Locale& locale);
// Volts with at most one fraction digit (ties to even), the locale's grouping, and " V".
[[nodiscard]] std::string voltsText(double volts);
[[nodiscard]] std::string voltsText(double volts, const foundation::Locale& locale);
// "%lld W Power Adapter", translated, with the rated watts in plain ASCII digits.
[[nodiscard]] std::string adapterRatingLabel(std::int64_t watts);
[[nodiscard]] std::string adapterRatingLabel(std::int64_t watts, const foundation::Locale& locale);

// Power model.

// The latest reading and the displayed state, as the application hands them to the panel. Every
// read reports an access of its property and every notifying write stores inside the property's
// mutation bracket, so an evaluation tracked by an observation::ObservationTracker is called back
// when a property it read changes. Main thread only.
class PowerModel {
 public:
  enum : observation::PropertyId { kSampleProperty, kStateProperty };

  // Every reading absent, every flag false, state noBattery.
  PowerModel() = default;
  PowerModel(const PowerModel&) = delete;
  PowerModel& operator=(const PowerModel&) = delete;

  [[nodiscard]] PowerSample sample() const;
  // Always notifies, even when the new sample equals the stored one: samples are never compared.
  void setSample(const PowerSample& sample);

  [[nodiscard]] PowerState state() const;
  // Notifies only when the state changes; an equal state is stored silently.
  void setState(PowerState state);

 private:
  PowerSample storedSample;
  PowerState storedState = PowerState::noBattery();
  observation::ObservationRegistrar registrar;
};

// Panel.

// The panel's elements belong to the hosting seam, which draws them; the program builds them.
using swiftui::PanelColor;
using swiftui::PanelDivider;
using swiftui::PanelItem;
using swiftui::PanelRow;

// The one row shape: the label in `labelColor`, else in the secondary style; the value in
// `valueColor`, else in the primary style.
[[nodiscard]] PanelRow readingRow(std::string label, std::optional<PanelColor> labelColor,
                                  std::string value, std::optional<PanelColor> valueColor);

// The computer's row label of a panel made without an application, as tools and widget tests
// make them: the emulated MacBook's word. An application's panel takes its platform's word.
inline constexpr std::string_view kMacComputerLabel = foundation::localizableText("Mac");

// The three power rows: "Power Adapter" before the computer's row while charging, charged or on
// hold, the computer's row first otherwise; then "Battery", signed, green while charging and
// orange while assisted. `computerLabel` is the English label of the computer's row, translated
// here like the others.
[[nodiscard]] std::vector<PanelRow> powerRows(const PowerSample& sample, PowerState state,
                                              std::string_view computerLabel = kMacComputerLabel);

// The sentence that says why nothing is shown, as a row of its own, when `sample` holds no
// reading at all: neither a battery nor an adapter nor the computer's draw could be read. Empty
// while anything was read.
[[nodiscard]] std::optional<PanelRow> noReadingRow(const PowerSample& sample);

// The details panel, a read-only view of the application's model, as the root view of its
// hosting view.
class PowerPanel final : public swiftui::View {
 public:
  explicit PowerPanel(const PowerModel& model)
      : PowerPanel(model, std::string(kMacComputerLabel)) {}
  // `computerLabel`: the platform's English word for the computer, its row's label. `history`,
  // when given, adds its items after the panel's own rows; it must outlive the panel.
  // `isExplainingNoReading`: a sample that holds nothing gets noReadingRow after the panel's own
  // rows, as the application's panel has; panels made without it show exactly their own rows.
  PowerPanel(const PowerModel& model, std::string computerLabel,
             const PowerHistory* history = nullptr, bool isExplainingNoReading = false)
      : shownModel(model),
        computerRowLabel(std::move(computerLabel)),
        shownHistory(history),
        isExplaining(isExplainingNoReading) {}

  // Reads the model's sample and state once each, so that a tracked evaluation depends on both,
  // and builds every item from those two values, top to bottom, followed by the history's items
  // for that state. Main thread.
  [[nodiscard]] std::vector<PanelItem> content() const override;

 private:
  [[nodiscard]] std::vector<PanelItem> spelledContent(const PowerSample& sample,
                                                      PowerState state) const;
  // The history's items after the panel's own.
  void appendHistory(std::vector<PanelItem>& items, PowerState state) const;

  const PowerModel& shownModel;
  std::string computerRowLabel;
  // Read without observation: the application records it at each commit, and while the menu is
  // open each commit also writes the model's sample, which always evaluates the panel again.
  const PowerHistory* shownHistory;
  bool isExplaining;
};

}  // namespace corvane

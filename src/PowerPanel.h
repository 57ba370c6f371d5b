#pragma once

// The details panel: the texts made from readings, the observable model the
// shell writes the latest reading into, and the panel's content.

#include <cstdint>
#include <optional>
#include <string>

#include "src/PowerMeter.h"

namespace corvane {

// Reading formatters. Pure functions of their arguments and of the user's
// current locale, read at each call. Texts are UTF-8.

// Watts with one fraction digit and " W", or "– W" when absent. `isSigned` shows a sign on
// every non-zero reading and zero for readings within ±0.5 W.
[[nodiscard]] std::string wattsText(std::optional<double> watts, bool isSigned);
// The status-item title: wattsText padded on the left with figure spaces to `minimumDigits`
// integer digits; never cut.
[[nodiscard]] std::string titleText(std::optional<double> watts, std::int64_t minimumDigits);
// The state's status line, localised; empty for noBattery.
[[nodiscard]] std::string statusText(PowerState state);
// The battery level in the locale's percent form; empty when absent.
[[nodiscard]] std::string percentText(std::optional<std::int64_t> level);
// Volts with at most one fraction digit and " V".
[[nodiscard]] std::string voltsText(double volts);
// "%lld W Power Adapter", localised, with the rated watts.
[[nodiscard]] std::string adapterRatingLabel(std::int64_t watts);

// Power model.

// Panel.

}  // namespace corvane

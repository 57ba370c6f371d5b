#pragma once

// The reading drawn into the status item's icon, for hosts that show an icon and no label: the
// whole watts as a number above a small "W", drawn anew at each size so that the digits stay
// sharp and tall, never an image scaled down. Main thread only.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <optional>

namespace corvane::qt {

// The whole watts of a status title ("12.3 W", "\u2007\u20075.0 W", "١٢٫٣ W"): its leading number
// rounded to a whole number (a half rounds up), written in the title's own digits. Empty where
// the title holds no number, as the absent reading's "– W" does.
[[nodiscard]] std::optional<QString> wholeWatts(const QString& title);

// Where the icon of `pixels` × `pixels` draws the number, and the "W" below it. The number's
// digits are at least 9 pixels tall at 22 pixels.
struct ReadingIconLayout {
  int numberHeight;
  int numberTop;
  int unitHeight;
  int unitTop;
};
[[nodiscard]] ReadingIconLayout readingIconLayout(int pixels);

// A transparent square of `pixels` with `number` (or a dash for none) above a small "W", in
// `color`, in `font`'s family; a number too wide for the square is narrowed to fit, then made
// smaller.
[[nodiscard]] QImage drawReadingIcon(const std::optional<QString>& number, int pixels,
                                     const QColor& color, const QFont& font);

}  // namespace corvane::qt

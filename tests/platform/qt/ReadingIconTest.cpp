/*
 * Tests the two halves of the reading icon. wholeWatts takes the number out of a wattage title and
 * rounds it to whole watts, written in the title's own digits. drawReadingIcon paints an optional
 * number above a unit into a square image. The helpers inkRows and numberHeight scan that image
 * row by row: they measure the first band of opaque rows and check that a second band, the unit,
 * follows it.
 */
#include "platform/qt/ReadingIcon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>

#include <optional>
#include <string>
#include <utility>

namespace corvane::qt {
namespace {

struct WattsCase {
  const char16_t* title;
  std::optional<std::u16string> expected;
};

TEST(ReadingIcon, WholeWattsRoundTheTitlesNumberInItsOwnDigits) {
  // Halves round up, so "9.5" gives "10" and "99.5" gives "100". A comma works as a decimal
  // separator, so "12,6" gives "13". Leading figure spaces are skipped. A dash, a negative number
  // or an empty title gives no value.
  const WattsCase cases[] = {
      {u"12.3 W", u"12"},
      {u"\u2007\u20075.0 W", u"5"},
      {u"\u20079.5 W", u"10"},
      {u"99.5 W", u"100"},
      {u"140.0 W", u"140"},
      {u"\u20070.4 W", u"0"},
      {u"12,6 W", u"13"},
      // Arabic-Indic digits after a right-to-left mark, with the Arabic decimal separator.
      {u"\u200F\u0661\u0662\u066B\u0665 W", u"\u0661\u0663"},
      {u"\u2007\u2007\u2013 W", std::nullopt},
      {u"\u2013 W", std::nullopt},
      {u"\u2007\u2007-5.0 W", std::nullopt},
      {u"", std::nullopt},
  };
  for (const WattsCase& c : cases) {
    const QString title = QString::fromStdU16String(c.title);
    SCOPED_TRACE(title.toStdString());
    const std::optional<QString> watts = wholeWatts(title);
    // Asserting that both sides agree on having a value means *c.expected below is read only when
    // it exists.
    ASSERT_EQ(watts.has_value(), c.expected.has_value());
    if (watts) {
      EXPECT_EQ(watts->toStdU16String(), *c.expected);
    }
  }
}

// The rows of `image` with a pixel more than half opaque.
std::vector<bool> inkRows(const QImage& image) {
  std::vector<bool> rows(static_cast<std::size_t>(image.height()), false);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // An alpha above 127 counts as ink, so a row counts if any of its pixels is more than half
      // opaque.
      if (image.pixelColor(x, y).alpha() > 127) {
        rows[static_cast<std::size_t>(y)] = true;
      }
    }
  }
  return rows;
}

// The height of the first run of rows with ink, and whether a second run (the "W") follows.
std::pair<int, bool> numberHeight(const QImage& image) {
  const std::vector<bool> rows = inkRows(image);
  std::size_t y = 0;
  // Skips the blank rows at the top, measures the first run of ink, then skips the gap after it.
  // Example: 3 blank rows, 7 ink rows, 2 blank rows, then more ink gives height 7 and true.
  while (y < rows.size() && !rows[y]) {
    ++y;
  }
  const std::size_t top = y;
  while (y < rows.size() && rows[y]) {
    ++y;
  }
  const int height = static_cast<int>(y - top);
  while (y < rows.size() && !rows[y]) {
    ++y;
  }
  // The second value is true only if a later ink row was reached before the end of the image.
  return {height, y < rows.size()};
}

TEST(ReadingIcon, DigitsAreTallAndInsideTheIconAtEverySize) {
  const QColor ink(240, 240, 240);
  const QFont font = QApplication::font();
  struct Size {
    int pixels;
    int shortestDigits;
  };
  // shortestDigits is the smallest height the digits may have at each icon size. At 16 px, for
  // example, the number must span at least 7 rows.
  for (const Size size : {Size{16, 7}, Size{22, 9}, Size{24, 10}, Size{32, 13}}) {
    for (const std::optional<QString>& number :
         {std::optional<QString>(QStringLiteral("7")), std::optional<QString>(QStringLiteral("65")),
          std::optional<QString>(QStringLiteral("140")), std::optional<QString>()}) {
      SCOPED_TRACE(std::to_string(size.pixels) + " px, " +
                   number.value_or(QStringLiteral("none")).toStdString());
      const QImage image = drawReadingIcon(number, size.pixels, ink, font);
      ASSERT_EQ(image.size(), QSize(size.pixels, size.pixels));
      const auto [height, hasUnit] = numberHeight(image);
      EXPECT_TRUE(hasUnit);
      if (number) {
        EXPECT_GE(height, size.shortestDigits);
      } else {
        EXPECT_GE(height, 2);
      }
      // Nothing reaches the edges, where it would be cut.
      for (int at = 0; at < size.pixels; ++at) {
        for (const QPoint edge : {QPoint(0, at), QPoint(size.pixels - 1, at), QPoint(at, 0),
                                  QPoint(at, size.pixels - 1)}) {
          ASSERT_LT(image.pixelColor(edge).alpha(), 128) << edge.x() << "," << edge.y();
        }
      }
      for (int y = 0; y < size.pixels; ++y) {
        for (int x = 0; x < size.pixels; ++x) {
          // Only fully opaque pixels are checked. They must be exactly the ink colour, so no other
          // colour is painted solid; partly transparent edge pixels may differ.
          if (image.pixelColor(x, y).alpha() == 255) {
            ASSERT_EQ(image.pixelColor(x, y).rgb(), ink.rgb());
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvane::qt

/*
 * Tests the Qt drawing layer: symbol images made by name, drawn images whose handler paints only
 * when rendered, fonts taken from the desktop font, a fixed orange, and the export of a template
 * image as a symbolic SVG icon. Each test makes its images against the fixture's one
 * DrawingContext, renders them with renderImage at a pixel size and ink colour, and judges the
 * result by counting pixels that are more than half covered. The SVG test parses the exported path
 * data back, fills it with QPainter, and compares it pixel by pixel with the direct rendering.
 * Font tests read the application font, and one of them swaps it through a scope object that
 * restores it afterwards.
 */
#include "platform/qt/QtGraphics.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::qt {
namespace {

// The names makeSymbolImage must accept; the tests loop over all of them, while near misses such
// as "battery" must give null.
constexpr std::string_view kSymbolNames[] = {
    "battery.0percent",   "battery.25percent", "battery.50percent", "battery.75percent",
    "battery.100percent", "bolt.fill",         "powerplug.fill"};

// Counts pixels with alpha above 127, so an antialiased fringe counts only where it is mostly
// inked; each call scans every pixel of the image.
int opaquePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      count += image.pixelColor(x, y).alpha() > 127 ? 1 : 0;
    }
  }
  return count;
}

// Opaque pixels in the top and in the bottom half.
std::pair<int, int> halves(const QImage& image) {
  // The top half is rows 0 to height/2 - 1, so with an odd height the extra row goes to the
  // bottom; the bottom count is the total minus the top, so no second copy is needed. At 40 px
  // that is rows 0–19 against 20–39.
  const int top = opaquePixels(image.copy(0, 0, image.width(), image.height() / 2));
  return {top, opaquePixels(image) - top};
}

class QtGraphicsTest : public testing::Test {
 protected:
  // A fresh context for each test; symbols and drawn images made with it share it, and its
  // current() is null outside a rendering.
  std::shared_ptr<DrawingContext> context = std::make_shared<DrawingContext>();
};

TEST_F(QtGraphicsTest, TheSevenSymbolsAreOneColourTemplatesLegibleAtPanelSizes) {
  const QColor ink(20, 40, 60);
  for (const std::string_view name : kSymbolNames) {
    SCOPED_TRACE(std::string(name));
    const auto symbol = makeSymbolImage(name, context);
    ASSERT_NE(symbol, nullptr);
    EXPECT_TRUE(symbol->isTemplate());
    EXPECT_GT(symbol->size().width, 0);
    // The tolerance equals the value itself, so this only keeps the larger side between 0 and
    // twice kDefaultSymbolPointSize.
    EXPECT_NEAR(std::max(symbol->size().width, symbol->size().height), kDefaultSymbolPointSize,
                kDefaultSymbolPointSize);
    for (const int pixels : {16, 22}) {
      const QImage image = renderImage(*symbol, pixels, ink);
      // At least an eighth of the square must be inked: 256/8 = 32 pixels at 16 px, 484/8 = 60 at
      // 22 px with integer division.
      EXPECT_GE(opaquePixels(image), pixels * pixels / 8) << pixels << " px";
      for (int y = 0; y < pixels; ++y) {
        for (int x = 0; x < pixels; ++x) {
          const QColor pixel = image.pixelColor(x, y);
          // Only fully opaque pixels are checked, since edge pixels are blended; each of them must
          // be exactly the ink, so the template takes the colour it is given.
          if (pixel.alpha() == 255) {
            ASSERT_EQ(pixel.rgb(), ink.rgb());
          }
        }
      }
    }
  }
  // The empty string is included; each name must give null rather than some fallback symbol.
  for (const std::string_view unknown : {"battery", "battery.10percent", "bolt", ""}) {
    EXPECT_EQ(makeSymbolImage(unknown, context), nullptr) << unknown;
  }
}

TEST_F(QtGraphicsTest, BatteryFillShowsTheLevel) {
  int previous = -1;
  for (const std::string_view name : {"battery.0percent", "battery.25percent", "battery.50percent",
                                      "battery.75percent", "battery.100percent"}) {
    // Dereferenced without a check, because the previous test requires these names to give
    // symbols.
    const int ink = opaquePixels(renderImage(*makeSymbolImage(name, context), 22, Qt::black));
    // Each level must add at least 7 opaque pixels to the one before. Because previous starts at
    // -1, the empty battery only needs more than 5.
    EXPECT_GT(ink, previous + 6) << name;
    previous = ink;
  }
}

TEST_F(QtGraphicsTest, ConfiguredSymbolScalesWithItsPointSize) {
  const auto symbol = makeSymbolImage("bolt.fill", context);
  // Asking for 26 points must double both sides, so the symbol's own point size must be 13, half
  // of that.
  const auto large = symbol->withSymbolConfiguration({26, appkit::FontWeight::regular});
  ASSERT_NE(large, nullptr);
  EXPECT_DOUBLE_EQ(large->size().width, symbol->size().width * 2);
  EXPECT_DOUBLE_EQ(large->size().height, symbol->size().height * 2);
}

TEST_F(QtGraphicsTest, DrawnImagePutsItsHandlersDrawingTheRightWayUp) {
  // The battery is wider than high: drawn into the upper half of a square drawn image, it must
  // come out in the upper half of the rendering, whichever way the image counts y.
  const auto battery = makeSymbolImage("battery.100percent", context);
  // isFlipped chooses whether y grows downward; upperHalfY is where the upper half begins in that
  // system: 0 when flipped, 10 of 20 when not.
  struct Case {
    bool isFlipped;
    double upperHalfY;
  };
  for (const Case c : {Case{true, 0}, Case{false, 10}}) {
    SCOPED_TRACE(c.isFlipped);
    int calls = 0;
    const auto image = makeDrawnImage(
        {20, 20}, c.isFlipped,
        [&](appkit::Rect rect) {
          ++calls;
          // The handler receives the image's whole bounds in its own points, not the 40 px of the
          // rendering.
          EXPECT_EQ(rect, (appkit::Rect{{0, 0}, {20, 20}}));
          battery->drawInRect({{0, c.upperHalfY}, {20, 10}});
          return true;
        },
        context);
    EXPECT_EQ(calls, 0) << "the handler runs when the image is drawn, not when it is made";
    // A drawn image has no symbol configuration to change, so asking for one gives null.
    EXPECT_EQ(image->withSymbolConfiguration({13, appkit::FontWeight::regular}), nullptr);
    image->setTemplate(true);
    // A 20-point image drawn into 40 pixels; this is where the handler first runs.
    const auto [top, bottom] = halves(renderImage(*image, 40, Qt::black));
    EXPECT_EQ(calls, 1);
    EXPECT_GT(top, 100);
    // The bottom must be wholly empty, not just lighter, so the drawing lies entirely in the upper
    // half.
    EXPECT_EQ(bottom, 0);
  }
}

TEST_F(QtGraphicsTest, DrawingOutsideARenderingDoesNothing) {
  const auto symbol = makeSymbolImage("bolt.fill", context);
  // No rendering is under way, so drawing has no target and must not leave a current rendering
  // behind.
  symbol->drawInRect({{0, 0}, {10, 10}});
  EXPECT_EQ(context->current(), nullptr);
}

// True when each digit 1 to 9 advances exactly as far as 0 does; the widths are compared exactly,
// with no tolerance.
bool hasEvenDigits(const QFont& font) {
  const QFontMetricsF metrics(font);
  for (char digit = '1'; digit <= '9'; ++digit) {
    if (metrics.horizontalAdvance(QLatin1Char(digit)) !=
        metrics.horizontalAdvance(QLatin1Char('0'))) {
      return false;
    }
  }
  return true;
}

TEST(QtFonts, MenuBarFontIsTheDesktopFontAsItNamesIt) {
  // An argument of 0 keeps the desktop font's own point size; as the checks below show, 15 keeps
  // the family and sets 15 points.
  const appkit::Font menuBar = menuBarFont(0);
  EXPECT_EQ(menuBar, menuBarFont(0));
  EXPECT_EQ(menuBar.family, QApplication::font().family().toStdString());
  EXPECT_EQ(menuBar.pointSize, QApplication::font().pointSizeF());
  EXPECT_FALSE(menuBar.isMonospacedDigits);
  EXPECT_EQ(menuBarFont(15).pointSize, 15);
  EXPECT_EQ(menuBarFont(15).family, menuBar.family);
}

// Restores the application's font when it goes.
class ApplicationFontScope {
 public:
  // saved is initialised before the constructor body runs, so the old font is captured before
  // setFont replaces it.
  explicit ApplicationFontScope(const QFont& font) { QApplication::setFont(font); }
  ~ApplicationFontScope() { QApplication::setFont(saved); }
  // Not copyable, so only one object ever restores the saved font.
  ApplicationFontScope(const ApplicationFontScope&) = delete;
  ApplicationFontScope& operator=(const ApplicationFontScope&) = delete;

 private:
  QFont saved = QApplication::font();
};

TEST(QtFonts, ADesktopFontSetInPixelsGivesItsSizeInPoints) {
  QFont pixelFont = QApplication::font();
  pixelFont.setPixelSize(16);
  const ApplicationFontScope scope(pixelFont);
  // Qt reports a negative point size for a font sized in pixels, so menuBarFont has to work the
  // points out itself.
  ASSERT_LT(QApplication::font().pointSizeF(), 0);
  const double points = menuBarFont(0).pointSize;
  // Points are pixels × 72 / logical DPI: at 96 DPI, 16 × 72 / 96 = 12 points.
  EXPECT_NEAR(points, 16 * 72 / QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 1e-9);
  EXPECT_EQ(monospacedDigitSystemFont(points).pointSize, points);
  // Drawn at that size, it comes out at the desktop's pixels.
  EXPECT_EQ(QFontInfo(toQFont(menuBarFont(0))).pixelSize(), 16);
}

TEST(QtFonts, TitleFontAsksForEvenDigitsAndDrawsThem) {
  const appkit::Font menuBar = menuBarFont(0);
  const appkit::Font title = monospacedDigitSystemFont(menuBar.pointSize);
  EXPECT_TRUE(title.isMonospacedDigits);
  EXPECT_EQ(title.pointSize, menuBar.pointSize);
  EXPECT_EQ(title, monospacedDigitSystemFont(menuBar.pointSize));
  // The size takes part in equality, so a font one point larger is a different font.
  EXPECT_NE(title, monospacedDigitSystemFont(menuBar.pointSize + 1));
  // At the same size, the even-digits wish alone makes it differ from the menu bar font.
  EXPECT_NE(title, menuBar);

  const QFont face = toQFont(title);
  EXPECT_TRUE(hasEvenDigits(face));
  EXPECT_EQ(face.pointSizeF(), title.pointSize);
  // Asking for even digits must leave the weight as it is.
  EXPECT_EQ(face.weight(), QFont::Normal);
}

TEST(QtFonts, AFontDrawsInItsOwnFamilyWhereItsDigitsAllowIt) {
  // Whatever the machine's faces, a fixed-pitch family keeps its face, with even digits or not.
  const QString fixedFamily =
      QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
  // A fixed-pitch family already has even digits, so the flag must not make toQFont swap it for
  // another family.
  for (const bool isMonospacedDigits : {false, true}) {
    const appkit::Font font{fixedFamily.toStdString(), 11, appkit::FontWeight::regular,
                            isMonospacedDigits};
    const QFont face = toQFont(font);
    EXPECT_EQ(QFontInfo(face).family(), fixedFamily) << isMonospacedDigits;
    EXPECT_EQ(face.pointSizeF(), 11) << isMonospacedDigits;
  }
  // The desktop's font without the wish is drawn as it is, whatever its digits.
  const QFont plain = toQFont(menuBarFont(0));
  // Without the flag, the desktop family is kept even if its digits are uneven.
  EXPECT_EQ(QFontInfo(plain).family(), QFontInfo(QApplication::font()).family());
}

TEST(QtColors, OrangeIsOneValueAndReadsAsOrange) {
  const appkit::Color orange = systemOrangeColor();
  EXPECT_EQ(orange, systemOrangeColor());
  const QColor color = toQColor(orange);
  EXPECT_GT(color.red(), color.green());
  EXPECT_GT(color.green(), color.blue());
  // hueF is a fraction of a full turn, so this requires a hue of 30 ± 8 degrees.
  EXPECT_NEAR(color.hueF(), 30.0 / 360, 8.0 / 360);
  EXPECT_EQ(color.alpha(), 255);
}

// The shapes of a symbolic icon, filled as an SVG renderer fills them: its path data (the
// commands M, L and C that renderSymbolicSvg writes) and fill rules, read back.
QImage fillSymbolic(const QByteArray& svg, int pixels) {
  // A premultiplied canvas cleared to transparent, so only the filled shapes gain alpha.
  QImage canvas(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  // Matches only self-closed path elements whose fill-rule attribute comes before d; static, so it
  // is compiled once for every call.
  static const QRegularExpression pathElement(
      QStringLiteral(R"re(<path [^>]*fill-rule="(\w+)" d="([^"]*)"/>)re"));
  // A token is either one of the letters M, L and C or a plain signed decimal; exponent forms are
  // not read.
  static const QRegularExpression token(QStringLiteral(R"([MLC]|-?[0-9.]+)"));
  for (auto paths = pathElement.globalMatch(QString::fromUtf8(svg)); paths.hasNext();) {
    const QRegularExpressionMatch path = paths.next();
    QPainterPath shape;
    // "evenodd" maps to odd-even filling, and any other value to winding (nonzero) filling.
    shape.setFillRule(path.captured(1) == QLatin1String("evenodd") ? Qt::OddEvenFill
                                                                   : Qt::WindingFill);
    QStringList tokens;
    for (auto found = token.globalMatch(path.captured(2)); found.hasNext();) {
      tokens.append(found.next().captured());
    }
    // Each command letter is followed by its numbers: 2 for M and L, 6 for anything else, which is
    // read as C.
    for (qsizetype at = 0; at < tokens.size();) {
      const QString command = tokens.at(at++);
      // Each call takes the next token. x is read into a local first because the order in which a
      // call's arguments are evaluated is unspecified.
      const auto number = [&] { return tokens.at(at++).toDouble(); };
      if (command == QLatin1String("M")) {
        const double x = number();
        shape.moveTo(x, number());
      } else if (command == QLatin1String("L")) {
        const double x = number();
        shape.lineTo(x, number());
      } else {
        const double x1 = number();
        const double y1 = number();
        const double x2 = number();
        const double y2 = number();
        const double x = number();
        shape.cubicTo(x1, y1, x2, y2, x, number());
      }
    }
    // Each path is filled on its own with its own rule, and overlapping paths add together on the
    // canvas.
    painter.drawPath(shape);
  }
  return canvas;
}

// Hosts that recolour symbolic icons get the symbol as one: the same shapes as its image, at the
// same place, in the colour the host's theme gives.
TEST_F(QtGraphicsTest, ASymbolicIconHoldsTheSameShapesAsTheImage) {
  for (const std::string_view name : kSymbolNames) {
    SCOPED_TRACE(std::string(name));
    const auto symbol = makeSymbolImage(name, context);
    // Centred on a wider canvas the way the status image is, drawn upside up.
    const auto status = makeDrawnImage(
        {20, 14}, false,
        [&](appkit::Rect) {
          const appkit::Size size = symbol->size();
          // Centres the symbol on the 20 × 14 canvas: a symbol 16 wide starts at x = (20 - 16) / 2
          // = 2.
          symbol->drawInRect({{(20 - size.width) / 2, (14 - size.height) / 2}, size});
          return true;
        },
        context);
    status->setTemplate(true);
    // 22 is both the rendering's pixel size and the size of the viewBox it must state.
    const QByteArray svg = renderSymbolicSvg(*status, 22);
    ASSERT_TRUE(svg.startsWith("<svg ")) << svg.toStdString();
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 22 22\""));
    EXPECT_TRUE(
        svg.contains("<style id=\"current-color-scheme\" type=\"text/css\">"
                     ".ColorScheme-Text { color:#bebebe; }</style>"));
    EXPECT_TRUE(svg.contains("class=\"ColorScheme-Text\" style=\"fill:currentColor;"));
    const QImage image = renderImage(*status, 22, Qt::black);
    const QImage filled = fillSymbolic(svg, 22);
    // Antialiased edges may differ by a few levels: coordinates are written to a thousandth.
    for (int y = 0; y < 22; ++y) {
      for (int x = 0; x < 22; ++x) {
        // On the 0–255 alpha scale, a pixel may differ by up to 16 levels.
        EXPECT_NEAR(filled.pixelColor(x, y).alpha(), image.pixelColor(x, y).alpha(), 16)
            << x << "," << y;
      }
    }
    EXPECT_NEAR(opaquePixels(filled), opaquePixels(image), 4);
    // More than 484/16 = 30 opaque pixels, so an almost empty export cannot pass.
    EXPECT_GT(opaquePixels(filled), 22 * 22 / 16);
  }
}

TEST_F(QtGraphicsTest, OnlyATemplateOfFilledShapesBecomesASymbolicIcon) {
  const auto bolt = makeSymbolImage("bolt.fill", context);
  // The bolt, and whatever `extra` paints beside it on the rendering's own painter.
  const auto boltAnd = [&](std::function<void(QPainter&)> extra) {
    auto image = makeDrawnImage(
        {10, 10}, true,
        [this, bolt, extra = std::move(extra)](appkit::Rect rect) {
          bolt->drawInRect(rect);
          // context->current() is non-null only inside a rendering, which is when the handler
          // runs.
          extra(*context->current()->painter);
          return true;
        },
        context);
    image->setTemplate(true);
    return image;
  };
  // The bolt alone, and the bolt with a plain filled rectangle, both export.
  EXPECT_FALSE(renderSymbolicSvg(*boltAnd([](QPainter&) {}), 22).isEmpty());
  EXPECT_FALSE(renderSymbolicSvg(*boltAnd([](QPainter& painter) {
                 painter.setPen(Qt::NoPen);
                 painter.setBrush(Qt::black);
                 painter.drawRect(QRectF(0, 0, 2, 2));
               }),
                                 22)
                   .isEmpty());
  struct Case {
    const char* name;
    std::function<void(QPainter&)> extra;
  };
  const Case cases[] = {
      {"text", [](QPainter& painter) { painter.drawText(QPointF(1, 8), QStringLiteral("W")); }},
      {"an outline",
       [](QPainter& painter) {
         painter.setPen(QPen(Qt::black, 1));
         painter.setBrush(Qt::NoBrush);
         painter.drawEllipse(QRectF(1, 1, 5, 5));
       }},
      {"a picture",
       [](QPainter& painter) {
         QImage dot(2, 2, QImage::Format_ARGB32);
         dot.fill(Qt::black);
         painter.drawImage(QPointF(0, 0), dot);
       }},
      {"a clip",
       [](QPainter& painter) {
         painter.setClipRect(QRectF(0, 0, 3, 3));
         painter.setPen(Qt::NoPen);
         painter.setBrush(Qt::black);
         painter.drawRect(QRectF(0, 0, 5, 5));
       }},
  };
  // Text, a stroked outline, a drawn image or a clip each make the export give an empty result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(renderSymbolicSvg(*boltAnd(c.extra), 22).isEmpty());
  }

  const auto coloured = makeDrawnImage(
      {10, 10}, true,
      [&](appkit::Rect rect) {
        bolt->drawInRect(rect);
        return true;
      },
      context);
  // The same drawing without setTemplate gives no icon.
  EXPECT_TRUE(renderSymbolicSvg(*coloured, 22).isEmpty()) << "not a template";
  const auto empty = makeDrawnImage(
      {10, 10}, true, [](appkit::Rect) { return true; }, context);
  empty->setTemplate(true);
  // A template with nothing drawn gives no icon either.
  EXPECT_TRUE(renderSymbolicSvg(*empty, 22).isEmpty()) << "nothing drawn";
}

}  // namespace
}  // namespace corvane::qt

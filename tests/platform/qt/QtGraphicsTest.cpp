#include "platform/qt/QtGraphics.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <memory>
#include <string>
#include <vector>

namespace corvane::qt {
namespace {

constexpr std::string_view kSymbolNames[] = {
    "battery.0percent",   "battery.25percent", "battery.50percent", "battery.75percent",
    "battery.100percent", "bolt.fill",         "powerplug.fill"};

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
  const int top = opaquePixels(image.copy(0, 0, image.width(), image.height() / 2));
  return {top, opaquePixels(image) - top};
}

class QtGraphicsTest : public testing::Test {
 protected:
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
    EXPECT_NEAR(std::max(symbol->size().width, symbol->size().height), kDefaultSymbolPointSize,
                kDefaultSymbolPointSize);
    for (const int pixels : {16, 22}) {
      const QImage image = renderImage(*symbol, pixels, ink);
      EXPECT_GE(opaquePixels(image), pixels * pixels / 8) << pixels << " px";
      for (int y = 0; y < pixels; ++y) {
        for (int x = 0; x < pixels; ++x) {
          const QColor pixel = image.pixelColor(x, y);
          if (pixel.alpha() == 255) {
            ASSERT_EQ(pixel.rgb(), ink.rgb());
          }
        }
      }
    }
  }
  for (const std::string_view unknown : {"battery", "battery.10percent", "bolt", ""}) {
    EXPECT_EQ(makeSymbolImage(unknown, context), nullptr) << unknown;
  }
}

TEST_F(QtGraphicsTest, BatteryFillShowsTheLevel) {
  int previous = -1;
  for (const std::string_view name : {"battery.0percent", "battery.25percent", "battery.50percent",
                                      "battery.75percent", "battery.100percent"}) {
    const int ink = opaquePixels(renderImage(*makeSymbolImage(name, context), 22, Qt::black));
    EXPECT_GT(ink, previous + 6) << name;
    previous = ink;
  }
}

TEST_F(QtGraphicsTest, ConfiguredSymbolScalesWithItsPointSize) {
  const auto symbol = makeSymbolImage("bolt.fill", context);
  const auto large = symbol->withSymbolConfiguration({26, appkit::FontWeight::regular});
  ASSERT_NE(large, nullptr);
  EXPECT_DOUBLE_EQ(large->size().width, symbol->size().width * 2);
  EXPECT_DOUBLE_EQ(large->size().height, symbol->size().height * 2);
}

TEST_F(QtGraphicsTest, DrawnImagePutsItsHandlersDrawingTheRightWayUp) {
  // The battery is wider than high: drawn into the upper half of a square drawn image, it must
  // come out in the upper half of the rendering, whichever way the image counts y.
  const auto battery = makeSymbolImage("battery.100percent", context);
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
          EXPECT_EQ(rect, (appkit::Rect{{0, 0}, {20, 20}}));
          battery->drawInRect({{0, c.upperHalfY}, {20, 10}});
          return true;
        },
        context);
    EXPECT_EQ(calls, 0) << "the handler runs when the image is drawn, not when it is made";
    EXPECT_EQ(image->withSymbolConfiguration({13, appkit::FontWeight::regular}), nullptr);
    image->setTemplate(true);
    const auto [top, bottom] = halves(renderImage(*image, 40, Qt::black));
    EXPECT_EQ(calls, 1);
    EXPECT_GT(top, 100);
    EXPECT_EQ(bottom, 0);
  }
}

TEST_F(QtGraphicsTest, DrawingOutsideARenderingDoesNothing) {
  const auto symbol = makeSymbolImage("bolt.fill", context);
  symbol->drawInRect({{0, 0}, {10, 10}});
  EXPECT_EQ(context->current(), nullptr);
}

TEST(QtFonts, MenuBarFontIsTheDesktopFontAsItNamesIt) {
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
  explicit ApplicationFontScope(const QFont& font) { QApplication::setFont(font); }
  ~ApplicationFontScope() { QApplication::setFont(saved); }
  ApplicationFontScope(const ApplicationFontScope&) = delete;
  ApplicationFontScope& operator=(const ApplicationFontScope&) = delete;

 private:
  QFont saved = QApplication::font();
};

TEST(QtFonts, ADesktopFontSetInPixelsGivesItsSizeInPoints) {
  QFont pixelFont = QApplication::font();
  pixelFont.setPixelSize(16);
  const ApplicationFontScope scope(pixelFont);
  ASSERT_LT(QApplication::font().pointSizeF(), 0);
  const double points = menuBarFont(0).pointSize;
  EXPECT_NEAR(points, 16 * 72 / QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 1e-9);
  EXPECT_EQ(monospacedDigitSystemFont(points).pointSize, points);
  // Drawn at that size, it comes out at the desktop's pixels.
  QFont drawn(QString::fromStdString(menuBarFont(0).family));
  drawn.setPointSizeF(points);
  EXPECT_EQ(QFontInfo(drawn).pixelSize(), 16);
}

TEST(QtFonts, TitleFontAsksForEvenDigits) {
  const appkit::Font menuBar = menuBarFont(0);
  const appkit::Font title = monospacedDigitSystemFont(menuBar.pointSize);
  EXPECT_TRUE(title.isMonospacedDigits);
  EXPECT_EQ(title.pointSize, menuBar.pointSize);
  EXPECT_EQ(title, monospacedDigitSystemFont(menuBar.pointSize));
  EXPECT_NE(title, monospacedDigitSystemFont(menuBar.pointSize + 1));
  EXPECT_NE(title, menuBar);
}

TEST(QtColors, OrangeIsOneValueAndReadsAsOrange) {
  const appkit::Color orange = systemOrangeColor();
  EXPECT_EQ(orange, systemOrangeColor());
  const QColor color = toQColor(orange);
  EXPECT_GT(color.red(), color.green());
  EXPECT_GT(color.green(), color.blue());
  EXPECT_NEAR(color.hueF(), 30.0 / 360, 8.0 / 360);
  EXPECT_EQ(color.alpha(), 255);
}

}  // namespace
}  // namespace corvane::qt

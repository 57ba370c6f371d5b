// What the status item shows on each kind of host: the reading in the icon where the host draws
// no label, in a colour that shows on the host's panel.

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QtEndian>

#include <optional>
#include <string>

#include "platform/qt/ReadingIcon.h"
#include "platform/qt/StatusHosts.h"
#include "tests/platform/qt/FakeSettingsPortal.h"
#include "tests/platform/qt/StatusItemOnBusTest.h"

namespace corvane::qt::bustests {
namespace {

QImage imageOf(const IconPixmap& pixmap) {
  QImage image(pixmap.width, pixmap.height, QImage::Format_ARGB32);
  for (int y = 0; y < pixmap.height; ++y) {
    for (int x = 0; x < pixmap.width; ++x) {
      const qsizetype offset = (static_cast<qsizetype>(y) * pixmap.width + x) * 4;
      image.setPixel(x, y, qFromBigEndian<quint32>(pixmap.bytes.constData() + offset));
    }
  }
  return image;
}

int opaquePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      count += image.pixelColor(x, y).alpha() == 255 ? 1 : 0;
    }
  }
  return count;
}

class StatusItemOnHostTest : public StatusItemOnBusTest {
 protected:
  // Every program that hosts items on the bus is `program`.
  void makeItemOn(const QString& program) {
    remakeAppKit([program](QtAppKitConfig& changed) {
      changed.commandLineOfForTesting = [program](std::uint32_t) { return program; };
    });
    makeItem();
  }

  // Waits until the icon at 22 pixels is `expected`.
  bool awaitIcon(const QImage& expected) {
    return processEventsUntil([&] {
      const IconPixmapList pixmaps = iconPixmaps();
      return pixmaps.size() > 1 &&
             imageOf(pixmaps.at(1)) == expected.convertToFormat(QImage::Format_ARGB32);
    });
  }

  [[nodiscard]] static QColor textColor() {
    return QApplication::palette().color(QPalette::WindowText);
  }
};

TEST_F(StatusItemOnHostTest, WhereTheHostDrawsNoLabelTheIconCarriesTheWholeWatts) {
  makeItemOn(QStringLiteral("/usr/bin/plasmashell"));
  appkit::StatusBarButton* button = item->button();
  const QFont font = QApplication::font();
  // A machine without a battery: no symbol, yet the item is never an empty slot.
  button->setImage(nullptr);
  button->setTitle("\u2007\u2007\u2013 W");
  ASSERT_TRUE(awaitIcon(drawReadingIcon(std::nullopt, 22, textColor(), font)));
  EXPECT_GT(opaquePixels(imageOf(iconPixmaps().at(1))), 10);

  button->setTitle("\u2007\u200712.3 W");
  ASSERT_TRUE(awaitIcon(drawReadingIcon(QStringLiteral("12"), 22, textColor(), font)));
  const IconPixmapList pixmaps = iconPixmaps();
  ASSERT_EQ(pixmaps.size(), 5);
  EXPECT_EQ(imageOf(pixmaps.at(0)), drawReadingIcon(QStringLiteral("12"), 16, textColor(), font)
                                        .convertToFormat(QImage::Format_ARGB32));
  EXPECT_EQ(QImage(iconFile()).size(), QSize(22, 22));

  // The same whole watts: nothing to announce.
  itemSignals->clear();
  button->setTitle("\u2007\u200712.4 W");
  (void)itemProperty(QStringLiteral("IconName"));
  EXPECT_FALSE(itemSignals->names().contains(QStringLiteral("NewIcon")));

  // A symbol where the host draws no label changes nothing shown; the tint does.
  button->setImage(appKit->systemSymbolImage("bolt.fill"));
  button->setContentTintColor(appKit->systemOrangeColor());
  ASSERT_TRUE(awaitIcon(
      drawReadingIcon(QStringLiteral("12"), 22, toQColor(appKit->systemOrangeColor()), font)));
  button->setTitle("140.0 W");
  ASSERT_TRUE(awaitIcon(
      drawReadingIcon(QStringLiteral("140"), 22, toQColor(appKit->systemOrangeColor()), font)));
}

// The button's font and image position are what the icon and the label are made from.
TEST_F(StatusItemOnHostTest, TheFontDrawsTheDigitsAndImageOnlyExportsNoLabel) {
  makeItemOn(QStringLiteral("/usr/bin/waybar"));
  appkit::StatusBarButton* button = item->button();
  button->setTitle("\u2007\u200765.0 W");
  const appkit::Font serif{"DejaVu Serif", 13, appkit::FontWeight::regular, true};
  const appkit::Font sans{"DejaVu Sans", 13, appkit::FontWeight::regular, true};
  const QColor color = colorOnPanel(textColor(), *traitsOf(StatusHost::waybar).panelColor);
  button->setFont(serif);
  ASSERT_TRUE(awaitIcon(drawReadingIcon(QStringLiteral("65"), 22, color, toQFont(serif))));
  button->setFont(sans);
  ASSERT_TRUE(awaitIcon(drawReadingIcon(QStringLiteral("65"), 22, color, toQFont(sans))));
  ASSERT_NE(drawReadingIcon(QStringLiteral("65"), 22, color, toQFont(serif)),
            drawReadingIcon(QStringLiteral("65"), 22, color, toQFont(sans)));

  button->setImagePosition(appkit::ImagePosition::imageOnly);
  ASSERT_TRUE(processEventsUntil(
      [&] { return itemProperty(QStringLiteral("XAyatanaLabel")).toString().isEmpty(); }));
  button->setImagePosition(appkit::ImagePosition::imageLeading);
  ASSERT_TRUE(processEventsUntil([&] {
    return itemProperty(QStringLiteral("XAyatanaLabel")).toString() ==
           QStringLiteral("\u2007\u200765.0 W");
  }));
}

TEST_F(StatusItemOnHostTest, WhereTheHostDrawsTheLabelTheSymbolStays) {
  for (const char* program : {"/usr/bin/gnome-shell", "mate-panel", "/usr/bin/python3"}) {
    SCOPED_TRACE(program);
    makeItemOn(QString::fromLatin1(program));
    appkit::StatusBarButton* button = item->button();
    button->setTitle("\u2007\u200712.3 W");
    button->setImage(nullptr);
    ASSERT_TRUE(processEventsUntil([&] {
      const IconPixmapList pixmaps = iconPixmaps();
      return pixmaps.size() > 1 && opaquePixels(imageOf(pixmaps.at(1))) == 0;
    }));
    EXPECT_EQ(itemProperty(QStringLiteral("XAyatanaLabel")).toString(),
              QStringLiteral("\u2007\u200712.3 W"));
    item.reset();
    watcher->registered.clear();
  }
}

// The panel colours measured on each host's screenshot (tools/desktop-hosts): the icon shows
// against them at least 3:1, the least for graphics that must be seen.
TEST_F(StatusItemOnHostTest, TheIconStandsOutFromEachHostsPanel) {
  struct Case {
    const char* host;
    const char* program;
    QColor panel;
  };
  const Case cases[] = {
      {"gnome-x11", "/usr/bin/gnome-shell", QColor(0x23, 0x23, 0x23)},
      {"gnome-wayland", "/usr/bin/gnome-shell", QColor(0x00, 0x00, 0x00)},
      {"sway", "/usr/bin/waybar", QColor(0x22, 0x22, 0x22)},
      {"plasma", "/usr/bin/plasmashell", QColor(0xef, 0xf0, 0xf1)},
      {"mate", "mate-panel", QColor(0xf6, 0xf5, 0xf4)},
      {"xfce-indicator", "ayatana-indicator-application-service", QColor(0xf6, 0xf5, 0xf4)},
      {"xfce-sntray", "xfce4-panel", QColor(0xf6, 0xf5, 0xf4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    makeItemOn(QString::fromLatin1(c.program));
    item->button()->setTitle("\u2007\u20077.0 W");
    item->button()->setImage(appKit->systemSymbolImage("bolt.fill"));
    ASSERT_TRUE(processEventsUntil([&] {
      const IconPixmapList pixmaps = iconPixmaps();
      return pixmaps.size() > 1 && opaquePixels(imageOf(pixmaps.at(1))) > 10;
    }));
    const QImage icon = imageOf(iconPixmaps().at(1));
    for (int y = 0; y < icon.height(); ++y) {
      for (int x = 0; x < icon.width(); ++x) {
        if (icon.pixelColor(x, y).alpha() == 255) {
          ASSERT_GE(contrastRatio(icon.pixelColor(x, y), c.panel), 3.0) << x << "," << y;
        }
      }
    }
    item.reset();
    watcher->registered.clear();
  }
}

// Every opaque pixel of `icon` stands out from `panel` at least 3:1.
::testing::AssertionResult standsOut(const QImage& icon, const QColor& panel) {
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      const QColor pixel = icon.pixelColor(x, y);
      if (pixel.alpha() == 255 && contrastRatio(pixel, panel) < 3.0) {
        return ::testing::AssertionFailure()
               << pixel.name().toStdString() << " at " << x << "," << y << " on "
               << panel.name().toStdString() << ": " << contrastRatio(pixel, panel) << ":1";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// On GNOME the untinted symbol is a symbolic icon the shell draws in its bar's own colour; a
// tinted one stays an image, since the shell would paint over the tint.
TEST_F(StatusItemOnHostTest, AHostThatRecoloursSymbolicIconsGetsTheUntintedSymbolAsOne) {
  makeItemOn(QStringLiteral("/usr/bin/gnome-shell"));
  appkit::StatusBarButton* button = item->button();
  button->setTitle("\u2007\u20077.0 W");
  button->setImage(appKit->systemSymbolImage("bolt.fill"));
  const auto iconName = [&] { return itemProperty(QStringLiteral("IconName")).toString(); };
  ASSERT_TRUE(processEventsUntil([&] { return iconName().endsWith(QStringLiteral("-symbolic")); }))
      << iconName().toStdString();
  const QString svgPath = itemProperty(QStringLiteral("IconThemePath")).toString() +
                          QLatin1Char('/') + iconName() + QStringLiteral(".svg");
  QFile svg(svgPath);
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly)) << svgPath.toStdString();
  const QByteArray document = svg.readAll();
  EXPECT_TRUE(document.startsWith("<svg ")) << document.toStdString();
  EXPECT_TRUE(document.contains("class=\"ColorScheme-Text\"")) << document.toStdString();
  // Hosts that take the pixmaps instead get the colour chosen for the bar.
  const QColor bar = *traitsOf(StatusHost::gnome).panelColor;
  EXPECT_TRUE(standsOut(imageOf(iconPixmaps().at(1)), bar));

  button->setContentTintColor(appkit::Color{1.0, 159.0 / 255, 10.0 / 255, 1.0});
  ASSERT_TRUE(processEventsUntil([&] {
    return !iconName().isEmpty() && !iconName().endsWith(QStringLiteral("-symbolic"));
  })) << iconName().toStdString();
  EXPECT_TRUE(QFile::exists(iconFile())) << iconFile().toStdString();
  const QImage tinted = imageOf(iconPixmaps().at(1));
  EXPECT_GT(opaquePixels(tinted), 10);
  EXPECT_TRUE(standsOut(tinted, bar));

  button->setContentTintColor(std::nullopt);
  ASSERT_TRUE(processEventsUntil([&] { return iconName().endsWith(QStringLiteral("-symbolic")); }));

  // A host that does not recolour them, and one that draws the reading, get images.
  for (const char* program : {"mate-panel", "/usr/bin/plasmashell"}) {
    SCOPED_TRACE(program);
    item.reset();
    watcher->registered.clear();
    makeItemOn(QString::fromLatin1(program));
    item->button()->setTitle("\u2007\u20077.0 W");
    item->button()->setImage(appKit->systemSymbolImage("bolt.fill"));
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(iconFile()); }));
    EXPECT_FALSE(iconName().endsWith(QStringLiteral("-symbolic")));
  }
}

// The theme the desktop reports decides the panel behind the icon where the host's panel follows
// it: Plasma's, light or dark, as the user switches.
TEST_F(StatusItemOnHostTest, TheIconFollowsTheThemeTheDesktopReports) {
  testing::FakeSettingsPortal portal(*host);
  portal.preset(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                QVariant::fromValue(1U));
  ASSERT_TRUE(portal.start());
  makeItemOn(QStringLiteral("/usr/bin/plasmashell"));
  appkit::StatusBarButton* button = item->button();
  button->setTitle("\u2007\u200765.0 W");
  const QFont font = QApplication::font();
  const QColor breezeDark(0x2a, 0x2e, 0x32);
  const QColor breeze(0xef, 0xf0, 0xf1);
  // The application's palette (light here) does not follow the desktop: the panel decides.
  ASSERT_TRUE(awaitIcon(
      drawReadingIcon(QStringLiteral("65"), 22, colorOnPanel(textColor(), breezeDark), font)));
  EXPECT_TRUE(standsOut(imageOf(iconPixmaps().at(1)), breezeDark));

  portal.set(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
             QVariant::fromValue(2U));
  ASSERT_TRUE(awaitIcon(
      drawReadingIcon(QStringLiteral("65"), 22, colorOnPanel(textColor(), breeze), font)));

  // The orange a dark palette gives stood out 1.8:1 on the light panel: it is made darker.
  button->setContentTintColor(appkit::Color{1.0, 159.0 / 255, 10.0 / 255, 1.0});
  const auto isOrange = [&] {
    const QImage icon = imageOf(iconPixmaps().at(1));
    for (int y = 0; y < icon.height(); ++y) {
      for (int x = 0; x < icon.width(); ++x) {
        const QColor pixel = icon.pixelColor(x, y);
        if (pixel.alpha() == 255) {
          return pixel.red() > pixel.blue() + 100;
        }
      }
    }
    return false;
  };
  ASSERT_TRUE(processEventsUntil(isOrange));
  EXPECT_TRUE(standsOut(imageOf(iconPixmaps().at(1)), breeze));
  portal.set(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
             QVariant::fromValue(1U));
  ASSERT_TRUE(awaitIcon(drawReadingIcon(QStringLiteral("65"), 22,
                                        tintOnPanel(QColor(255, 159, 10), breezeDark), font)));
  EXPECT_TRUE(standsOut(imageOf(iconPixmaps().at(1)), breezeDark));
}

}  // namespace
}  // namespace corvane::qt::bustests

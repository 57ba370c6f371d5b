// The contrast of corvane-simulated's icon against the panel behind it, on each real desktop panel
// that can start headless on this machine (tools/desktop-hosts/run-host.sh), light and dark where
// the host has both: measured on shots of the screen, as a user sees it.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/DBusTypes.h"
#include "platform/qt/StatusHosts.h"
#include "tests/e2e/HostSession.h"
#include "tests/platform/qt/FakeSettingsPortal.h"

namespace corvane::qt {
namespace {

using testing::HeadlessHostTest;
using testing::iconOf;
using testing::kHostsDir;
using testing::output;
using testing::pollUntil;

// Charging at 17.2 W from the second on: one state to photograph, the bolt where the symbol shows.
constexpr char kChargingScript[] = R"(step 2 charging
smc PDTR 60
smc B0AV 12600
smc B0AC 3400
smc PSTR 17.2
battery "ExternalConnected" = Yes
battery "IsCharging" = Yes
battery "CurrentCapacity" = 46
)";

// The contrast of the icon against the panel behind it, as the screen shows them: the pixels the
// icon changed between a shot of the panel without the item and one with it, each against the
// panel's colour around them.
struct ShownContrast {
  int pixels = 0;
  // What at least eight of the icon's pixels reach, so that no stray pixel decides.
  double ratio = 0;
  QColor icon;
  QColor panel;
  QRect box;
};

ShownContrast measureContrast(const QImage& before, const QImage& after,
                              const std::function<bool(QPoint, QColor)>& isIconPixel) {
  constexpr int kCountedPixels = 8;
  constexpr int kLeastChange = 16;
  QList<QPoint> changed;
  for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
    for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
      const QColor was = before.pixelColor(x, y);
      const QColor now = after.pixelColor(x, y);
      const int change =
          std::max({std::abs(was.red() - now.red()), std::abs(was.green() - now.green()),
                    std::abs(was.blue() - now.blue())});
      if (change >= kLeastChange && isIconPixel({x, y}, now)) {
        changed.append({x, y});
      }
    }
  }
  if (!changed.isEmpty()) {
    // The icon comes first in the item, its label (where drawn) a few columns after it, and the
    // host's own things (a clock whose minute turned) further on.
    constexpr int kGap = 3;
    std::sort(changed.begin(), changed.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); });
    qsizetype end = 1;
    while (end < changed.size() && changed.at(end).x() - changed.at(end - 1).x() <= kGap) {
      ++end;
    }
    changed.resize(end);
  }
  ShownContrast shown;
  shown.pixels = static_cast<int>(changed.size());
  if (changed.size() < kCountedPixels) {
    return shown;
  }
  for (const QPoint& at : changed) {
    shown.box |= QRect(at, QSize(1, 1));
  }
  // The panel behind the icon: the colour most pixels around and between its strokes have on
  // the same shot. (Before the item came, a tray that grows with its icons showed the screen's
  // own background there.)
  QHash<QRgb, int> around;
  const QRect ring = shown.box.adjusted(-3, -3, 3, 3).intersected(after.rect());
  for (int y = ring.top(); y <= ring.bottom(); ++y) {
    for (int x = ring.left(); x <= ring.right(); ++x) {
      if (!changed.contains(QPoint(x, y))) {
        ++around[after.pixel(x, y)];
      }
    }
  }
  const auto most = std::max_element(around.cbegin(), around.cend());
  shown.panel = most == around.cend() ? QColor() : QColor::fromRgb(most.key());
  std::vector<std::pair<double, QPoint>> ratios;
  for (const QPoint& at : changed) {
    ratios.emplace_back(contrastRatio(after.pixelColor(at), shown.panel), at);
  }
  std::sort(ratios.begin(), ratios.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  const auto& [ratio, at] = ratios.at(kCountedPixels - 1);
  shown.ratio = ratio;
  shown.icon = after.pixelColor(at);
  return shown;
}

bool isOneColour(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != image.pixel(0, 0)) {
        return false;
      }
    }
  }
  return true;
}

// The colour most of the icon's opaque pixels have: its ink.
std::optional<QColor> inkOf(const QImage& icon) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      if (icon.pixelColor(x, y).alpha() == 255) {
        ++counts[icon.pixel(x, y) | 0xFF000000U];
      }
    }
  }
  std::optional<QColor> ink;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      ink = QColor::fromRgb(it.key());
    }
  }
  return ink;
}

struct ThemedHost {
  const char* name;
  const char* theme;
  // The host scales the icon to a size of its own, so that little of the ink stays exact; and
  // it shows nothing else beside it that could pass for it.
  bool isScaled = false;
};

std::ostream& operator<<(std::ostream& stream, const ThemedHost& host) {
  return stream << host.name << " " << host.theme;
}

// One shot a host and theme: the slow part is the host's start.
class HostContrastTest : public HeadlessHostTest, public ::testing::WithParamInterface<ThemedHost> {
 protected:
  void SetUp() override {
    bringUp(QString::fromLatin1(GetParam().name), QString::fromLatin1(GetParam().theme));
  }
};

TEST_P(HostContrastTest, TheIconStandsOutFromThePanelBehindItOnTheScreen) {
  const QString hostName = QString::fromLatin1(GetParam().name);
  const bool isDark = QString::fromLatin1(GetParam().theme) == QLatin1String("dark");
  // The desktop's settings portal says which theme the host runs in, as in a desktop session.
  testing::FakeSettingsPortal portal(*bus);
  portal.preset(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                QVariant::fromValue(isDark ? 1U : 2U));
  ASSERT_TRUE(portal.start());
  scriptText = kChargingScript;
  // The panel as it stays once drawn, not the bare black of a screen where nothing is drawn yet.
  // Plasma's tray takes in its own icons over the first seconds: the same for two of them.
  QImage before;
  QElapsedTimer unchanged;
  ASSERT_TRUE(pollUntil(
      [&] {
        const QImage last = before;
        before = shot(QStringLiteral("before"));
        if (before.isNull() || before != last ||
            (isOneColour(before) && before.pixel(0, 0) == qRgb(0, 0, 0))) {
          unchanged.start();
        }
        return unchanged.elapsed() >= 2000;
      },
      20))
      << "the panel never settled";
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_TRUE(pollUntil([&] { return !itemService().isEmpty(); }, 15)) << "no item on the bus";
  service = itemService();
  // Charging, 17.2 W.
  ASSERT_TRUE(pollUntil(
      [&] {
        return qdbus_cast<ToolTip>(itemProperty(QStringLiteral("ToolTip")))
            .title.contains(QStringLiteral("17.2 W"));
      },
      15));

  std::function<bool(QPoint, QColor)> isIconPixel;
  const bool isGnome = hostName.startsWith(QLatin1String("gnome"));
  if (isGnome) {
    // GNOME recolours the symbolic icon to its bar's own colour: the item is found by the place
    // the shell gives it.
    QRect place;
    ASSERT_TRUE(pollUntil(
        [&] {
          const QString geometry = output(kHostsDir + QStringLiteral("/run-host.sh"),
                                          {QStringLiteral("--item"), host->stateDir})
                                       .trimmed();
          static const QRegularExpression form(QStringLiteral(R"(^(\d+)x(\d+)\+(\d+)\+(\d+)$)"));
          const QRegularExpressionMatch match = form.match(geometry);
          if (match.hasMatch()) {
            place = QRect(match.captured(3).toInt(), match.captured(4).toInt(),
                          match.captured(1).toInt(), match.captured(2).toInt());
          }
          return place.width() > 0;
        },
        15));
    isIconPixel = [place](QPoint at, QColor) { return place.contains(at); };
  } else {
    // Elsewhere the host draws the item's own pixels: near the ink the item exports, as much as
    // a host that scales it keeps of it.
    std::optional<QColor> ink;
    ASSERT_TRUE(pollUntil(
        [&] {
          ink = inkOf(
              iconOf(qdbus_cast<IconPixmapList>(itemProperty(QStringLiteral("IconPixmap"))), 22));
          return ink.has_value();
        },
        15));
    // Exact but for rounding where the host draws the icon at its size, since its own near-white
    // or near-black things (Breeze Dark's #fcfcfc keyboard, Adwaita-dark's #eeeeec label and
    // handle) would pass for it otherwise.
    const int near = GetParam().isScaled ? 48 : 2;
    isIconPixel = [ink, near](QPoint, QColor color) {
      return std::abs(color.red() - ink->red()) <= near &&
             std::abs(color.green() - ink->green()) <= near &&
             std::abs(color.blue() - ink->blue()) <= near;
    };
  }

  // The same figure on two shots in a row: the host has drawn the icon and is done with it.
  QImage after;
  ShownContrast shown;
  ShownContrast previous;
  const bool isShown = pollUntil(
      [&] {
        after = shot(QStringLiteral("after"));
        previous = shown;
        shown = measureContrast(before, after, isIconPixel);
        return shown.ratio > 0 && shown.pixels == previous.pixels && shown.box == previous.box;
      },
      30);
  QDir().mkpath(QStringLiteral(CORVANE_HOST_SHOTS_DIR));
  const QString name = hostName + QLatin1Char('-') + QString::fromLatin1(GetParam().theme);
  after.save(QStringLiteral(CORVANE_HOST_SHOTS_DIR "/") + name + QStringLiteral(".png"));
  ASSERT_TRUE(isShown) << "the icon never showed on the panel (" << shown.pixels
                       << " pixels changed; the last shot is in " CORVANE_HOST_SHOTS_DIR ")";
  after.copy(shown.box.adjusted(-4, -4, 4, 4))
      .scaled(shown.box.adjusted(-4, -4, 4, 4).size() * 4)
      .save(QStringLiteral(CORVANE_HOST_SHOTS_DIR "/") + name + QStringLiteral("-icon.png"));
  RecordProperty("contrast", QString::number(shown.ratio, 'f', 2).toStdString());
  std::cout << "[ contrast ] " << name.toStdString() << ": icon " << shown.icon.name().toStdString()
            << " on panel " << shown.panel.name().toStdString() << " = "
            << QString::number(shown.ratio, 'f', 2).toStdString() << ":1 over " << shown.pixels
            << " pixels at " << shown.box.x() << "," << shown.box.y() << " " << shown.box.width()
            << "x" << shown.box.height() << "\n";
  EXPECT_GE(shown.ratio, 3.0) << "icon " << shown.icon.name().toStdString() << " on panel "
                              << shown.panel.name().toStdString();
}

// Light and dark where the host has both: GNOME's bar, waybar's and trayer's strip keep theirs.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostContrastTest,
    ::testing::Values(ThemedHost{"mate", "light"}, ThemedHost{"mate", "dark"},
                      ThemedHost{"xfce-indicator", "light"}, ThemedHost{"xfce-indicator", "dark"},
                      ThemedHost{"xfce-sntray", "light", true},
                      ThemedHost{"xfce-sntray", "dark", true}, ThemedHost{"gnome-wayland", "dark"},
                      ThemedHost{"gnome-x11", "dark"}, ThemedHost{"plasma", "light"},
                      ThemedHost{"plasma", "dark"}, ThemedHost{"sway", "dark", true},
                      ThemedHost{"xembed", "light", true}),
    [](const ::testing::TestParamInfo<ThemedHost>& host) {
      std::string name = std::string(host.param.name) + "_" + host.param.theme;
      for (char& c : name) {
        c = c == '-' ? '_' : c;
      }
      return name;
    });

}  // namespace
}  // namespace corvane::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

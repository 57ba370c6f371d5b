// corvane-simulated on each real desktop panel that can start headless on this machine
// (tools/desktop-hosts/run-host.sh): the item registers with the panel's own watcher, the menu the
// panel reads at registration is already the full and current one, and the reading the panel
// shows follows the script. Everything is read over the panel's private bus, as the panel reads
// it; a host whose packages are missing is skipped with their names.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusVariant>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>

#include "platform/qt/DBusTypes.h"
#include "tests/e2e/HostSession.h"
#include "tests/support/DesktopBus.h"

namespace corvane::qt {
namespace {

using testing::HeadlessHostTest;
using testing::iconOf;
using testing::labelsOf;
using testing::pollUntil;

const QString kFigureSpace = QString(QChar(0x2007));

// Two steps, each changing both SMC frame keys so that the change commits at the next refresh.
constexpr char kScript[] = R"(step 2 charging
smc PDTR 60
smc B0AV 12600
smc B0AC 3400
smc PSTR 17.2
battery "ExternalConnected" = Yes
battery "IsCharging" = Yes
battery "CurrentCapacity" = 46
step 600 full
smc PDTR 9.1
smc B0AV 13000
smc B0AC 0
battery "IsCharging" = No
battery "FullyCharged" = Yes
battery "CurrentCapacity" = 100
)";

// A computer without a battery drawing 42.5 W: the state has no symbol.
constexpr char kNoBatteryScript[] = R"(step 600 desktop
smc PSTR 42.5
smc PDTR -
smc B0AV -
smc B0AC -
battery "CurrentCapacity" =
battery "ExternalConnected" = Yes
)";

struct Host {
  const char* name;
  // Whether the panel draws XAyatanaLabel; the others show the reading in the tool tip, if at all.
  bool isLabelDrawn;
};

std::ostream& operator<<(std::ostream& stream, const Host& host) {
  return stream << host.name;
}

// How many runs of rows with ink the image has: the reading drawn as a number above a "W" has
// two, every state's symbol one, an empty icon none.
int inkBands(const QImage& image) {
  int bands = 0;
  bool isInInk = false;
  for (int y = 0; y < image.height(); ++y) {
    bool hasInk = false;
    for (int x = 0; x < image.width() && !hasInk; ++x) {
      hasInk = image.pixelColor(x, y).alpha() > 127;
    }
    bands += hasInk && !isInInk ? 1 : 0;
    isInInk = hasInk;
  }
  return bands;
}

class HostEndToEndTest : public HeadlessHostTest, public ::testing::WithParamInterface<Host> {
 protected:
  void SetUp() override {
    scriptText = kScript;
    bringUp(QString::fromLatin1(GetParam().name));
  }

  // What the host shows as the reading: the label where it draws one, otherwise the tool tip.
  QString shownReading() {
    if (GetParam().isLabelDrawn) {
      return itemProperty(QStringLiteral("XAyatanaLabel")).toString();
    }
    return qdbus_cast<ToolTip>(itemProperty(QStringLiteral("ToolTip"))).title;
  }
};

TEST_P(HostEndToEndTest, RegistersWithTheCurrentMenuAndTheShownReadingFollowsTheScript) {
  ASSERT_NO_FATAL_FAILURE(startAndAwaitRegistration());
  // The host reads the menu right away and sizes it by what it reads: all rows, current, with the
  // check mark of the autostart entry that is there, before any "opened" or AboutToShow.
  const MenuLayoutItem root = layout();
  const QStringList rows = labelsOf(root);
  const QString shown = rows.join(QLatin1Char('|'));
  EXPECT_GE(rows.size(), 8) << shown.toStdString();
  EXPECT_TRUE(rows.contains(QStringLiteral("Mac  17.2 W"))) << shown.toStdString();
  ASSERT_GE(rows.size(), 5) << shown.toStdString();
  EXPECT_EQ(rows.mid(rows.size() - 5),
            (QStringList{QStringLiteral("--"), QStringLiteral("Open at Login"),
                         QString::fromUtf8("Check for Updates\u2026"), QStringLiteral("--"),
                         QStringLiteral("Quit Corvane")}));
  int checkMark = -1;
  for (const MenuLayoutItem& child : root.children) {
    if (child.properties.value(QStringLiteral("label")).toString() ==
        QLatin1String("Open at Login")) {
      checkMark = child.properties.value(QStringLiteral("toggle-state"), 0).toInt();
    }
  }
  EXPECT_EQ(checkMark, 1) << "\"Open at Login\" contradicts its autostart entry";

  // The reading the host shows follows the script from one step to the next. (Labels are padded
  // with figure spaces to keep their width; tool tips need not be.)
  const auto reading = [&] { return shownReading().remove(kFigureSpace); };
  ASSERT_TRUE(pollUntil([&] { return reading() == QLatin1String("17.2 W"); }, 10))
      << reading().toStdString();
  ASSERT_TRUE(pollUntil([&] { return reading() == QLatin1String("9.1 W"); }, 10))
      << reading().toStdString();
}

// A computer without a battery has no state symbol: where the host draws the label, the label
// is the item; where it draws none, the icon carries the reading, so the item is never an empty
// slot.
TEST_P(HostEndToEndTest, WithoutABatteryTheItemShowsTheReadingAsTheHostDrawsIt) {
  scriptText = kNoBatteryScript;
  ASSERT_NO_FATAL_FAILURE(startAndAwaitRegistration());
  const auto label = [&] {
    return itemProperty(QStringLiteral("XAyatanaLabel")).toString().remove(kFigureSpace);
  };
  ASSERT_TRUE(pollUntil([&] { return label() == QLatin1String("42.5 W"); }, 10))
      << label().toStdString();
  const auto bands = [&] {
    return inkBands(
        iconOf(qdbus_cast<IconPixmapList>(itemProperty(QStringLiteral("IconPixmap"))), 22));
  };
  // The tool tip lists the panel's rows once the program has answered several reads: by then it
  // has long looked at who hosts it, which it does as soon as it is registered.
  ASSERT_TRUE(pollUntil(
      [&] {
        return qdbus_cast<ToolTip>(itemProperty(QStringLiteral("ToolTip")))
            .description.contains(QStringLiteral("42.5 W"));
      },
      10));
  if (GetParam().isLabelDrawn) {
    EXPECT_EQ(bands(), 0);
  } else {
    EXPECT_TRUE(pollUntil([&] { return bands() == 2; }, 10)) << bands();
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostEndToEndTest,
                         ::testing::Values(Host{"mate", true}, Host{"xfce-indicator", true},
                                           Host{"xfce-sntray", false}, Host{"gnome-wayland", true},
                                           Host{"gnome-x11", true}, Host{"plasma", false},
                                           Host{"sway", false}),
                         [](const ::testing::TestParamInfo<Host>& host) {
                           std::string name = host.param.name;
                           for (char& c : name) {
                             c = c == '-' ? '_' : c;
                           }
                           return name;
                         });

// A tray that only embeds X windows, and no watcher on the bus: the icon docks in the tray.
class XembedTrayTest : public HeadlessHostTest {
 protected:
  void SetUp() override {
    scriptText = kScript;
    bringUp(QStringLiteral("xembed"));
  }
};

TEST_F(XembedTrayTest, TheIconDocksInTheTray) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  // trayer's strip is its window of class "panel"; a docked icon is a window inside it.
  static const QRegularExpression strip(
      QStringLiteral(R"(^\s*(0x[0-9a-f]+) .*\("panel" "trayer"\))"),
      QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = strip.match(onDisplay(
      QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}));
  ASSERT_TRUE(match.hasMatch()) << "no tray strip";
  const QString programName = QFileInfo(QStringLiteral(CORVANE_SIMULATED_EXECUTABLE)).fileName();
  const auto docked = [&] {
    return onDisplay(QStringLiteral("xwininfo"),
                     {QStringLiteral("-id"), match.captured(1), QStringLiteral("-tree")})
        .contains(QLatin1Char('"') + programName + QLatin1Char('"'));
  };
  EXPECT_TRUE(pollUntil(docked, 15)) << "the icon never docked in the tray";
}

}  // namespace
}  // namespace corvane::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

// corvane-simulated as a desktop runs it: its own X server (Xvfb), a private session bus, and a
// StatusNotifierWatcher of the test's own standing in for the panel. Everything is read over
// D-Bus as a panel reads it; the script's steps are real seconds, so the test waits for what the
// program announces, never for a fixed time.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/qt/DBusTypes.h"
#include "tests/support/DesktopBus.h"
#include "tests/support/DesktopSession.h"

namespace corvane::qt {
namespace {

using testing::callAndWait;
using testing::labelsOf;
using testing::processEventsUntil;

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// Each step changes both SMC frame keys, so that every change commits at the next refresh.
constexpr char kScript[] = R"(step 4 charging
smc PDTR 60
smc B0AV 12600
smc B0AC 3400
smc PSTR 17.2
battery "ExternalConnected" = Yes
battery "IsCharging" = Yes
battery "CurrentCapacity" = 46
step 3 full
smc PDTR 9.1
smc B0AV 13000
smc B0AC 0
battery "IsCharging" = No
battery "FullyCharged" = Yes
battery "CurrentCapacity" = 100
step 3 unplugged
smc PDTR -
smc B0AV 12400
smc B0AC -820
battery "ExternalConnected" = No
battery "FullyCharged" = No
battery "CurrentCapacity" = 62
step 3 a load above 100 W
smc B0AV 11900
smc B0AC -8900
step 3 a light load right after
smc B0AC -420
step 3 an adapter that can't keep up
smc PDTR 29.5
smc B0AV 12100
smc B0AC -2100
battery "ExternalConnected" = Yes
battery "CurrentCapacity" = 24
step 600 the same from now on
)";

class DesktopEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = session.startDisplay(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    ASSERT_EQ(session.startHost(), "");
    itemSignals = std::make_unique<testing::SignalRecorder>(session.host(), kItemInterface);
    menuSignals = std::make_unique<testing::SignalRecorder>(session.host(), kMenuInterface);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ASSERT_EQ(session.startProgram(QStringLiteral(CORVANE_SIMULATED_EXECUTABLE),
                                   QStringLiteral("day.script"), kScript),
              "");
  }

  QVariant itemProperty(const QString& name) {
    return testing::property(session.host(), session.service(),
                             QStringLiteral("/StatusNotifierItem"), kItemInterface, name);
  }

  // The labels announced so far, in order.
  QStringList labels() const { return testing::announcedLabels(*itemSignals); }

  bool awaitLabel(const QString& label) {
    return processEventsUntil([&] { return labels().contains(label); }, 10);
  }

  QDBusMessage menuCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        session.service(), QStringLiteral("/MenuBar"), kMenuInterface, method);
    call.setArguments(arguments);
    return callAndWait(session.host(), call);
  }

  MenuLayoutItem layout() {
    const QDBusMessage reply = menuCall(QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.arguments().size() != 2) {
      return {};
    }
    return qdbus_cast<MenuLayoutItem>(reply.arguments().at(1));
  }

  void sendEvent(int id, const QString& eventId) {
    (void)menuCall(QStringLiteral("Event"),
                   {id, eventId, QVariant::fromValue(QDBusVariant(QString())), 0U});
  }

  // The menu item labelled `label`; a default item with id 0 when there is none.
  MenuLayoutItem itemLabelled(const QString& label) {
    for (const MenuLayoutItem& child : layout().children) {
      if (child.properties.value(QStringLiteral("label")).toString() == label) {
        return child;
      }
    }
    ADD_FAILURE() << "no item " << label.toStdString();
    return {};
  }

  // The check mark of "Open at Login" as a host sees it at the next opening of the menu.
  int loginCheckMarkAtOpening() {
    sendEvent(0, QStringLiteral("opened"));
    const int state = itemLabelled(QStringLiteral("Open at Login"))
                          .properties.value(QStringLiteral("toggle-state"), 0)
                          .toInt();
    sendEvent(0, QStringLiteral("closed"));
    return state;
  }

  // For what no message announces (files, windows): looks again every tenth of a second.
  static bool pollUntil(const std::function<bool()>& condition, double seconds) {
    QTimer tick;
    tick.start(100);
    return processEventsUntil(condition, seconds);
  }

  // The sizes of the program's top-level windows titled `title` that the X server shows.
  QList<QSize> windowsTitled(const QString& title) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), session.displayName());
    const auto run = [&](const QStringList& arguments) {
      QProcess tool;
      tool.setProcessEnvironment(environment);
      tool.start(QStringLiteral("xdotool"), arguments);
      tool.waitForFinished(5000);
      return QString::fromUtf8(tool.readAllStandardOutput());
    };
    QList<QSize> sizes;
    const QStringList ids =
        run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
             QString::number(program.processId()), QStringLiteral("--name"),
             QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression geometry(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
    for (const QString& id : ids) {
      const QRegularExpressionMatch match =
          geometry.match(run({QStringLiteral("getwindowgeometry"), id.trimmed()}));
      if (match.hasMatch()) {
        sizes.append(QSize(match.captured(1).toInt(), match.captured(2).toInt()));
      }
    }
    return sizes;
  }

  // How many of the 22-pixel icon's opaque pixels are orange.
  double orangeShare() {
    const auto pixmaps = qdbus_cast<IconPixmapList>(itemProperty(QStringLiteral("IconPixmap")));
    for (const IconPixmap& pixmap : pixmaps) {
      if (pixmap.width != 22) {
        continue;
      }
      int opaque = 0;
      int orange = 0;
      for (qsizetype offset = 0; offset + 4 <= pixmap.bytes.size(); offset += 4) {
        const QColor pixel =
            QColor::fromRgba(qFromBigEndian<quint32>(pixmap.bytes.constData() + offset));
        if (pixel.alpha() == 255) {
          ++opaque;
          orange +=
              pixel.red() > 150 && pixel.red() > pixel.green() + 40 && pixel.green() > pixel.blue()
                  ? 1
                  : 0;
        }
      }
      return opaque == 0 ? -1 : static_cast<double>(orange) / opaque;
    }
    return -1;
  }

  testing::DesktopSession session;
  QProcess& program = session.program();
  std::unique_ptr<testing::SignalRecorder> itemSignals;
  std::unique_ptr<testing::SignalRecorder> menuSignals;
};

TEST_F(DesktopEndToEndTest, PanelReadsEveryStateTheMenuAndQuitsThroughIt) {
  const QString figureSpace(QChar(0x2007));
  // Charging: the label, its tool tip and an icon in the panel's own colour.
  ASSERT_TRUE(awaitLabel(QStringLiteral("17.2 W")))
      << labels().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(qdbus_cast<ToolTip>(itemProperty(QStringLiteral("ToolTip"))).title,
            QStringLiteral("17.2 W"));
  const QString chargingIcon = itemProperty(QStringLiteral("IconName")).toString();
  EXPECT_FALSE(chargingIcon.isEmpty());
  EXPECT_EQ(orangeShare(), 0);

  // The exported menu as a host opens it: the panel's rows, written as the menu opens, a
  // separator and the three commands.
  sendEvent(0, QStringLiteral("opened"));
  const QStringList menu = labelsOf(layout());
  ASSERT_GE(menu.size(), 8) << menu.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(menu.contains(QStringLiteral("Mac  17.2 W")))
      << menu.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(menu.mid(menu.size() - 5),
            (QStringList{QStringLiteral("--"), QStringLiteral("Open at Login"),
                         QString::fromUtf8("Check for Updates\u2026"), QStringLiteral("--"),
                         QStringLiteral("Quit Corvane")}));

  // While the host reports the menu open, the rows follow the script into its next step.
  menuSignals->clear();
  ASSERT_TRUE(awaitLabel(figureSpace + QStringLiteral("9.1 W")));
  ASSERT_TRUE(processEventsUntil([&] {
    return menuSignals->names().contains(QStringLiteral("ItemsPropertiesUpdated")) ||
           menuSignals->names().contains(QStringLiteral("LayoutUpdated"));
  }));
  EXPECT_TRUE(labelsOf(layout()).contains(QStringLiteral("Mac  9.1 W")));
  sendEvent(0, QStringLiteral("closed"));
  EXPECT_NE(itemProperty(QStringLiteral("IconName")).toString(), chargingIcon);

  // The panel restarts: the item registers with the new watcher.
  const auto registrations = session.watcher().registered.size();
  session.watcher().stop();
  ASSERT_TRUE(session.watcher().start());
  ASSERT_TRUE(
      processEventsUntil([&] { return session.watcher().registered.size() > registrations; }));
  EXPECT_EQ(session.watcher().registered.last(), session.service());

  // Unplugged, a load above 100 W and the wide title it leaves, then the orange of assistance.
  ASSERT_TRUE(awaitLabel(QStringLiteral("10.2 W")));
  ASSERT_TRUE(awaitLabel(QStringLiteral("105.9 W")));
  ASSERT_TRUE(awaitLabel(figureSpace + figureSpace + QStringLiteral("5.0 W")));
  EXPECT_EQ(itemProperty(QStringLiteral("XAyatanaLabelGuide")).toString(),
            QStringLiteral("888.8 W"));
  ASSERT_TRUE(awaitLabel(figureSpace + QStringLiteral("54.9 W")));
  ASSERT_TRUE(processEventsUntil([&] { return orangeShare() > 0.9; }, 3));

  // "Quit Corvane" ends the program.
  const MenuLayoutItem root = layout();
  ASSERT_FALSE(root.children.isEmpty());
  sendEvent(root.children.last().id, QStringLiteral("clicked"));
  ASSERT_TRUE(processEventsUntil([&] { return program.state() == QProcess::NotRunning; }, 10));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(DesktopEndToEndTest, OpenAtLoginFromTheExportedMenuWritesAndRemovesTheAutostartEntry) {
  const QDir autostart(session.homePath() + QStringLiteral("/config/autostart"));
  const auto entries = [&] {
    return autostart.entryList({QStringLiteral("*.desktop")}, QDir::Files);
  };
  ASSERT_TRUE(awaitLabel(QStringLiteral("17.2 W")));
  ASSERT_EQ(loginCheckMarkAtOpening(), 0);
  ASSERT_TRUE(entries().isEmpty());

  sendEvent(itemLabelled(QStringLiteral("Open at Login")).id, QStringLiteral("clicked"));
  ASSERT_TRUE(pollUntil([&] { return entries().size() == 1; }, 10))
      << entries().join(QLatin1Char(' ')).toStdString();
  QFile entry(autostart.filePath(entries().front()));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(entry.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("Exec=")) &&
              text.contains(QFileInfo(QStringLiteral(CORVANE_SIMULATED_EXECUTABLE)).fileName()))
      << text.toStdString();
  EXPECT_EQ(loginCheckMarkAtOpening(), 1);

  sendEvent(itemLabelled(QStringLiteral("Open at Login")).id, QStringLiteral("clicked"));
  ASSERT_TRUE(pollUntil([&] { return entries().isEmpty(); }, 10))
      << entries().join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(loginCheckMarkAtOpening(), 0);
}

TEST_F(DesktopEndToEndTest, CheckForUpdatesOutsideApplicationsPromptsToMoveWithoutTheCheckbox) {
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
    GTEST_SKIP() << "xdotool is not installed (tools/install-deps.sh installs it)";
  }
  const QString title = QStringLiteral("Corvane");
  // Started outside an Applications folder, the program asks at launch, with the checkbox not
  // to be asked again. The prompt stays up: the one from the menu comes on top of it.
  ASSERT_TRUE(pollUntil([&] { return windowsTitled(title).size() == 1; }, 15))
      << "no prompt at launch";
  const QSize atLaunch = windowsTitled(title).front();

  sendEvent(itemLabelled(QString::fromUtf8("Check for Updates\u2026")).id,
            QStringLiteral("clicked"));
  ASSERT_TRUE(pollUntil([&] { return windowsTitled(title).size() == 2; }, 15))
      << "no prompt from the menu";
  QList<QSize> sizes = windowsTitled(title);
  sizes.removeOne(atLaunch);
  ASSERT_EQ(sizes.size(), 1);
  // The same texts and buttons, one row fewer: the checkbox's.
  EXPECT_LE(sizes.front().width(), atLaunch.width());
  EXPECT_LT(sizes.front().height(), atLaunch.height())
      << atLaunch.width() << "x" << atLaunch.height() << " at launch";
}

TEST(SimulatedExecutable, RefusesAScriptThatDoesNotParseWithItsLine) {
  QTemporaryDir folder;
  const QString path = folder.path() + QStringLiteral("/bad.script");
  QFile script(path);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("step 5 fine\nsmc PDTR 3\nsmc XXXX 4\n");
  script.close();
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=/nonexistent"));
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(CORVANE_SIMULATED_EXECUTABLE), {path});
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_NE(program.exitCode(), 0);
  const QString errors = QString::fromUtf8(program.readAllStandardError());
  EXPECT_TRUE(errors.contains(path + QStringLiteral(":3: "))) << errors.toStdString();
}

}  // namespace
}  // namespace corvane::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

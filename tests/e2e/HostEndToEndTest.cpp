// corvane-simulated on each real desktop panel that can start headless on this machine
// (tools/desktop-hosts/run-host.sh): the item registers with the panel's own watcher, the menu the
// panel reads at registration is already the full and current one, and the reading the panel
// shows follows the script. Everything is read over the panel's private bus, as the panel reads
// it; a host whose packages are missing is skipped with their names.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <functional>
#include <memory>
#include <string>

#include "platform/qt/DBusTypes.h"
#include "tests/support/DesktopBus.h"

namespace corvane::qt {
namespace {

using testing::callAndWait;
using testing::labelsOf;
using testing::processEventsUntil;

const QString kHostsDir = QStringLiteral(CORVANE_DESKTOP_HOSTS_DIR);
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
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

// For what no message announces (files, properties read on demand): looks again every tenth of a
// second.
bool pollUntil(const std::function<bool()>& condition, double seconds) {
  QTimer tick;
  tick.start(100);
  return processEventsUntil(condition, seconds);
}

// Runs a tool to its end; its standard output, empty when it failed.
QString output(const QString& program, const QStringList& arguments, int* exitCode = nullptr,
               QString* errors = nullptr) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(90000)) {
    process.kill();
    process.waitForFinished();
  }
  if (exitCode != nullptr) {
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  if (errors != nullptr) {
    *errors = QString::fromUtf8(process.readAllStandardError());
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

// One headless panel, stopped with the object.
class HeadlessHost {
 public:
  HeadlessHost(const QString& name, const QString& folder) : stateDir(folder) {
    int exitCode = 0;
    const QString exports = output(
        kHostsDir + QStringLiteral("/run-host.sh"),
        {QStringLiteral("-H"), name, QStringLiteral("-g"), QStringLiteral("1024x600"), stateDir},
        &exitCode, &error);
    isStarted = QFile::exists(stateDir + QStringLiteral("/pids"));
    if (exitCode != 0) {
      return;
    }
    for (const QString& line : exports.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const QString assignment = line.section(QLatin1Char(' '), 1);
      QString value = assignment.section(QLatin1Char('='), 1);
      if (value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
        value = value.mid(1, value.size() - 2);
      }
      environment.insert(assignment.section(QLatin1Char('='), 0, 0), value);
    }
    error.clear();
  }
  ~HeadlessHost() {
    if (isStarted) {
      output(kHostsDir + QStringLiteral("/run-host.sh"), {QStringLiteral("--stop"), stateDir});
    }
  }
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  [[nodiscard]] bool isUp() const { return error.isEmpty() && environment.contains(busKey()); }
  static QString busKey() { return QStringLiteral("DBUS_SESSION_BUS_ADDRESS"); }

  QString stateDir;
  QString error;
  QHash<QString, QString> environment;

 private:
  bool isStarted = false;
};

class HeadlessHostTest : public ::testing::Test {
 protected:
  // Starts the host, or skips the test naming the packages it lacks.
  void bringUp(const QString& name) {
    const QString missing =
        output(kHostsDir + QStringLiteral("/install-hosts.sh"), {QStringLiteral("--missing"), name})
            .trimmed();
    if (!missing.isEmpty()) {
      GTEST_SKIP() << "the headless " << name.toStdString()
                   << " host needs packages that are not installed: " << missing.toStdString()
                   << " (tools/desktop-hosts/install-hosts.sh " << name.toStdString()
                   << " installs them)";
    }
    ASSERT_TRUE(folder.isValid());
    // On sway the session and its clients run as another user, who must reach these files.
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                             QFileDevice::ExeGroup);
    host = std::make_unique<HeadlessHost>(name, folder.path() + QStringLiteral("/host"));
    ASSERT_TRUE(host->isUp()) << host->error.toStdString();
    bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        host->environment.value(HeadlessHost::busKey()), QStringLiteral("panel")));
    ASSERT_TRUE(bus->isConnected()) << bus->lastError().message().toStdString();
  }

  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.terminate();
      if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
      }
    }
    bus.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
    host.reset();
  }

  // Starts corvane-simulated on the host with the script, and with "Open at Login" already on:
  // the autostart entry the program itself writes is there before it starts.
  void startProgram() {
    const QString home = folder.path() + QStringLiteral("/home");
    const QString config = home + QStringLiteral("/config");
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/autostart")));
    const QString scriptPath = home + QStringLiteral("/day.script");
    QFile script(scriptPath);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(scriptText);
    script.close();

    const QString executable =
        QFileInfo(QStringLiteral(CORVANE_SIMULATED_EXECUTABLE)).canonicalFilePath();
    const QSettings description(QFileInfo(executable).dir().filePath(QStringLiteral("Info.ini")),
                                QSettings::IniFormat);
    const QString identifier =
        description.value(QStringLiteral("Bundle/Identifier"), QStringLiteral("corvane"))
            .toString();
    QFile entry(config + QStringLiteral("/autostart/") + identifier + QStringLiteral(".desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Corvane\nExec=" + executable.toUtf8() +
                "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    entry.close();
    if (host->environment.value(QStringLiteral("HOST")) == QLatin1String("sway")) {
      // Its clients run as the session's user: the program must write its home.
      int exitCode = 0;
      output(QStringLiteral("chown"),
             {QStringLiteral("-R"), QStringLiteral("--reference=") + host->stateDir, home},
             &exitCode);
      ASSERT_EQ(exitCode, 0);
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = host->environment.cbegin(); it != host->environment.cend(); ++it) {
      environment.insert(it.key(), it.value());
    }
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The host's wrapper runs the program as the session's user and then is the program.
    program.start(kHostsDir + QStringLiteral("/run-host.sh"),
                  {QStringLiteral("--as"), host->stateDir, executable, scriptPath});
    ASSERT_TRUE(program.waitForStarted(5000));
  }

  // Starts the program and waits until the host's own watcher lists its item.
  void startAndAwaitRegistration() {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(pollUntil([&] { return !registeredItems().isEmpty(); }, 15))
        << "the item never registered with the host's watcher";
    const QString entry = registeredItems().front();
    const auto slash = entry.indexOf(QLatin1Char('/'));
    service = slash < 0 ? entry : entry.left(slash);
    if (slash > 0) {
      itemPath = entry.mid(slash);
    }
    menuPath = qdbus_cast<QDBusObjectPath>(itemProperty(QStringLiteral("Menu"))).path();
    ASSERT_FALSE(menuPath.isEmpty()) << "the item names no menu";
  }

  // The items registered with the host's own watcher, as "service/path" or "service".
  QStringList registeredItems() {
    return testing::property(*bus, kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                             QStringLiteral("RegisteredStatusNotifierItems"))
        .toStringList();
  }

  QVariant itemProperty(const QString& name) {
    return testing::property(*bus, service, itemPath, kItemInterface, name);
  }

  // The whole menu, as a host reads it at registration: no "opened" event, no AboutToShow.
  MenuLayoutItem layout() {
    QDBusMessage call = QDBusMessage::createMethodCall(service, menuPath, kMenuInterface,
                                                       QStringLiteral("GetLayout"));
    call.setArguments({0, -1, QStringList()});
    const QDBusMessage reply = callAndWait(*bus, call);
    if (reply.arguments().size() != 2) {
      return {};
    }
    return qdbus_cast<MenuLayoutItem>(reply.arguments().at(1));
  }

  // Runs an X client of the host's display; its standard output.
  QString onDisplay(const QString& tool, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"),
                       host->environment.value(QStringLiteral("DISPLAY")));
    process.setProcessEnvironment(environment);
    process.start(tool, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
  }

  QTemporaryDir folder;
  std::unique_ptr<HeadlessHost> host;
  std::unique_ptr<QDBusConnection> bus;
  QProcess program;
  QString service;
  QString itemPath = QStringLiteral("/StatusNotifierItem");
  QString menuPath;
  QByteArray scriptText = kScript;
};

// The icon at `size` pixels, from the item's IconPixmap.
QImage iconOf(const IconPixmapList& pixmaps, int size) {
  for (const IconPixmap& pixmap : pixmaps) {
    if (pixmap.width != size || pixmap.height != size ||
        pixmap.bytes.size() != static_cast<qsizetype>(size) * size * 4) {
      continue;
    }
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const qsizetype offset = (static_cast<qsizetype>(y) * size + x) * 4;
        image.setPixel(x, y, qFromBigEndian<quint32>(pixmap.bytes.constData() + offset));
      }
    }
    return image;
  }
  return {};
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
  void SetUp() override { bringUp(QString::fromLatin1(GetParam().name)); }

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
  void SetUp() override { bringUp(QStringLiteral("xembed")); }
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

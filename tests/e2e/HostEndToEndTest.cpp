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
#include <QElapsedTimer>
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

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/DBusTypes.h"
#include "platform/qt/StatusHosts.h"
#include "tests/platform/qt/FakeSettingsPortal.h"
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
  HeadlessHost(const QString& name, const QString& folder, const QString& theme)
      : stateDir(folder) {
    int exitCode = 0;
    const QString exports =
        output(kHostsDir + QStringLiteral("/run-host.sh"),
               {QStringLiteral("-H"), name, QStringLiteral("-g"), QStringLiteral("1024x600"),
                QStringLiteral("-t"), theme, stateDir},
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
  // Starts the host, in its light or dark theme, or skips the test naming the packages it lacks.
  void bringUp(const QString& name, const QString& theme = QStringLiteral("light")) {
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
    host = std::make_unique<HeadlessHost>(name, folder.path() + QStringLiteral("/host"), theme);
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

  // A shot of the panel's strip, or an empty image.
  QImage shot(const QString& name) {
    const QString file = folder.path() + QLatin1Char('/') + name + QStringLiteral(".png");
    QFile::remove(file);
    int exitCode = 0;
    output(kHostsDir + QStringLiteral("/run-host.sh"),
           {QStringLiteral("--shot"), host->stateDir, file,
            host->environment.value(QStringLiteral("PANEL_GEOMETRY"))},
           &exitCode);
    return exitCode == 0 ? QImage(file).convertToFormat(QImage::Format_RGB32) : QImage();
  }

  // The item's own service, found on the bus whether or not a watcher lists it.
  QString itemService() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    const QDBusMessage reply = callAndWait(*bus, call);
    const QStringList names =
        reply.arguments().isEmpty() ? QStringList() : reply.arguments().front().toStringList();
    for (const QString& name : names) {
      if (name.startsWith(QStringLiteral("org.kde.StatusNotifierItem-"))) {
        return name;
      }
    }
    return {};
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

/*
 * Drives one desktop panel per test through tools/desktop-hosts scripts: HeadlessHost starts it
 * with run-host.sh and keeps the variables the script prints, and HeadlessHostTest connects to
 * that host's bus under the connection name "panel", starts the program through the same script,
 * and reads the item, its menu and screen shots over that bus. bringUp must run before any other
 * member, since each one uses the host or the bus it sets up. TearDown stops the program first,
 * then drops the bus connection, and stops the host last.
 */
#include "tests/e2e/HostSession.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTimer>
#include <QtEndian>

#include "tests/support/DesktopBus.h"

namespace corvane::qt::testing {

const QString kHostsDir = QStringLiteral(CORVANE_DESKTOP_HOSTS_DIR);

namespace {

// The watcher's well-known name doubles as its interface name: registeredItems passes it as both.
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

}  // namespace

bool pollUntil(const std::function<bool()>& condition, double seconds) {
  // The timer is never connected; it only puts a timer event on the loop every 100 ms for as long
  // as the wait lasts.
  QTimer tick;
  tick.start(100);
  return processEventsUntil(condition, seconds);
}

QString output(const QString& program, const QStringList& arguments, int* exitCode,
               QString* errors) {
  QProcess process;
  process.start(program, arguments);
  // Waits at most 90 s, and after a kill it waits again, so the process is reaped before its
  // output is read.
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

QImage iconOf(const IconPixmapList& pixmaps, int size) {
  for (const IconPixmap& pixmap : pixmaps) {
    // Only a pixmap of exactly size by size with four bytes a pixel qualifies (size 22 needs 1936
    // bytes); the first one that matches wins, and a null image means none did.
    if (pixmap.width != size || pixmap.height != size ||
        pixmap.bytes.size() != static_cast<qsizetype>(size) * size * 4) {
      continue;
    }
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const qsizetype offset = (static_cast<qsizetype>(y) * size + x) * 4;
        // Each pixel is read as one big-endian ARGB word, which matches Format_ARGB32 once in host
        // order.
        image.setPixel(x, y, qFromBigEndian<quint32>(pixmap.bytes.constData() + offset));
      }
    }
    return image;
  }
  return {};
}

HeadlessHost::HeadlessHost(const QString& name, const QString& folder, const QString& theme)
    : stateDir(folder) {
  int exitCode = 0;
  const QString exports =
      output(kHostsDir + QStringLiteral("/run-host.sh"),
             {QStringLiteral("-H"), name, QStringLiteral("-g"), QStringLiteral("1024x600"),
              QStringLiteral("-t"), theme, stateDir},
             &exitCode, &error);
  // This is decided before the exit code is checked, so a script that failed after writing pids
  // still has its host stopped by the destructor.
  isStarted = QFile::exists(stateDir + QStringLiteral("/pids"));
  if (exitCode != 0) {
    return;
  }
  for (const QString& line : exports.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // Drops the first space-separated word of each line. For example, a line `export HOST="sway"`
    // yields the key HOST and, once its quotes are stripped, the value sway; an '=' inside a value
    // is kept.
    const QString assignment = line.section(QLatin1Char(' '), 1);
    QString value = assignment.section(QLatin1Char('='), 1);
    if (value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
      value = value.mid(1, value.size() - 2);
    }
    environment.insert(assignment.section(QLatin1Char('='), 0, 0), value);
  }
  // On failure error keeps the script's stderr, which bringUp shows when the host is not up.
  error.clear();
}

HeadlessHost::~HeadlessHost() {
  if (isStarted) {
    output(kHostsDir + QStringLiteral("/run-host.sh"), {QStringLiteral("--stop"), stateDir});
  }
}

void HeadlessHostTest::bringUp(const QString& name, const QString& theme) {
  const QString missing =
      output(kHostsDir + QStringLiteral("/install-hosts.sh"), {QStringLiteral("--missing"), name})
          .trimmed();
  if (!missing.isEmpty()) {
    // GTEST_SKIP returns from bringUp, so no host or bus is made and the calling test skips.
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
  // The name "panel" must match the one TearDown disconnects; reset alone does not remove a named
  // connection.
  bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
      host->environment.value(HeadlessHost::busKey()), QStringLiteral("panel")));
  ASSERT_TRUE(bus->isConnected()) << bus->lastError().message().toStdString();
}

void HeadlessHostTest::TearDown() {
  if (program.state() != QProcess::NotRunning) {
    program.terminate();
    if (!program.waitForFinished(5000)) {
      program.kill();
      program.waitForFinished(5000);
    }
  }
  // The connection object goes before the named connection is removed, and the host is stopped
  // only after both.
  bus.reset();
  QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
  host.reset();
}

void HeadlessHostTest::startProgram() {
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
  // The autostart entry is named after Info.ini's Bundle/Identifier beside the executable, or
  // after "corvane" if there is none; it is the entry the end-to-end test expects "Open at Login"
  // to show as checked.
  const QString identifier =
      description.value(QStringLiteral("Bundle/Identifier"), QStringLiteral("corvane")).toString();
  QFile entry(config + QStringLiteral("/autostart/") + identifier + QStringLiteral(".desktop"));
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  entry.write("[Desktop Entry]\nType=Application\nName=Corvane\nExec=" + executable.toUtf8() +
              "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  entry.close();
  if (host->environment.value(QStringLiteral("HOST")) == QLatin1String("sway")) {
    // Its clients run as the session's user: the program must write its home.
    int exitCode = 0;
    // Gives home the owner of stateDir, so sway's session user can write it.
    output(QStringLiteral("chown"),
           {QStringLiteral("-R"), QStringLiteral("--reference=") + host->stateDir, home},
           &exitCode);
    ASSERT_EQ(exitCode, 0);
  }

  // The host's variables override the system ones, and HOME and the XDG folders override both.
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

void HeadlessHostTest::startAndAwaitRegistration() {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_TRUE(pollUntil([&] { return !registeredItems().isEmpty(); }, 15))
      << "the item never registered with the host's watcher";
  const QString entry = registeredItems().front();
  const auto slash = entry.indexOf(QLatin1Char('/'));
  // An entry is either a bare service or service plus path. For example,
  // ":1.42/StatusNotifierItem" gives the service ":1.42" and the item path "/StatusNotifierItem".
  // A leading slash leaves the service empty and the path unchanged.
  service = slash < 0 ? entry : entry.left(slash);
  if (slash > 0) {
    itemPath = entry.mid(slash);
  }
  menuPath = qdbus_cast<QDBusObjectPath>(itemProperty(QStringLiteral("Menu"))).path();
  ASSERT_FALSE(menuPath.isEmpty()) << "the item names no menu";
}

QStringList HeadlessHostTest::registeredItems() {
  return property(*bus, kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                  QStringLiteral("RegisteredStatusNotifierItems"))
      .toStringList();
}

QVariant HeadlessHostTest::itemProperty(const QString& name) {
  return property(*bus, service, itemPath, kItemInterface, name);
}

MenuLayoutItem HeadlessHostTest::layout() {
  QDBusMessage call = QDBusMessage::createMethodCall(service, menuPath, kMenuInterface,
                                                     QStringLiteral("GetLayout"));
  // Parent 0, depth -1 and no property names ask the menu for the whole tree with every property.
  call.setArguments({0, -1, QStringList()});
  const QDBusMessage reply = callAndWait(*bus, call);
  // A reply carries a revision and the layout; anything else, an error included, yields an empty
  // item.
  if (reply.arguments().size() != 2) {
    return {};
  }
  return qdbus_cast<MenuLayoutItem>(reply.arguments().at(1));
}

QString HeadlessHostTest::itemService() {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
  const QDBusMessage reply = callAndWait(*bus, call);
  const QStringList names =
      reply.arguments().isEmpty() ? QStringList() : reply.arguments().front().toStringList();
  for (const QString& name : names) {
    // The first matching name in the order ListNames returns is used; without one, the result is
    // empty.
    if (name.startsWith(QStringLiteral("org.kde.StatusNotifierItem-"))) {
      return name;
    }
  }
  return {};
}

QString HeadlessHostTest::onDisplay(const QString& tool, const QStringList& arguments) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), host->environment.value(QStringLiteral("DISPLAY")));
  process.setProcessEnvironment(environment);
  process.start(tool, arguments);
  // Unlike output, a tool still running after 10 s is not killed; whatever it printed by then is
  // returned.
  process.waitForFinished(10000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

QImage HeadlessHostTest::shot(const QString& name) {
  const QString file = folder.path() + QLatin1Char('/') + name + QStringLiteral(".png");
  // The old file goes first, so a failed shot can never be read back as a stale one.
  QFile::remove(file);
  int exitCode = 0;
  output(kHostsDir + QStringLiteral("/run-host.sh"),
         {QStringLiteral("--shot"), host->stateDir, file,
          host->environment.value(QStringLiteral("PANEL_GEOMETRY"))},
         &exitCode);
  // RGB32 drops alpha, so shots compare and read pixels the same way whatever format the script
  // saved.
  return exitCode == 0 ? QImage(file).convertToFormat(QImage::Format_RGB32) : QImage();
}

}  // namespace corvane::qt::testing

/*
 * Starts the test's own Xvfb and dbus-daemon as child processes, each of which reports where it
 * listens by printing one line on standard output, and builds the environment a program needs to
 * use them. TestWatcher plays the panel's watcher as a virtual object, while SignalRecorder and
 * announcedLabels collect what items emit. processEventsUntil and callAndWait keep the Qt event
 * loop turning while they wait, so an item served by this same thread can still answer. property
 * is built on callAndWait.
 */
#include "tests/support/DesktopBus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace corvane::qt::testing {

VirtualDisplay::VirtualDisplay() {
  // -displayfd 1 makes Xvfb choose a free display and write its number to standard output;
  // -nolisten tcp keeps it off the network.
  server.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
  if (!server.waitForStarted(5000)) {
    return;
  }
  // It prints the display's number once it accepts clients.
  while (!server.canReadLine() && server.waitForReadyRead(10000)) {
  }
  // If the server exits or stays silent for 10 s, the line read is empty and name stays empty,
  // which marks a display that did not start.
  const QString number = QString::fromUtf8(server.readLine()).trimmed();
  if (!number.isEmpty()) {
    name = QLatin1Char(':') + number;
  }
}

VirtualDisplay::~VirtualDisplay() {
  server.kill();
  server.waitForFinished(5000);
}

QProcessEnvironment privateSession(const QString& home, const QString& display,
                                   const QString& busAddress) {
  const QString runtime = home + QStringLiteral("/runtime");
  // The runtime folder is made owner-only (0700). An empty environment is the failure result that
  // callers check with isEmpty.
  if (!QDir().mkpath(runtime) ||
      !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
    return {};
  }
  // Starts from the test's own environment so PATH and the like carry over, then overrides the
  // variables that would point at the real desktop.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), display);
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  return environment;
}

PrivateBus::PrivateBus(Activation activation) {
  QStringList arguments{QStringLiteral("--session")};
  // With no activation, the bus gets a written configuration instead of --session. That
  // configuration has no service folders, so no installed service can be started on demand, and
  // its policy lets any client own any name and see any message.
  if (activation == Activation::none) {
    // The session bus's own rules without its service folders.
    const QString path = configuration.filePath(QStringLiteral("bus.conf"));
    QFile file(path);
    if (!configuration.isValid() || !file.open(QIODevice::WriteOnly)) {
      return;
    }
    file.write(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:tmpdir=/tmp</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n");
    file.close();
    arguments = {QStringLiteral("--config-file=") + path};
  }
  // --print-address=1 writes the listening address on standard output, where it is read below.
  arguments << QStringLiteral("--nofork") << QStringLiteral("--nopidfile")
            << QStringLiteral("--print-address=1");
  daemon.start(QStringLiteral("dbus-daemon"), arguments);
  if (!daemon.waitForStarted(5000)) {
    return;
  }
  // The daemon prints its address once it listens.
  while (!daemon.canReadLine() && daemon.waitForReadyRead(5000)) {
  }
  // Stays empty when the daemon did not start or printed nothing within 5 s; connect then yields
  // an unconnected QDBusConnection.
  busAddress = QString::fromUtf8(daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  daemon.kill();
  daemon.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect(const QString& name) const {
  return QDBusConnection::connectToBus(busAddress, name);
}

SignalRecorder::SignalRecorder(QDBusConnection bus, const QString& interface) {
  // An empty service, path and member match every signal on `interface` from any sender. record
  // must stay a slot for the SLOT string to resolve.
  bus.connect(QString(), QString(), interface, QString(), this, SLOT(record(QDBusMessage)));
}

QStringList SignalRecorder::names() const {
  QStringList result;
  for (const QDBusMessage& message : messages) {
    result.append(message.member());
  }
  return result;
}

void SignalRecorder::record(const QDBusMessage& message) {
  messages.push_back(message);
}

QStringList announcedLabels(const SignalRecorder& itemSignals) {
  QStringList labels;
  for (const QDBusMessage& message : itemSignals.messages) {
    if (message.member() == QLatin1String("XAyatanaNewLabel")) {
      // A signal with no arguments adds an empty label rather than being skipped.
      labels.append(message.arguments().value(0).toString());
    }
  }
  return labels;
}

TestWatcher::TestWatcher(QDBusConnection connection) : bus(std::move(connection)) {}

TestWatcher::~TestWatcher() {
  stop();
}

bool TestWatcher::start() {
  if (isRunning) {
    return true;
  }
  // The path is registered before the name is taken, and a failed registration skips taking the
  // name.
  isRunning = bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), this) &&
              bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  return isRunning;
}

void TestWatcher::stop() {
  if (!isRunning) {
    return;
  }
  bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
  isRunning = false;
}

// Only a one-argument RegisterStatusNotifierItem is answered, with an empty reply; anything else
// returns false and is reported as not handled.
bool TestWatcher::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.member() == QLatin1String("RegisterStatusNotifierItem") &&
      message.arguments().size() == 1) {
    registered.append(message.arguments().at(0).toString());
    connection.send(message.createReply());
    return true;
  }
  return false;
}

QString TestWatcher::introspect(const QString& /*path*/) const {
  return QStringLiteral(
      "<interface name=\"org.kde.StatusNotifierWatcher\"><method "
      "name=\"RegisterStatusNotifierItem\"><arg type=\"s\" "
      "direction=\"in\"/></method></interface>");
}

// The condition is checked before each wait, so one that already holds returns at once.
// WaitForMoreEvents sleeps until some event comes, and the deadline timer firing is such an event.
bool processEventsUntil(const std::function<bool()>& condition, double seconds) {
  // Only ends the wait: without it a loop with nothing to do would block for good.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(static_cast<int>(seconds * 1000));
  while (!condition()) {
    if (!deadline.isActive()) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

QDBusMessage callAndWait(const QDBusConnection& bus, const QDBusMessage& call) {
  // 5000 ms is the call's own timeout, so a silent peer gives a timeout error reply rather than no
  // reply.
  QDBusPendingCallWatcher watcher(bus.asyncCall(call, 5000));
  QEventLoop loop;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
  // A reply may already be in when the watcher is made; without this check, exec would wait for a
  // finished signal that has already passed.
  if (!watcher.isFinished()) {
    loop.exec();
  }
  return watcher.reply();
}

QVariant property(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& name) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << interface << name;
  const QDBusMessage reply = callAndWait(bus, call);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return {};
  }
  // Properties.Get wraps the value in a variant, so it is unwrapped here; an error reply or an
  // empty reply gives an invalid QVariant.
  return reply.arguments().at(0).value<QDBusVariant>().variant();
}

QStringList labelsOf(const MenuLayoutItem& root) {
  QStringList labels;
  for (const MenuLayoutItem& child : root.children) {
    // Items without a visible property count as visible. Only direct children are listed, not the
    // contents of submenus.
    if (!child.properties.value(QStringLiteral("visible"), true).toBool()) {
      continue;
    }
    labels.append(child.properties.value(QStringLiteral("type")).toString() ==
                          QLatin1String("separator")
                      ? QStringLiteral("--")
                      : child.properties.value(QStringLiteral("label")).toString());
  }
  return labels;
}

}  // namespace corvane::qt::testing

/*
 * Drives one end-to-end session through three start steps, each returning an empty string on
 * success or else a reason. startProgram dereferences the watcher, so startHost must succeed
 * before it, and it takes the display's name from startDisplay. The destructor stops the program
 * first, then the watcher and the named host connection; after that, the members take down the
 * display, the bus and the home.
 */
#include "tests/support/DesktopSession.h"

#include <QFile>
#include <QIODevice>

namespace corvane::qt::testing {

namespace {

// The name of the panel's connection.
const QString kHostName = QStringLiteral("host");

}  // namespace

DesktopSession::DesktopSession(PrivateBus::Activation activation) : privateBus(activation) {}

DesktopSession::~DesktopSession() {
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(5000);
  }
  hostWatcher.reset();
  hostConnection.reset();
  // A connection made by name stays with Qt until it is dropped by that name, so without this a
  // later session asking for "host" would not get a fresh connection.
  QDBusConnection::disconnectFromBus(kHostName);
}

std::string DesktopSession::startDisplay() {
  display = std::make_unique<VirtualDisplay>();
  if (display->name.isEmpty()) {
    return "Xvfb is not installed (tools/install-deps.sh installs it)";
  }
  return {};
}

std::string DesktopSession::startHost() {
  if (privateBus.address().isEmpty()) {
    return "dbus-daemon did not start";
  }
  hostConnection = std::make_unique<QDBusConnection>(privateBus.connect(kHostName));
  if (!hostConnection->isConnected()) {
    return "the panel's connection to the bus failed";
  }
  hostWatcher = std::make_unique<TestWatcher>(*hostConnection);
  if (!hostWatcher->start()) {
    return "the watcher did not take its name";
  }
  return {};
}

std::string DesktopSession::startProgram(const QString& executable, const QString& scriptName,
                                         std::string_view script,
                                         const std::function<void(QProcessEnvironment&)>& adjust) {
  const QString scriptPath = home.path() + QLatin1Char('/') + scriptName;
  QFile file(scriptPath);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(script.data(), static_cast<qint64>(script.size())) !=
          static_cast<qint64>(script.size())) {
    return "the script could not be written";
  }
  file.close();

  QProcessEnvironment environment =
      privateSession(home.path(), displayName(), privateBus.address());
  if (environment.isEmpty()) {
    return "the private session's runtime folder could not be made";
  }
  if (adjust) {
    adjust(environment);
  }
  process.setProcessEnvironment(environment);
  process.start(executable, {scriptPath});
  if (!process.waitForStarted(5000)) {
    return "the program did not start";
  }
  // Waits up to 15 s for any registration. The last one is taken, so a program that registers
  // twice is known by its newest name.
  if (!processEventsUntil([&] { return !hostWatcher->registered.isEmpty(); }, 15)) {
    return "the item never registered";
  }
  itemService = hostWatcher->registered.last();
  return {};
}

}  // namespace corvane::qt::testing

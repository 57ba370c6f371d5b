/*
 * Gives each running copy of the application a presence on a D-Bus bus, so copies can list each
 * other, ask each other to quit, and start new copies. The constructor connects under a connection
 * name of its own, registers a QuitListener at a fixed object path and queues for the well-known
 * name derived from the bundle identifier. runningApplications turns that name's queue into
 * BusRunningApplication objects, whose terminate sends "Quit" to the listener of the copy it
 * stands for. The listener answers at once and runs the quit callback later from the event loop.
 */
#include "platform/qt/housekeeping/QtWorkspace.h"

#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace corvane::qt {

namespace {

// The object path and interface where every copy's listener is registered and where terminate
// sends "Quit"; the introspection text below spells the same names.
const QString kObjectPath = QStringLiteral("/org/corvane/RunningCopy");
const QString kInterface = QStringLiteral("org.corvane.RunningCopy");
const QString kQuit = QStringLiteral("Quit");

// Answers other copies' quit requests. The request is answered at once and acted on from the
// event loop, so that the asking copy never waits on this one's shutdown.
class QuitListener final : public QDBusVirtualObject {
 public:
  explicit QuitListener(std::function<void()> onQuitRequest)
      : quitRequested(std::move(onQuitRequest)) {}

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returns false for any other interface or member, which leaves the message to the bus
    // library's default handling.
    if (message.interface() != kInterface || message.member() != kQuit) {
      return false;
    }
    // The reply goes out before the callback is queued, so the asking copy's call completes even
    // when this copy's quit then takes a while.
    connection.send(message.createReply());
    // Queued with the listener as its context object, so it runs after this handler returns, from
    // the event loop; Qt drops it if the listener is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (quitRequested) {
            quitRequested();
          }
        },
        Qt::QueuedConnection);
    return true;
  }

  [[nodiscard]] QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.corvane.RunningCopy\">"
        "<method name=\"Quit\"/></interface>");
  }

 private:
  std::function<void()> quitRequested;
};

class BusRunningApplication final : public appkit::RunningApplication {
 public:
  BusRunningApplication(QDBusConnection connection, QString busName, std::int64_t processId)
      : bus(std::move(connection)), uniqueName(std::move(busName)), pid(processId) {}

  [[nodiscard]] std::int64_t processIdentifier() const override { return pid; }

  // Sends without waiting for a reply, so true only means the message was handed to a connected
  // bus, not that the other copy quit.
  bool terminate() override {
    QDBusMessage request =
        QDBusMessage::createMethodCall(uniqueName, kObjectPath, kInterface, kQuit);
    request.setDelayedReply(false);
    return bus.isConnected() && bus.send(request);
  }

 private:
  QDBusConnection bus;
  QString uniqueName;
  std::int64_t pid;
};

// The characters a D-Bus name element may hold; an element's leading digit is handled separately
// by busNameForIdentifier.
bool isBusNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

struct QtWorkspace::State {
  // Starts out as an unconnected connection; the constructor replaces it.
  QDBusConnection bus{QString()};
  QString connectionName;
  QString ownName;
  std::string executableName;
  std::unique_ptr<QuitListener> listener;
};

// "com.example.App" stays as it is, "my app.x" becomes "my_app.x", "a..b" becomes "a._.b", "1x"
// becomes "unidentified._1x" and "" becomes "unidentified._".
std::string QtWorkspace::busNameForIdentifier(std::string_view bundleIdentifier) {
  std::vector<std::string> elements(1);
  for (const char c : bundleIdentifier) {
    if (c == '.') {
      elements.emplace_back();
    } else {
      elements.back() += isBusNameCharacter(c) ? c : '_';
    }
  }
  std::string name = elements.size() < 2 ? "unidentified" : "";
  for (std::string& element : elements) {
    if (element.empty() || (element.front() >= '0' && element.front() <= '9')) {
      element.insert(element.begin(), '_');
    }
    if (!name.empty()) {
      name += '.';
    }
    name += element;
  }
  return name;
}

QtWorkspace::QtWorkspace(const std::string& bundleIdentifier, std::string executableName,
                         std::function<void()> quitRequested, std::optional<std::string> busAddress)
    : state(std::make_unique<State>()) {
  // connectToBus with a name already in use returns that existing connection. The counter gives
  // each workspace in the process its own connection, so two workspaces never share registrations.
  static std::atomic<int> connections = 0;
  state->executableName = std::move(executableName);
  state->connectionName = QStringLiteral("corvane-workspace-%1").arg(++connections);
  state->bus = busAddress ? QDBusConnection::connectToBus(QString::fromStdString(*busAddress),
                                                          state->connectionName)
                          : QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                          state->connectionName);
  // Built even without a bus, so State always holds one. State owns it, and the bus is handed only
  // its address.
  state->listener = std::make_unique<QuitListener>(std::move(quitRequested));
  if (!state->bus.isConnected()) {
    return;
  }
  state->ownName = QString::fromStdString(busNameForIdentifier(bundleIdentifier));
  state->bus.registerVirtualObject(kObjectPath, state->listener.get());
  // Every copy queues for the one name; the queue is the list of running copies.
  state->bus.interface()->registerService(state->ownName, QDBusConnectionInterface::QueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
}

QtWorkspace::~QtWorkspace() {
  if (state->bus.isConnected()) {
    // Runs while the listener still exists: State, and with it the listener, is destroyed only
    // after this body.
    state->bus.unregisterObject(kObjectPath);
    state->bus.interface()->unregisterService(state->ownName);
  }
  QDBusConnection::disconnectFromBus(state->connectionName);
}

void QtWorkspace::openApplication(const std::string& bundlePath, bool,
                                  appkit::OpenApplicationCompletion completion) {
  const std::string program = bundlePath + "/" + state->executableName;
  std::optional<foundation::Error> error;
  // errno is read straight away, before any other call can change it.
  if (::access(program.c_str(), X_OK) != 0) {
    const int number = errno;
    error = foundation::Error{"NSPOSIXErrorDomain", number, std::strerror(number)};
  } else if (!QProcess::startDetached(QString::fromStdString(program), {},
                                      QString::fromStdString(bundlePath))) {
    // startDetached reports no reason, so ENOEXEC stands for every failure to start.
    error = foundation::Error{"NSPOSIXErrorDomain", ENOEXEC, std::strerror(ENOEXEC)};
  }
  // Deferred even when the check failed at once, so the completion never runs inside
  // openApplication. The error is captured by value.
  QTimer::singleShot(0, [completion = std::move(completion), error] {
    if (completion) {
      completion(error);
    }
  });
}

std::vector<std::shared_ptr<appkit::RunningApplication>> QtWorkspace::runningApplications(
    std::string_view bundleIdentifier) {
  std::vector<std::shared_ptr<appkit::RunningApplication>> result;
  if (!state->bus.isConnected()) {
    return result;
  }
  QDBusConnectionInterface* daemon = state->bus.interface();
  const QDBusMessage listCall = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListQueuedOwners"));
  QDBusMessage call = listCall;
  call << QString::fromStdString(busNameForIdentifier(bundleIdentifier));
  // ListQueuedOwners answers the unique names of the primary owner and then the queue. For a name
  // that nobody holds, the call fails and the result stays empty.
  const QDBusReply<QStringList> owners = state->bus.call(call);
  if (!owners.isValid()) {
    return result;
  }
  for (const QString& owner : owners.value()) {
    // An owner whose process id the bus daemon can't give is left out.
    const QDBusReply<uint> pid = daemon->servicePid(owner);
    if (pid.isValid()) {
      result.push_back(std::make_shared<BusRunningApplication>(state->bus, owner, pid.value()));
    }
  }
  return result;
}

std::shared_ptr<appkit::RunningApplication> QtWorkspace::currentApplication() {
  // baseService is this connection's unique name, so terminate on the result sends "Quit" to this
  // copy's own listener.
  return std::make_shared<BusRunningApplication>(state->bus, state->bus.baseService(),
                                                 static_cast<std::int64_t>(::getpid()));
}

}  // namespace corvane::qt

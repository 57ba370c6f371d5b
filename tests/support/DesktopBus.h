#pragma once

// A private session bus for the shell's tests, and the desktop host's side of it: a
// StatusNotifierWatcher of the test's own, a recorder of the signals items send, and calls that
// wait for their reply while the item, in this same thread, answers them.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/DBusTypes.h"

namespace corvane::qt::testing {

// dbus-daemon on a private address, stopped with the object.
class PrivateBus {
 public:
  // Whether the bus starts the services installed on this machine when a name they own is
  // called, as a desktop session's bus does, or only ever has the names its clients take.
  enum class Activation : std::uint8_t { installedServices, none };

  explicit PrivateBus(Activation activation = Activation::installedServices);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  [[nodiscard]] const QString& address() const { return busAddress; }
  // A new connection of its own name; empty (not connected) when the bus did not start.
  [[nodiscard]] QDBusConnection connect(const QString& name) const;

 private:
  QTemporaryDir configuration;
  QProcess daemon;
  QString busAddress;
};

// An X server on a display number it picks itself, stopped with the object; `name` (":N") is
// empty when it did not start.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  QString name;

 private:
  QProcess server;
};

// The environment of a program shown on `display` and talking on the bus at `busAddress`, with
// a home of its own at `home`: its configuration, data and a private runtime folder (made here)
// all inside it. Empty when the runtime folder can't be made.
[[nodiscard]] QProcessEnvironment privateSession(const QString& home, const QString& display,
                                                 const QString& busAddress);

// Records the signals sent on one interface to a connection.
class SignalRecorder final : public QObject {
  Q_OBJECT

 public:
  SignalRecorder(QDBusConnection bus, const QString& interface);

  std::vector<QDBusMessage> messages;
  // Names of the recorded signals, in order.
  [[nodiscard]] QStringList names() const;
  void clear() { messages.clear(); }

 public slots:
  void record(const QDBusMessage& message);
};

// The labels a status item announced with XAyatanaNewLabel among the signals `itemSignals`
// recorded, in order.
[[nodiscard]] QStringList announcedLabels(const SignalRecorder& itemSignals);

// Owns org.kde.StatusNotifierWatcher on the bus while it runs, and records registrations.
class TestWatcher final : public QDBusVirtualObject {
 public:
  explicit TestWatcher(QDBusConnection connection);
  ~TestWatcher() override;

  // Takes the well-known name (again); false when that failed.
  bool start();
  void stop();

  // The service names items registered, in order.
  QStringList registered;

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
  [[nodiscard]] QString introspect(const QString& path) const override;

 private:
  QDBusConnection bus;
  bool isRunning = false;
};

// Runs the event loop until `condition` holds or `seconds` have passed; returns the condition.
// What it waits for comes from the bus, so there is no time to skip.
bool processEventsUntil(const std::function<bool()>& condition, double seconds = 5);

// Calls and waits for the reply, running the event loop so that an answer from this thread
// can come.
QDBusMessage callAndWait(const QDBusConnection& bus, const QDBusMessage& call);

// Reads one property of `interface` at `service` `path`.
QVariant property(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& name);

// The labels of an exported menu's top level as a host shows them: hidden items left out,
// separators as "--".
[[nodiscard]] QStringList labelsOf(const MenuLayoutItem& root);

}  // namespace corvane::qt::testing

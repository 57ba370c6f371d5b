#pragma once

// The real desktop panels that can start headless on this machine
// (tools/desktop-hosts/run-host.sh), and corvane-simulated on one of them, for the host tests.
// Everything is read over the panel's private bus, as the panel reads it; a host whose packages
// are missing is skipped with their names.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDBusConnection>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <memory>

#include "platform/qt/DBusTypes.h"

namespace corvane::qt::testing {

// The folder of run-host.sh and install-hosts.sh.
extern const QString kHostsDir;

// For what no message announces (files, properties read on demand): looks again every tenth of a
// second.
bool pollUntil(const std::function<bool()>& condition, double seconds);

// Runs a tool to its end; its standard output, empty when it failed.
QString output(const QString& program, const QStringList& arguments, int* exitCode = nullptr,
               QString* errors = nullptr);

// The icon at `size` pixels, from the item's IconPixmap; a null image when it has none that size.
QImage iconOf(const IconPixmapList& pixmaps, int size);

// One headless panel, stopped with the object.
class HeadlessHost {
 public:
  HeadlessHost(const QString& name, const QString& folder, const QString& theme);
  ~HeadlessHost();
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
  void bringUp(const QString& name, const QString& theme = QStringLiteral("light"));
  void TearDown() override;

  // Starts corvane-simulated on the host with `scriptText`, and with "Open at Login" already on:
  // the autostart entry the program itself writes is there before it starts.
  void startProgram();
  // Starts the program and waits until the host's own watcher lists its item.
  void startAndAwaitRegistration();

  // The items registered with the host's own watcher, as "service/path" or "service".
  QStringList registeredItems();
  QVariant itemProperty(const QString& name);
  // The whole menu, as a host reads it at registration: no "opened" event, no AboutToShow.
  MenuLayoutItem layout();
  // The item's own service, found on the bus whether or not a watcher lists it.
  QString itemService();

  // Runs an X client of the host's display; its standard output.
  QString onDisplay(const QString& tool, const QStringList& arguments);
  // A shot of the panel's strip, or an empty image.
  QImage shot(const QString& name);

  QTemporaryDir folder;
  std::unique_ptr<HeadlessHost> host;
  std::unique_ptr<QDBusConnection> bus;
  QProcess program;
  QString service;
  QString itemPath = QStringLiteral("/StatusNotifierItem");
  QString menuPath;
  QByteArray scriptText;
};

}  // namespace corvane::qt::testing

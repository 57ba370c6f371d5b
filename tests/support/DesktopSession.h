#pragma once

// A program as a desktop session runs it, for the end-to-end tests: an X server of its own
// (Xvfb), a private session bus on which the test plays the panel (a connection of its own with
// a StatusNotifierWatcher), and a home folder of its own. Everything stops with the object, the
// program first.

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/DesktopBus.h"

namespace corvane::qt::testing {

class DesktopSession {
 public:
  // `activation`: whether the bus starts the machine's own services when a name they own is
  // called, as a desktop's does.
  explicit DesktopSession(
      PrivateBus::Activation activation = PrivateBus::Activation::installedServices);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Starts the X server; empty when it runs, else why the session can't run on this machine, for
  // the test to skip.
  [[nodiscard]] std::string startDisplay();
  // Connects the panel's side to the bus and starts its watcher; empty when both stand, else
  // what did not.
  [[nodiscard]] std::string startHost();

  // Writes `script` into the home as `scriptName`, starts `executable` with its path as the only
  // argument in the private session's environment (changed by `adjust`, when given), and waits
  // until its item registers with the watcher; empty when it did, else what went wrong. The
  // program's channel mode is left as the caller set it.
  [[nodiscard]] std::string startProgram(
      const QString& executable, const QString& scriptName, std::string_view script,
      const std::function<void(QProcessEnvironment&)>& adjust = {});

  // ":N"; empty before startDisplay succeeded.
  [[nodiscard]] QString displayName() const { return display ? display->name : QString(); }
  [[nodiscard]] const PrivateBus& bus() const { return privateBus; }
  // The panel's connection; only once startHost succeeded.
  [[nodiscard]] QDBusConnection& host() { return *hostConnection; }
  [[nodiscard]] TestWatcher& watcher() { return *hostWatcher; }
  [[nodiscard]] QString homePath() const { return home.path(); }
  [[nodiscard]] QProcess& program() { return process; }
  // The bus name under which the program's item registered last.
  [[nodiscard]] const QString& service() const { return itemService; }

 private:
  QTemporaryDir home;
  PrivateBus privateBus;
  std::unique_ptr<VirtualDisplay> display;
  std::unique_ptr<QDBusConnection> hostConnection;
  std::unique_ptr<TestWatcher> hostWatcher;
  QProcess process;
  QString itemService;
};

}  // namespace corvane::qt::testing

#pragma once

// The status item and its exported menu as the program lays them out, registered on one
// connection for a host on another to call: the menu holds the panel, a separator, the caller's
// own items and Quit.

#include <QDBusConnection>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/AppKit.h"
#include "platform/SwiftUI.h"
#include "platform/qt/DBusMenuExporter.h"
#include "platform/qt/QtHostingViews.h"
#include "platform/qt/QtMenu.h"
#include "platform/qt/StatusNotifierItem.h"

namespace corvane::qt::testing {

struct ExportedMenuSetup {
  // What the panel item hosts; not null.
  std::shared_ptr<const swiftui::View> panel;
  // The menu's delegate, set before any item is added; none when null.
  appkit::MenuDelegate* delegate = nullptr;
  // Between the separator and Quit.
  std::vector<std::shared_ptr<QtMenuItem>> itemsBeforeQuit;
  StatusNotifierItem::Callbacks itemCallbacks;
  // The time that refills the clients' read budgets.
  DBusMenuExporter::Clock readClock = std::chrono::steady_clock::now;
};

class ExportedMenu {
 public:
  // Registers the item at kItemPath and the menu at kMenuPath on `connection`; `application`
  // must outlive the object.
  ExportedMenu(QDBusConnection connection, appkit::Application& application,
               ExportedMenuSetup setup);
  // Unregisters both paths.
  ~ExportedMenu();
  ExportedMenu(const ExportedMenu&) = delete;
  ExportedMenu& operator=(const ExportedMenu&) = delete;

  // Whether both objects took their paths.
  [[nodiscard]] bool isRegistered() const { return isItemRegistered && isMenuRegistered; }

  [[nodiscard]] StatusNotifierItem& item() { return *statusItem; }
  [[nodiscard]] DBusMenuExporter& exporter() { return *menuExporter; }
  [[nodiscard]] const std::shared_ptr<QtMenu>& menu() const { return statusMenu; }
  [[nodiscard]] const std::shared_ptr<QtHostingView>& panelView() const { return hostedPanel; }

 private:
  QDBusConnection bus;
  std::unique_ptr<StatusNotifierItem> statusItem;
  std::unique_ptr<DBusMenuExporter> menuExporter;
  std::shared_ptr<QtHostingView> hostedPanel;
  std::shared_ptr<QtMenu> statusMenu;
  bool isItemRegistered = false;
  bool isMenuRegistered = false;
};

}  // namespace corvane::qt::testing

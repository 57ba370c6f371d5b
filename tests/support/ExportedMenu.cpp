/*
 * Builds the program's status item and menu on one connection. The item and the exporter are
 * registered as virtual objects, and the exporter is given a QtMenu made of the panel item, a
 * separator, the caller's items and Quit.
 */
#include "tests/support/ExportedMenu.h"

#include <QString>

#include <utility>

#include "platform/qt/DBusCalls.h"

namespace corvane::qt::testing {

ExportedMenu::ExportedMenu(QDBusConnection connection, appkit::Application& application,
                           ExportedMenuSetup setup)
    : bus(std::move(connection)),
      statusItem(std::make_unique<StatusNotifierItem>(bus, QStringLiteral("corvane"), false,
                                                      std::move(setup.itemCallbacks))),
      menuExporter(std::make_unique<DBusMenuExporter>(bus, std::move(setup.readClock))),
      hostedPanel(std::make_shared<QtHostingView>(std::move(setup.panel))),
      statusMenu(std::make_shared<QtMenu>(application, [](bool) {})) {
  isItemRegistered = bus.registerVirtualObject(QString::fromLatin1(kItemPath), statusItem.get());
  isMenuRegistered = bus.registerVirtualObject(QString::fromLatin1(kMenuPath), menuExporter.get());

  if (setup.delegate != nullptr) {
    statusMenu->setDelegate(setup.delegate);
  }
  auto panelItem = std::make_shared<QtMenuItem>("", "", "", false);
  panelItem->setView(hostedPanel);
  statusMenu->addItem(panelItem);
  statusMenu->addItem(std::make_shared<QtMenuItem>("", "", "", true));
  for (auto& item : setup.itemsBeforeQuit) {
    statusMenu->addItem(std::move(item));
  }
  statusMenu->addItem(std::make_shared<QtMenuItem>("Quit Corvane", "terminate:", "q", false));
  menuExporter->setMenu(statusMenu);
}

// The paths are unregistered first, so no call reaches an object being destroyed. The explicit
// resets matter because statusMenu, declared last, would otherwise be destroyed before both
// objects.
ExportedMenu::~ExportedMenu() {
  bus.unregisterObject(QString::fromLatin1(kItemPath));
  bus.unregisterObject(QString::fromLatin1(kMenuPath));
  // Neither may outlive the menu it serves.
  menuExporter.reset();
  statusItem.reset();
}

}  // namespace corvane::qt::testing

#pragma once

// The status item and its exported menu on a private session bus, called by a host on a
// connection of its own; the menu holds the panel, a separator and Quit.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "platform/qt/DBusMenuExporter.h"
#include "platform/qt/DBusTypes.h"
#include "platform/qt/QtHostingViews.h"
#include "platform/qt/QtMenu.h"
#include "platform/qt/StatusNotifierItem.h"
#include "tests/platform/qt/PanelOnModel.h"
#include "tests/support/DesktopBus.h"
#include "tests/support/ExportedMenu.h"
#include "tests/support/FakeAppKit.h"

namespace corvane::qt::bustests {

using testing::callAndWait;
using testing::processEventsUntil;

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kCatchPath = QStringLiteral("/Catch");

class CountingDelegate final : public appkit::MenuDelegate {
 public:
  void menuNeedsUpdate(appkit::Menu& /*menu*/) override { ++needsUpdate; }
  void menuWillOpen(appkit::Menu& /*menu*/) override { ++willOpen; }
  void menuDidClose(appkit::Menu& /*menu*/) override { ++didClose; }
  int needsUpdate = 0;
  int willOpen = 0;
  int didClose = 0;
};

// Keeps the calls sent to it as they came off the bus, signature and all, and answers none.
class MessageCatcher final : public QDBusVirtualObject {
 public:
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& /*connection*/) override {
    messages.push_back(message);
    return true;
  }
  [[nodiscard]] QString introspect(const QString& /*path*/) const override { return {}; }
  std::vector<QDBusMessage> messages;
};

// Ends this turn of the event loop: what was posted during it runs.
inline void nextTurn() {
  QCoreApplication::processEvents();
}

class ItemAndMenuOnBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    static int round = 0;
    ++round;
    hostName = QStringLiteral("item-host-%1").arg(round);
    appName = QStringLiteral("item-app-%1").arg(round);
    host = std::make_unique<QDBusConnection>(bus.connect(hostName));
    app = std::make_unique<QDBusConnection>(bus.connect(appName));
    ASSERT_TRUE(host->isConnected());
    ASSERT_TRUE(app->isConnected());
    service = app->baseService();

    exported = std::make_unique<testing::ExportedMenu>(
        *app, application,
        testing::ExportedMenuSetup{
            .panel = programPanel.makePanel(),
            .delegate = &delegate,
            .itemsBeforeQuit = {},
            .itemCallbacks = {[] { return IconPixmapList{}; },
                              [this](int x, int y) { activations.emplace_back(x, y); },
                              {}},
            .readClock = [this] { return now; }});
    ASSERT_TRUE(exported->isRegistered());
    ASSERT_TRUE(app->registerVirtualObject(kCatchPath, &catcher));
    item = &exported->item();
    exporter = &exported->exporter();
    menu = exported->menu();
    panelView = exported->panelView();
  }

  void TearDown() override {
    app->unregisterObject(kCatchPath);
    item = nullptr;
    exporter = nullptr;
    exported.reset();
    host.reset();
    app.reset();
    QDBusConnection::disconnectFromBus(hostName);
    QDBusConnection::disconnectFromBus(appName);
  }

  QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                    const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return callAndWait(*host, message);
  }

  // `count` copies of a call as they come off the bus, unanswered.
  std::vector<QDBusMessage> caught(const QString& interface, const QString& method,
                                   const QVariantList& arguments, std::size_t count) {
    catcher.messages.clear();
    QDBusMessage message = QDBusMessage::createMethodCall(service, kCatchPath, interface, method);
    message.setArguments(arguments);
    for (std::size_t index = 0; index < count; ++index) {
      host->send(message);
    }
    EXPECT_TRUE(processEventsUntil([&] { return catcher.messages.size() == count; }));
    return std::move(catcher.messages);
  }

  testing::PrivateBus bus;
  QString hostName;
  QString appName;
  QString service;
  std::unique_ptr<QDBusConnection> host;
  std::unique_ptr<QDBusConnection> app;
  // The item, the menu and the panel, registered on `app`.
  std::unique_ptr<testing::ExportedMenu> exported;
  StatusNotifierItem* item = nullptr;
  DBusMenuExporter* exporter = nullptr;
  // The exporter's clock, which moves only when a test moves it.
  std::chrono::steady_clock::time_point now;
  MessageCatcher catcher;
  std::vector<std::pair<int, int>> activations;

  corvane::testing::FakeApplication application;
  PanelOnModel programPanel;
  std::shared_ptr<QtHostingView> panelView;
  std::shared_ptr<QtMenu> menu;
  CountingDelegate delegate;
};

}  // namespace corvane::qt::bustests

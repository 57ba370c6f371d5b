/*
 * A shared fixture for the bus tests. Each test gets a private dbus-daemon with two fresh named
 * connections. One plays the panel side, holding the watcher and the recorders for item and menu
 * signals; the other is the application's, and a QtAppKit is built on it. A test calls makeItem
 * first. It waits for the watcher to see a registration and stores that service name, which the
 * property, layout and event helpers all address. attachMenu builds the program's menu with a
 * recording delegate and target, so tests can inspect the order of callbacks and the actions
 * performed.
 */
#pragma once

// The status item on a private session bus, with a panel's watcher and a host reading it on a
// connection of their own; the menu is the one the program builds.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/DBusTypes.h"
#include "platform/qt/QtAppKit.h"
#include "platform/qt/QtHostingViews.h"
#include "platform/qt/QtMenu.h"
#include "tests/platform/qt/PanelOnModel.h"
#include "tests/support/DesktopBus.h"
#include "tests/support/FakeAppKit.h"

namespace corvane::qt::bustests {

using testing::callAndWait;
using testing::labelsOf;
using testing::processEventsUntil;

// Used both to read the item's properties and to filter the signals that the two recorders keep.
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

class RecordingMenuDelegate final : public appkit::MenuDelegate {
 public:
  // Each callback appends its name to calls, so tests can check order, for example needsUpdate
  // before willOpen. The optional hooks let a test act in the middle of the callback.
  void menuNeedsUpdate(appkit::Menu& /*menu*/) override {
    calls.emplace_back("needsUpdate");
    if (onNeedsUpdate) {
      onNeedsUpdate();
    }
  }
  void menuWillOpen(appkit::Menu& menu) override {
    calls.emplace_back("willOpen");
    // Records, for each opening, whether the menu showed its items' views at that moment.
    viewsShownAtOpenings.push_back(menu.isShowingItemViews());
    if (onWillOpen) {
      onWillOpen();
    }
  }
  void menuDidClose(appkit::Menu& /*menu*/) override { calls.emplace_back("didClose"); }

  std::vector<std::string> calls;
  // What the menu said of each opening: whether it shows the items' views.
  std::vector<bool> viewsShownAtOpenings;
  std::function<void()> onNeedsUpdate;
  std::function<void()> onWillOpen;
};

class RecordingTarget final : public appkit::ActionTarget {
 public:
  // Only the action string is kept; the sender item is ignored.
  void performAction(std::string_view action, appkit::MenuItem& /*sender*/) override {
    actions.emplace_back(action);
  }
  std::vector<std::string> actions;
};

class StatusItemOnBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here stops SetUp, and gtest then skips the test body.
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    // The counter grows across tests, so each test connects under names that no earlier test used.
    static int round = 0;
    ++round;
    hostName = QStringLiteral("host-%1").arg(round);
    appName = QStringLiteral("app-%1").arg(round);
    host = std::make_unique<QDBusConnection>(bus.connect(hostName));
    app = std::make_unique<QDBusConnection>(bus.connect(appName));
    ASSERT_TRUE(host->isConnected());
    watcher = std::make_unique<testing::TestWatcher>(*host);
    ASSERT_TRUE(watcher->start());
    itemSignals = std::make_unique<testing::SignalRecorder>(*host, kItemInterface);
    menuSignals = std::make_unique<testing::SignalRecorder>(*host, kMenuInterface);

    // The kit talks on the application's connection and keeps its icons under the temporary
    // folder, which is removed with the fixture.
    config.bus = *app;
    config.iconFolderParent = folder.path();
    config.isTrayIconAllowedForTesting = false;
    // Every change in tracking is appended, so tests can check the whole sequence, for example
    // true then false.
    config.setTracking = [this](bool isTracking) { tracking.push_back(isTracking); };
    appKit = std::make_unique<QtAppKit>(config);
  }

  // Makes the application's kit anew with `change` made to its configuration.
  void remakeAppKit(const std::function<void(QtAppKitConfig&)>& change) {
    // The change is applied to the stored config, so a later remake keeps earlier changes too.
    change(config);
    // The new kit is built before the old one is released by the unique_ptr assignment.
    appKit = std::make_unique<QtAppKit>(config);
  }

  void TearDown() override {
    // The item and the kit are released first, while the connections they use still exist. After
    // that, disconnectFromBus drops Qt's named connections.
    item.reset();
    appKit.reset();
    itemSignals.reset();
    menuSignals.reset();
    watcher.reset();
    host.reset();
    app.reset();
    QDBusConnection::disconnectFromBus(hostName);
    QDBusConnection::disconnectFromBus(appName);
  }

  // Makes the item and waits for it to register.
  void makeItem() {
    // Waits until the watcher has recorded a registration, then takes the last registered name as
    // the service. A failed ASSERT here returns only from makeItem.
    item = appKit->statusItem(appkit::kVariableStatusItemLength);
    ASSERT_TRUE(processEventsUntil([&] { return !watcher->registered.isEmpty(); }));
    service = watcher->registered.last();
  }

  QVariant itemProperty(const QString& name) {
    return testing::property(*host, service, QStringLiteral("/StatusNotifierItem"), kItemInterface,
                             name);
  }

  // The file the item names as its icon now.
  QString iconFile() {
    // Joins IconThemePath, a slash, IconName and ".png" into the path of the icon file the item
    // currently names.
    return itemProperty(QStringLiteral("IconThemePath")).toString() + QLatin1Char('/') +
           itemProperty(QStringLiteral("IconName")).toString() + QStringLiteral(".png");
  }

  IconPixmapList iconPixmaps() {
    return qdbus_cast<IconPixmapList>(itemProperty(QStringLiteral("IconPixmap")));
  }

  // Waits for `count` signals of the item's interface.
  bool awaitItemSignals(std::size_t count) {
    // The count includes every signal recorded since SetUp, so a test must add the signals that
    // arrived earlier.
    return processEventsUntil([&] { return itemSignals->messages.size() >= count; });
  }

  QDBusMessage menuCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"), kMenuInterface, method);
    call.setArguments(arguments);
    return callAndWait(*host, call);
  }

  MenuLayoutItem layout() {
    // Parent 0, depth -1 and an empty property list ask for the whole tree with all properties.
    // The reply carries a revision and then the layout, which is why it needs two arguments and
    // reads the second.
    const QDBusMessage reply = menuCall(QStringLiteral("GetLayout"), {0, -1, QStringList()});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // A malformed reply has already been reported by the EXPECT above; an empty layout is returned
    // so the caller can go on.
    if (reply.arguments().size() != 2) {
      return {};
    }
    return qdbus_cast<MenuLayoutItem>(reply.arguments().at(1));
  }

  void sendEvent(int id, const QString& eventId) {
    // The event carries an empty string wrapped in a variant as its data, and 0 as its timestamp.
    const QDBusMessage reply = menuCall(
        QStringLiteral("Event"), {id, eventId, QVariant::fromValue(QDBusVariant(QString())), 0U});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }

  // The status menu the program builds: the panel, a separator, three commands.
  void attachMenu() {
    // The menu's tracking callback appends to the same vector as the kit's, so both sources show
    // up in one sequence.
    panelView = std::make_shared<QtHostingView>(programPanel.makePanel());
    menu = std::make_shared<QtMenu>(application,
                                    [this](bool isTracking) { tracking.push_back(isTracking); });
    menu->setDelegate(&delegate);
    // The panel row has an empty title, action and key, and shows the hosted view in its place.
    auto panelItem = appKit->makeMenuItem("", "", "");
    panelItem->setView(panelView);
    menu->addItem(panelItem);
    menu->addItem(appKit->separatorItem());
    openAtLogin = appKit->makeMenuItem("Open at Login", "toggleOpenAtLogin", "");
    openAtLogin->setTarget(&target);
    menu->addItem(openAtLogin);
    auto updates = appKit->makeMenuItem("Check for Updates\u2026", "checkForUpdates", "");
    updates->setTarget(&target);
    menu->addItem(updates);
    menu->addItem(appKit->separatorItem());
    // The quit item has no target set, unlike the two commands above it.
    menu->addItem(appKit->makeMenuItem("Quit Corvane", "terminate:", "q"));
    item->setMenu(menu);
  }

  // What the exported menu shows for the panel's rows now.
  QStringList expectedRows() const { return programPanel.rowTexts(); }

  static MenuLayoutItem childLabelled(const MenuLayoutItem& root, const QString& label) {
    for (const MenuLayoutItem& child : root.children) {
      // Returns the first direct child with that label. If none has it, the test gets a non-fatal
      // failure and an empty item.
      if (child.properties.value(QStringLiteral("label")).toString() == label) {
        return child;
      }
    }
    ADD_FAILURE() << "no item " << label.toStdString();
    return {};
  }

  // bus is declared first, so it is built before the connections and the kit and destroyed after
  // them.
  testing::PrivateBus bus;
  QString hostName;
  QString appName;
  std::unique_ptr<QDBusConnection> host;
  std::unique_ptr<QDBusConnection> app;
  std::unique_ptr<testing::TestWatcher> watcher;
  std::unique_ptr<testing::SignalRecorder> itemSignals;
  std::unique_ptr<testing::SignalRecorder> menuSignals;
  QTemporaryDir folder;
  std::vector<bool> tracking;
  QtAppKitConfig config;
  std::unique_ptr<QtAppKit> appKit;
  std::shared_ptr<appkit::StatusItem> item;
  QString service;

  corvane::testing::FakeApplication application;
  PanelOnModel programPanel;
  // Tests that write it include src/PowerPanel.h.
  PowerModel& model = programPanel.model();
  std::shared_ptr<QtHostingView> panelView;
  std::shared_ptr<QtMenu> menu;
  std::shared_ptr<appkit::MenuItem> openAtLogin;
  RecordingMenuDelegate delegate;
  RecordingTarget target;
};

}  // namespace corvane::qt::bustests

// Lets gtest print QString values as quoted text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

// Prints a QStringList as one bracketed, comma-separated line.
inline void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '[' << texts.join(QStringLiteral(", ")).toStdString() << ']';
}

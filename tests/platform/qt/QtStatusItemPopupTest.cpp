// A click on the status item: the popup menu beside the panel.

#include <gtest/gtest.h>

#include <QCursor>
#include <QMenu>
#include <QPoint>

#include "tests/platform/qt/StatusItemOnBusTest.h"

namespace corvane::qt::bustests {
namespace {

// Activate with the point (0, 24) is answered and shows a Qt popup: the delegate sees one update
// then one opening, that opening found the panel's view shown, and tracking records true.
TEST_F(StatusItemOnBusTest, ActivatePopsUpTheMenuWithThePanel) {
  makeItem();
  attachMenu();
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                     kItemInterface, QStringLiteral("Activate"));
  call << 0 << 24;
  EXPECT_EQ(callAndWait(*host, call).type(), QDBusMessage::ReplyMessage);
  QMenu* popup = menu->popupForTesting();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(processEventsUntil([&] { return popup->isVisible(); }));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen"}));
  EXPECT_EQ(delegate.viewsShownAtOpenings, std::vector<bool>{true});
  EXPECT_EQ(tracking, std::vector<bool>{true});
  // While the popup shows, the panel's widget is a child of the popup itself.
  EXPECT_EQ(panelView->widget()->parentWidget(), popup);
  // Hiding the popup is what closes the menu: didClose follows at once, the item views stop
  // showing, and tracking gains a false after its true.
  popup->hide();
  EXPECT_EQ(delegate.calls.back(), "didClose");
  EXPECT_FALSE(menu->isShowingItemViews());
  EXPECT_EQ(tracking, (std::vector<bool>{true, false}));
}

TEST_F(StatusItemOnBusTest, ActivateOpensThePopupBesideThePanelNotOverTheItem) {
  makeItem();
  attachMenu();
  // The pointer on an item of a panel along the screen's top, which publishes no strut here.
  const QPoint pointer(200, 10);
  // The pointer sits at (200, 10) and the popup is expected at (200, 24), so its top lies below
  // the pointer and its area leaves out the clicked point.
  QCursor::setPos(pointer);
  ASSERT_EQ(QCursor::pos(), pointer);
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                     kItemInterface, QStringLiteral("Activate"));
  call << 0 << 24;
  EXPECT_EQ(callAndWait(*host, call).type(), QDBusMessage::ReplyMessage);
  QMenu* popup = menu->popupForTesting();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(processEventsUntil([&] { return popup->isVisible(); }));
  EXPECT_EQ(popup->pos(), QPoint(200, 24));
  EXPECT_FALSE(popup->geometry().contains(pointer));
  popup->hide();
}

// Some hosts send the click in screen pixels, others a point inside the item or their own window.
TEST_F(StatusItemOnBusTest, ActivateTakesTheHostsPointWhereItIsWhereTheClickWas) {
  makeItem();
  attachMenu();
  QCursor::setPos(QPoint(200, 10));
  struct Case {
    const char* name;
    int x;
    int y;
    QPoint expected;
  };
  // Traced from the cases: (206, 12) lies near the pointer at (200, 10) and keeps its x, giving
  // (206, 24). (0, 24) and (9, 17) are points inside the item or icon, so they take the pointer's
  // x instead, giving (200, 24). The top is 24 in every case.
  const Case cases[] = {
      {"screen pixels near the pointer", 206, 12, {206, 24}},
      {"a point inside the item", 0, 24, {200, 24}},
      {"a point inside the icon", 9, 17, {200, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/StatusNotifierItem"), kItemInterface, QStringLiteral("Activate"));
    call << c.x << c.y;
    EXPECT_EQ(callAndWait(*host, call).type(), QDBusMessage::ReplyMessage);
    QMenu* popup = menu->popupForTesting();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return popup->isVisible(); }));
    EXPECT_EQ(popup->pos(), c.expected);
    // Each case hides its popup, so the next Activate finds the menu closed.
    popup->hide();
  }
}

TEST_F(StatusItemOnBusTest, AFloodOfActivateCallsOpensOnePopup) {
  makeItem();
  attachMenu();
  QCursor::setPos(QPoint(200, 10));
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                     kItemInterface, QStringLiteral("Activate"));
  call << 0 << 24;
  // Two hundred calls go out without waiting for replies. The waited call after them travels on
  // the same connection, so its reply comes once the item has handled them all.
  for (int click = 0; click < 200; ++click) {
    host->call(call, QDBus::NoBlock);
  }
  EXPECT_EQ(callAndWait(*host, call).type(), QDBusMessage::ReplyMessage);
  QMenu* popup = menu->popupForTesting();
  ASSERT_NE(popup, nullptr);
  // The popup is checked straight after the last reply, without pumping events. All 201 calls
  // bring only one opening and one tracking entry.
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen"}));
  EXPECT_EQ(tracking, std::vector<bool>{true});
  popup->hide();
}

// A Wayland client cannot place a window beside the panel: there the hosts open the exported menu.
TEST_F(StatusItemOnBusTest, ActivateWhereNoPopupCanBePlacedOpensNothing) {
  // With canPlacePopups false, Activate is still answered, but no popup exists, the delegate hears
  // nothing and tracking stays empty.
  remakeAppKit([](QtAppKitConfig& changed) { changed.canPlacePopups = false; });
  makeItem();
  attachMenu();
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                     kItemInterface, QStringLiteral("Activate"));
  call << 9 << 17;
  EXPECT_EQ(callAndWait(*host, call).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(menu->popupForTesting(), nullptr);
  EXPECT_TRUE(delegate.calls.empty());
  EXPECT_TRUE(tracking.empty());
  // The exported menu still opens.
  EXPECT_FALSE(layout().children.isEmpty());
}

TEST_F(StatusItemOnBusTest, NewStateWhileThePopupShowsLeavesTheMenuOpen) {
  makeItem();
  attachMenu();
  (void)layout();
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                     kItemInterface, QStringLiteral("Activate"));
  call << 0 << 24;
  (void)callAndWait(*host, call);
  ASSERT_TRUE(processEventsUntil(
      [&] { return menu->popupForTesting() != nullptr && menu->popupForTesting()->isVisible(); }));
  // Counting starts once the popup shows, so the opening's own update and willOpen are left out.
  delegate.calls.clear();
  // A refresh while the popup shows brings a new state; hosts hear of it from the open menu.
  item->button()->setImage(appKit->systemSymbolImage("bolt.fill"));
  (void)layout();
  (void)menuCall(QStringLiteral("AboutToShow"), {0});
  // A new image, a layout read and an AboutToShow while the popup shows bring no update: the open
  // menu is left as it opened.
  EXPECT_EQ(delegate.calls, std::vector<std::string>{});
  menu->popupForTesting()->hide();
  // Only hiding the popup ends the opening, with didClose alone.
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"didClose"});
}

}  // namespace
}  // namespace corvane::qt::bustests

/*
 * Tests QtMenu, the Qt popup behind appkit::Menu, and popupTopLeft, which chooses where that popup
 * opens. The placement table checks that the popup sits beside a panel, judged from the work
 * area's strut, from how close the click is to a screen edge, or from a host point that lies at
 * the click, without covering the click and without leaving the screen. The fixture builds a menu
 * of a panel item hosting a PowerPanel over a PowerModel, an empty item, a long title and Quit,
 * with a delegate counting its callbacks and a callback recording each tracking change. Tests open
 * the menu through a placement function that is given the popup's size and returns its top-left,
 * and they check that pop-ups arriving while it shows or opens are ignored.
 */
#include "platform/qt/QtMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/PanelHostView.h"
#include "platform/qt/QtHostingViews.h"
#include "src/PowerPanel.h"
#include "tests/support/FakeAppKit.h"

namespace corvane::qt {
namespace {

TEST(PopupTopLeft, SitsBesideThePanelNeverOverTheClick) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize popup(300, 200);
  struct Case {
    const char* name;
    QPoint pointer;
    std::optional<QPoint> hostPoint;
    QRect screen;
    QRect workArea;
    bool isRightToLeft;
    QPoint expected;
  };
  // For example, with the bottom strut the work area ends at 1048, so the top is 1048 - 200 = 848.
  // Right-to-left puts the popup's right edge at the click: 701 + 300 - 1 = 1000. Turned near the
  // corner, it ends at the click on both axes: 1501 + 299 = 1800 and 801 + 199 = 1000.
  const Case cases[] = {
      {"top panel with its strut", {1000, 10}, {}, screen, {0, 24, 1920, 1056}, false, {1000, 24}},
      {"bottom panel with its strut",
       {1000, 1070},
       {},
       screen,
       {0, 0, 1920, 1048},
       false,
       {1000, 848}},
      {"left panel with its strut", {20, 500}, {}, screen, {48, 0, 1872, 1080}, false, {48, 500}},
      {"top panel, no window manager to publish a strut",
       {409, 12},
       {},
       screen,
       screen,
       false,
       {409, 24}},
      {"click on the screen's very edge, no strut", {409, 0}, {}, screen, screen, false, {409, 24}},
      {"click low on a thick panel, no strut", {409, 20}, {}, screen, screen, false, {409, 40}},
      {"right panel, no strut", {1910, 500}, {}, screen, screen, false, {1596, 500}},
      {"item-relative host point is not where the click was",
       {409, 12},
       QPoint(0, 24),
       screen,
       screen,
       false,
       {409, 24}},
      {"host point in screen pixels is the click",
       {1502, 1061},
       QPoint(1500, 1060),
       screen,
       {0, 0, 1920, 1036},
       false,
       {1500, 836}},
      {"icon-relative host point is not where the click was",
       {1502, 1061},
       QPoint(9, 17),
       screen,
       {0, 0, 1920, 1036},
       false,
       {1502, 836}},
      {"host point off the screen is not the click",
       {100, 5},
       QPoint(100, -3),
       screen,
       screen,
       false,
       {100, 24}},
      {"item near the screen's end: the popup stays on the screen",
       {1900, 10},
       {},
       screen,
       {0, 24, 1920, 1056},
       false,
       {1620, 24}},
      {"right-to-left: the popup ends at the click",
       {1000, 10},
       {},
       screen,
       {0, 24, 1920, 1056},
       true,
       {701, 24}},
      {"right-to-left at the screen's start",
       {40, 10},
       {},
       screen,
       {0, 24, 1920, 1056},
       true,
       {0, 24}},
      {"no panel near: at the click", {900, 500}, {}, screen, screen, false, {900, 500}},
      {"no panel near, little room right and below: turned",
       {1800, 1000},
       {},
       screen,
       screen,
       false,
       {1501, 801}},
      {"second screen",
       {2000, 5},
       {},
       {1920, 0, 1280, 1024},
       {1920, 0, 1280, 1024},
       false,
       {2000, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint topLeft =
        popupTopLeft({c.pointer, c.hostPoint, c.screen, c.workArea, popup, c.isRightToLeft});
    EXPECT_EQ(topLeft, c.expected);
    const QRect placed(topLeft, popup);
    // Only the cases beside a panel must keep the click uncovered; with no panel near, the corner
    // may sit at the click.
    if (!std::string_view(c.name).starts_with("no panel")) {
      EXPECT_FALSE(placed.contains(c.pointer));
    }
    // Every placement must fit the whole popup on its own screen.
    EXPECT_TRUE(c.screen.contains(placed));
  }
}

class CountingDelegate final : public appkit::MenuDelegate {
 public:
  // Counts each callback and hands the menu on to an optional hook, which tests use to call popUp
  // again from inside the opening.
  void menuNeedsUpdate(appkit::Menu& menu) override {
    ++needsUpdate;
    if (onNeedsUpdate) {
      onNeedsUpdate(menu);
    }
  }
  void menuWillOpen(appkit::Menu& menu) override {
    ++willOpen;
    if (onWillOpen) {
      onWillOpen(menu);
    }
  }
  void menuDidClose(appkit::Menu& /*menu*/) override { ++didClose; }

  int needsUpdate = 0;
  int willOpen = 0;
  int didClose = 0;
  std::function<void(appkit::Menu&)> onNeedsUpdate;
  std::function<void(appkit::Menu&)> onWillOpen;
};

class QtMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    menu.setDelegate(&delegate);
    panelItem->setView(panelView);
    menu.addItem(panelItem);
    menu.addItem(std::make_shared<QtMenuItem>("", "", "", true));
    menu.addItem(std::make_shared<QtMenuItem>("Check for Updates and Then Some More Words\u2026",
                                              "checkForUpdates", "", false));
    menu.addItem(std::make_shared<QtMenuItem>("Quit Corvane", "terminate:", "q", false));
  }

  // Hides a popup that a test left showing.
  void TearDown() override {
    if (QMenu* popup = menu.popupForTesting()) {
      popup->hide();
    }
  }

  // Pops the menu up with its top-left corner at `at`, counting the placements asked for.
  void popUpAt(QPoint at) {
    // The placement ignores the size and counts how often it is asked, which shows how many
    // pop-ups really opened.
    menu.popUp([this, at](const QSize& /*size*/) {
      ++placements;
      return at;
    });
  }

  corvane::testing::FakeApplication application;
  std::vector<bool> tracking;
  // Declared after application and tracking, which it uses; each tracking change is appended in
  // order.
  QtMenu menu{application, [this](bool isTracking) { tracking.push_back(isTracking); }};
  CountingDelegate delegate;
  PowerModel model;
  std::shared_ptr<QtHostingView> panelView =
      std::make_shared<QtHostingView>(std::make_shared<PowerPanel>(model));
  std::shared_ptr<QtMenuItem> panelItem = std::make_shared<QtMenuItem>("", "", "", false);
  int placements = 0;
};

TEST_F(QtMenuTest, OpensWhereThePlacementSaysWithTheSizeItShows) {
  QSize asked;
  menu.popUp([&](const QSize& size) {
    asked = size;
    return QPoint(120, 24);
  });
  QMenu* popup = menu.popupForTesting();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->pos(), QPoint(120, 24));
  // The popup shows at exactly the size the placement was given, so it is placed for its final
  // size.
  EXPECT_EQ(popup->size(), asked);
}

// A host may send clicks faster than a popup opens and closes.
TEST_F(QtMenuTest, APopUpWhileTheMenuShowsOrOpensDoesNothing) {
  popUpAt({100, 24});
  QMenu* popup = menu.popupForTesting();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->isVisible());
  // A snapshot used to show that the ignored pop-ups add no actions or widgets.
  const QObjectList children = popup->children();

  for (int click = 0; click < 50; ++click) {
    popUpAt({300 + click, 300});
  }
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->pos(), QPoint(100, 24));
  EXPECT_EQ(popup->children(), children);
  EXPECT_EQ(delegate.needsUpdate, 1);
  EXPECT_EQ(delegate.willOpen, 1);
  EXPECT_EQ(placements, 1);
  // Tracking started once, and the open popup has not ended it.
  EXPECT_EQ(tracking, std::vector<bool>{true});

  popup->hide();
  // Once hidden, a new pop-up opens again, and the hide counted as one close.
  popUpAt({100, 24});
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(delegate.needsUpdate, 2);
  EXPECT_EQ(delegate.didClose, 1);
}

TEST_F(QtMenuTest, APopUpFromInsideTheOpeningDoesNothing) {
  // Both hooks call popUp while the menu is opening; each call must be ignored.
  delegate.onNeedsUpdate = [this](appkit::Menu& /*menu*/) { popUpAt({300, 300}); };
  delegate.onWillOpen = [this](appkit::Menu& /*menu*/) { popUpAt({400, 400}); };
  popUpAt({100, 24});
  QMenu* popup = menu.popupForTesting();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->pos(), QPoint(100, 24));
  EXPECT_EQ(delegate.needsUpdate, 1);
  EXPECT_EQ(delegate.willOpen, 1);
  EXPECT_EQ(placements, 1);
}

// Rows come and go with the state: the opening's refresh, and every one while the popup shows,
// resize the panel; the popup follows, placed anew for its size, so that nothing is cut off and it
// stays beside the panel.
TEST_F(QtMenuTest, PopupFitsAndIsPlacedForThePanelsSizeAtEveryChange) {
  const auto fit = [this] {
    // Resizes the panel to its fitting size at the same origin, as a host does after a change.
    panelView->setFrame(appkit::Rect{panelView->frame().origin, panelView->fittingSize()});
  };
  const auto show = [&](PowerState state) {
    PowerSample sample;
    sample.system = 12.3;
    // The no-battery state also drops the battery reading from the sample.
    sample.battery = state == PowerState::noBattery() ? std::nullopt : std::optional(-12.3);
    sample.batteryLevel = 80;
    model.setSample(sample);
    model.setState(state);
    fit();
  };
  fit();
  // The state changes during the opening, so the panel is resized before the popup first shows.
  delegate.onWillOpen = [&](appkit::Menu& /*menu*/) { show(PowerState::battery()); };
  // Beside a panel along the screen's bottom: the popup's bottom edge is fixed.
  constexpr int kBottom = 400;
  // The top is 400 minus the height, so the bottom edge stays at 400 whatever the height.
  menu.popUp([](const QSize& size) { return QPoint(100, kBottom - size.height()); });
  QMenu* popup = menu.popupForTesting();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->isVisible());
  const auto expectFitted = [&] {
    EXPECT_EQ(popup->size(), popup->sizeHint());
    EXPECT_EQ(popup->geometry().bottom() + 1, kBottom);
    EXPECT_EQ(popup->geometry().left(), 100);
  };
  expectFitted();
  const int opened = popup->height();

  show(PowerState::noBattery());
  // With no battery the panel shrinks, and the popup is placed again with its bottom still at 400.
  EXPECT_LT(popup->height(), opened);
  expectFitted();
  show(PowerState::battery());
  EXPECT_EQ(popup->height(), opened);
  expectFitted();
}

TEST_F(QtMenuTest, ThePanelFillsTheMenusWidth) {
  popUpAt({100, 24});
  QMenu* popup = menu.popupForTesting();
  ASSERT_NE(popup, nullptr);
  // Index 2 is the third action: the panel, the empty item, then the long title.
  QAction* longest = popup->actions().at(2);
  ASSERT_EQ(longest->text().toStdString(), "Check for Updates and Then Some More Words\u2026");
  const QRect row = popup->actionGeometry(longest);
  // The long title makes the menu wider than the panel needs.
  ASSERT_GT(row.width(), PanelHostView::kWidth);
  const QRect panel = panelView->widget()->geometry();

  // The panel widget spans the row exactly, from its left edge to its right.
  EXPECT_EQ(panel.left(), row.left());
  EXPECT_EQ(panel.right(), row.right());
}

}  // namespace
}  // namespace corvane::qt

// Lets gtest print a QPoint in failure messages as (x, y).
void PrintTo(const QPoint& point, std::ostream* out) {
  *out << '(' << point.x() << ", " << point.y() << ')';
}

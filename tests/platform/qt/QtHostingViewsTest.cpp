/*
 * Tests QtHostingView, the Qt host for a swiftui::View root. Its content and fitting size follow
 * an observable model as soon as it is written; content observers hear only of writes to values
 * the root read; a frame moves its widget; its PanelHostView widget is made once, when first
 * needed; and it lets go of its root when destroyed. The fixture's RowCount records reads and
 * writes with an ObservationRegistrar, and RowsView reads the count while building its rows, which
 * is what ties the host to that property. The word is never read, so writing it must notify no
 * one.
 */
#include "platform/qt/QtHostingViews.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QRect>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Observation.h"
#include "platform/SwiftUI.h"
#include "platform/qt/PanelHostView.h"

namespace corvane::qt {
namespace {

// The least observable model: a number of rows and a word that no root view here reads.
class RowCount {
 public:
  // Ids handed to the registrar, so that reads and writes of each property are tracked apart.
  enum : observation::PropertyId { kCountProperty, kWordProperty };

  [[nodiscard]] int count() const {
    // Recording the read is what lets whoever is tracking content() hear of a later setCount.
    registrar.access(this, kCountProperty);
    return storedCount;
  }
  void setCount(int newCount) {
    // The store happens inside withMutation, so the registrar sees the write and can tell the
    // observers of it.
    registrar.withMutation(this, kCountProperty, [&] { storedCount = newCount; });
  }
  void setWord(std::string newWord) {
    registrar.withMutation(this, kWordProperty, [&] { storedWord = std::move(newWord); });
  }

 private:
  int storedCount = 1;
  std::string storedWord;
  observation::ObservationRegistrar registrar;
};

// As many rows as the model's count, each saying its place.
class RowsView final : public swiftui::View {
 public:
  explicit RowsView(const RowCount& rowCount) : rows(rowCount) {}

  [[nodiscard]] std::vector<swiftui::PanelItem> content() const override {
    std::vector<swiftui::PanelItem> items;
    items.reserve(static_cast<std::size_t>(rows.count()));
    for (int index = 0; index < rows.count(); ++index) {
      // One row for each index from 0 to count - 1, all labelled "row".
      items.emplace_back(swiftui::PanelRow{.label = "row", .value = std::to_string(index)});
    }
    return items;
  }

 private:
  // Held by reference: the model must outlive the view.
  const RowCount& rows;
};

class QtHostingViewTest : public ::testing::Test {
 protected:
  RowCount model;
  // model is declared first, so it exists when root is made and is destroyed after it.
  std::shared_ptr<const RowsView> root = std::make_shared<const RowsView>(model);
};

TEST_F(QtHostingViewTest, FittingSizeAndContentFollowEachWriteBeforeTheyAreAsked) {
  QtHostingViews hostingViews;
  const std::shared_ptr<appkit::View> made = hostingViews.makeHostingView(root);
  const auto* view = dynamic_cast<const QtHostingView*>(made.get());
  ASSERT_NE(view, nullptr);

  double lastHeight = 0;
  for (const int count : {1, 2, 3, 5}) {
    SCOPED_TRACE(count);
    model.setCount(count);
    // Checked straight after the write, with no event loop run, so the content follows at once.
    EXPECT_EQ(view->content(), root->content());
    EXPECT_EQ(view->content().size(), static_cast<std::size_t>(count));
    const appkit::Size fitting = view->fittingSize();
    EXPECT_EQ(fitting.width, PanelHostView::kWidth);
    // The width is fixed at kWidth, and each extra row makes the fitting height strictly greater.
    EXPECT_GT(fitting.height, lastHeight);
    lastHeight = fitting.height;
  }
  model.setCount(1);
  EXPECT_LT(view->fittingSize().height, lastHeight);
}

TEST_F(QtHostingViewTest, ObserversAreToldOfEachWriteOfAValueShownUntilTheyAreRemoved) {
  QtHostingView view(root);
  std::vector<std::string> calls;
  int selfRemoving = 0;
  // The lambda captures selfRemoving by reference, so it reads the id assigned after
  // addContentObserver returns; removing itself mid-notification must still let "lasting" be told.
  selfRemoving = view.addContentObserver([&] {
    calls.emplace_back("once");
    view.removeContentObserver(selfRemoving);
  });
  const int lasting = view.addContentObserver([&] { calls.emplace_back("lasting"); });

  model.setCount(2);
  // Observers are told in the order they were added.
  EXPECT_EQ(calls, (std::vector<std::string>{"once", "lasting"}));
  // A value the root view never read tells no one.
  model.setWord("unread");
  model.setCount(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"once", "lasting", "lasting"}));

  view.removeContentObserver(lasting);
  model.setCount(4);
  EXPECT_EQ(calls.size(), 3U);
}

TEST_F(QtHostingViewTest, AFrameMovesTheWidgetAndOnlyAChangeIsTold) {
  QtHostingView view(root);
  int frameChanges = 0;
  view.onFrameChange = [&] { ++frameChanges; };
  const appkit::Rect frame{{4, 8}, {300, 90}};

  view.setFrame(frame);
  // The second, identical frame changes nothing and so is not reported.
  view.setFrame(frame);
  EXPECT_EQ(frameChanges, 1);
  EXPECT_EQ(view.frame().origin.x, 4);
  EXPECT_EQ(view.frame().origin.y, 8);
  EXPECT_EQ(view.frame().size.width, 300);
  EXPECT_EQ(view.frame().size.height, 90);
  // The frame carries over to the widget's geometry unchanged, in the same units.
  EXPECT_EQ(view.widget()->geometry(), QRect(4, 8, 300, 90));
}

// Counts the PanelHostView widgets alive in the whole application, so a test can see when a host
// makes or destroys its widget.
int hostViewCount() {
  int count = 0;
  for (QWidget* widget : QApplication::allWidgets()) {
    count += dynamic_cast<PanelHostView*>(widget) != nullptr ? 1 : 0;
  }
  return count;
}

TEST_F(QtHostingViewTest, MakesItsWidgetAtTheFirstCallThatNeedsOneAndOnlyOnce) {
  const struct {
    const char* call;
    std::function<void(QtHostingView&)> use;
  } cases[] = {
      {"widget", [](QtHostingView& view) { (void)view.widget(); }},
      {"fittingSize", [](QtHostingView& view) { (void)view.fittingSize(); }},
      {"frame", [](QtHostingView& view) { (void)view.frame(); }},
      {"setFrame",
       [](QtHostingView& view) {
         view.setFrame({{0, 0}, {300, 90}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    {
      QtHostingView view(root);
      int calls = 0;
      (void)view.addContentObserver([&] { ++calls; });
      // The rows a host draws itself, and their changes, need no widget.
      model.setCount(2);
      EXPECT_EQ(view.content().size(), 2U);
      EXPECT_EQ(calls, 1);
      // Rows and their observers work before any widget exists.
      EXPECT_EQ(hostViewCount(), 0);

      c.use(view);
      EXPECT_EQ(hostViewCount(), 1);
      QWidget* made = view.widget();
      c.use(view);
      // The same pointer on a second use: no second widget is made.
      EXPECT_EQ(view.widget(), made);
      EXPECT_EQ(hostViewCount(), 1);
    }
    // Leaving the block destroys the view, and its widget must go with it.
    EXPECT_EQ(hostViewCount(), 0);
    // Puts the model back to one row for the next case.
    model.setCount(1);
  }
}

TEST_F(QtHostingViewTest, KeepsItsRootViewAsLongAsItLivesAndLetsGoOfTheModelAfter) {
  auto view = std::make_unique<QtHostingView>(root);
  int calls = 0;
  (void)view->addContentObserver([&] { ++calls; });
  const long heldBefore = root.use_count();
  // A count above 1 shows the view holds a reference to its root.
  EXPECT_GT(heldBefore, 1);

  view.reset();
  // Once the view is gone, only the fixture holds root.
  EXPECT_EQ(root.use_count(), 1);
  // Neither the view nor its widget follows the model any more.
  model.setCount(2);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace corvane::qt

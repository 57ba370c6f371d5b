#pragma once

// Menus and menu items of the AppKit seam on Qt Widgets. A menu is shown as a QMenu popped up at
// the pointer; the item with a hosting view shows its widget in a QWidgetAction. The same menu is
// what the status item exports over D-Bus. Main thread only.

#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppKit.h"

class QAction;

namespace corvane::qt {

class QtMenu;

// What decides where the status item's popup goes; every point and rectangle in screen pixels.
struct PopupPlacement {
  QPoint pointer;
  // What the host sent with the click: the pointer in screen pixels on some hosts, a point
  // relative to the item or the host's own window on others.
  std::optional<QPoint> hostPoint;
  // The screen under the pointer, and its work area: the screen less the panels' struts, where
  // the window manager publishes them.
  QRect screen;
  QRect workArea;
  QSize popupSize;
  bool isRightToLeft = false;
};

// The popup's top-left corner: beside the panel at the screen edge nearest the click, never over
// it, along the panel from the click and inside the work area; at the click where no panel is
// near. The host's point counts as the click only where it is a screen position.
[[nodiscard]] QPoint popupTopLeft(const PopupPlacement& placement);

// Sends `item`'s action to its target, or, without one, to the end of the responder chain: the
// application, which knows only "terminate:".
void sendAction(appkit::MenuItem& item, appkit::Application& application);

class QtMenuItem final : public appkit::MenuItem {
 public:
  // A separator when `isSeparatorLine`.
  QtMenuItem(std::string title, std::string action, std::string keyEquivalent,
             bool isSeparatorLine);

  [[nodiscard]] bool isSeparatorItem() const override { return isSeparator; }
  [[nodiscard]] std::string title() const override { return itemTitle; }
  [[nodiscard]] std::string action() const override { return itemAction; }
  [[nodiscard]] std::string keyEquivalent() const override { return itemKeyEquivalent; }
  [[nodiscard]] appkit::ActionTarget* target() const override { return itemTarget; }
  void setTarget(appkit::ActionTarget* target) override { itemTarget = target; }
  [[nodiscard]] std::shared_ptr<appkit::View> view() const override { return itemView; }
  void setView(std::shared_ptr<appkit::View> view) override;
  [[nodiscard]] appkit::ControlState state() const override { return itemState; }
  void setState(appkit::ControlState state) override;
  // True once the program has set the state, off or on: the item is one that can be checked, and
  // exported menus show it as such from then on, whichever state it has.
  [[nodiscard]] bool isStateBearing() const { return hasState; }

 private:
  friend class QtMenu;

  const std::string itemTitle;
  const std::string itemAction;
  const std::string itemKeyEquivalent;
  const bool isSeparator;
  appkit::ActionTarget* itemTarget = nullptr;
  std::shared_ptr<appkit::View> itemView;
  appkit::ControlState itemState = appkit::ControlState::off;
  bool hasState = false;
  // The menu the item was added to, told of every change.
  QtMenu* owner = nullptr;
};

class QtMenu final : public appkit::Menu {
 public:
  // `onTracking` is told when the popup opens and closes; `application` ends the responder
  // chain. Both must outlive the menu.
  QtMenu(appkit::Application& application, std::function<void(bool isTracking)> onTracking);
  ~QtMenu() override;
  QtMenu(const QtMenu&) = delete;
  QtMenu& operator=(const QtMenu&) = delete;

  [[nodiscard]] appkit::MenuDelegate* delegate() const override { return menuDelegate; }
  void setDelegate(appkit::MenuDelegate* delegate) override { menuDelegate = delegate; }
  void addItem(std::shared_ptr<appkit::MenuItem> item) override;
  [[nodiscard]] std::vector<std::shared_ptr<appkit::MenuItem>> items() const override {
    return menuItems;
  }
  // True while the popup shows; the exported menu's openings show no item's view, since panels
  // draw it from the items' texts and the view's rows.
  [[nodiscard]] bool isShowingItemViews() const override { return isPopupOpen; }

  // Asks the delegate to update the menu, then shows it with its top-left corner where `place`
  // puts a popup of the size given, and again at each change of its size while it shows. Does
  // nothing while the popup shows or is being opened.
  void popUp(const std::function<QPoint(const QSize& popupSize)>& place);
  // The popup, once shown; null before.
  [[nodiscard]] QMenu* popupForTesting() const { return popup.data(); }

  [[nodiscard]] appkit::Application& application() const { return app; }

  // Told after any item's state changes.
  std::function<void()> onItemChanged;

 private:
  friend class QtMenuItem;

  void itemChanged();
  void buildPopup();
  void syncActions();
  // Sizes the popup that shows to its content and places it for that size.
  void fitPopup();

  appkit::Application& app;
  std::function<void(bool)> setTracking;
  appkit::MenuDelegate* menuDelegate = nullptr;
  std::vector<std::shared_ptr<appkit::MenuItem>> menuItems;
  QPointer<QMenu> popup;
  // Where the popup shown last goes, for a size.
  std::function<QPoint(const QSize&)> placement;
  // The size the popup was last placed for.
  QSize placedSize;
  bool isOpening = false;
  bool isPopupOpen = false;
  // One per item, in order; null for separators.
  std::vector<QAction*> actions;
};

}  // namespace corvane::qt

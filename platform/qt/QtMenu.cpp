#include "platform/qt/QtMenu.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidgetAction>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/qt/QtHostingViews.h"

namespace corvane::qt {

namespace {

// Shows the host view without taking it: the view belongs to its QtHostingView, which outlives
// the popup or takes the widget back when the popup goes first.
class ViewAction final : public QWidgetAction {
 public:
  ViewAction(QWidget* shownView, QObject* parent) : QWidgetAction(parent), view(shownView) {}

 protected:
  QWidget* createWidget(QWidget* parent) override {
    if (view.isNull()) {
      return nullptr;
    }
    view->setParent(parent);
    return view.data();
  }

  void deleteWidget(QWidget* widget) override {
    if (widget != nullptr) {
      widget->hide();
      widget->setParent(nullptr);
    }
  }

 private:
  QPointer<QWidget> view;
};

// Calls back after the popup has hidden, which QMenu has no signal for.
class HideWatcher final : public QObject {
 public:
  HideWatcher(std::function<void()> afterHide, QObject* parent)
      : QObject(parent), onHide(std::move(afterHide)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) {
      onHide();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onHide;
};

// A host point farther than this from the pointer is not where the click was.
constexpr int kHostPointTolerance = 16;
// Panels are thinner than this: a click farther from every screen edge is on none.
constexpr int kPanelReach = 64;
// The panel's thickness where no strut tells it; hosts draw their icons about 22 px high.
constexpr int kAssumedPanelThickness = 24;

enum class Edge : std::uint8_t { top, bottom, left, right };

// The start of a span of `length` placed from `anchor` in the reading direction, kept between
// `low` and `high` (both inclusive) where it fits.
int alongEdge(int anchor, int length, int low, int high, bool isReversed) {
  const int start = isReversed ? anchor + 1 - length : anchor;
  return std::max(low, std::min(start, high + 1 - length));
}

QString menuText(const std::string& title) {
  // An ampersand is a mnemonic marker to Qt; ours are literal.
  return QString::fromStdString(title).replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace

QPoint popupTopLeft(const PopupPlacement& placement) {
  const QRect& screen = placement.screen;
  const QRect& work = placement.workArea;
  const QSize& size = placement.popupSize;
  QPoint click = placement.pointer;
  if (const auto& host = placement.hostPoint;
      host && screen.contains(*host) && std::abs(host->x() - click.x()) <= kHostPointTolerance &&
      std::abs(host->y() - click.y()) <= kHostPointTolerance) {
    click = *host;
  }

  // A click on a strut is on its panel; otherwise the panel, if any, is at the nearest edge.
  const std::array<std::pair<Edge, int>, 4> distances{{
      {Edge::top, click.y() - screen.top()},
      {Edge::bottom, screen.bottom() - click.y()},
      {Edge::left, click.x() - screen.left()},
      {Edge::right, screen.right() - click.x()},
  }};
  const std::array<int, 4> struts{work.top() - screen.top(), screen.bottom() - work.bottom(),
                                  work.left() - screen.left(), screen.right() - work.right()};
  std::size_t nearest = 0;
  for (std::size_t index = 0; index < distances.size(); ++index) {
    if (distances[index].second < struts[index]) {
      nearest = index;
      break;
    }
    if (distances[index].second < distances[nearest].second) {
      nearest = index;
    }
  }
  const auto [edge, distance] = distances[nearest];

  if (distance > kPanelReach || distance < 0) {
    // No panel: at the click, turned towards where there is room.
    int x = placement.isRightToLeft ? click.x() + 1 - size.width() : click.x();
    if (x + size.width() > work.right() + 1) {
      x = click.x() + 1 - size.width();
    } else if (x < work.left()) {
      x = click.x();
    }
    int y = click.y();
    if (y + size.height() > work.bottom() + 1) {
      y = click.y() + 1 - size.height();
    }
    return {std::max(work.left(), std::min(x, work.right() + 1 - size.width())),
            std::max(work.top(), std::min(y, work.bottom() + 1 - size.height()))};
  }

  // Without a strut, the panel is taken to reach as far past the click as the click is from
  // the edge: a click is usually near an item's middle.
  const int panel =
      distance < struts[nearest] ? struts[nearest] : std::max(2 * distance, kAssumedPanelThickness);
  switch (edge) {
    case Edge::top:
      return {
          alongEdge(click.x(), size.width(), work.left(), work.right(), placement.isRightToLeft),
          screen.top() + panel};
    case Edge::bottom:
      return {
          alongEdge(click.x(), size.width(), work.left(), work.right(), placement.isRightToLeft),
          screen.bottom() + 1 - panel - size.height()};
    case Edge::left:
      return {screen.left() + panel,
              alongEdge(click.y(), size.height(), work.top(), work.bottom(), false)};
    case Edge::right:
      return {screen.right() + 1 - panel - size.width(),
              alongEdge(click.y(), size.height(), work.top(), work.bottom(), false)};
  }
  return click;
}

void sendAction(appkit::MenuItem& item, appkit::Application& application) {
  const std::string action = item.action();
  if (action.empty()) {
    return;
  }
  if (appkit::ActionTarget* target = item.target()) {
    target->performAction(action, item);
  } else if (action == "terminate:") {
    application.terminate();
  }
}

QtMenuItem::QtMenuItem(std::string title, std::string action, std::string keyEquivalent,
                       bool isSeparatorLine)
    : itemTitle(std::move(title)),
      itemAction(std::move(action)),
      itemKeyEquivalent(std::move(keyEquivalent)),
      isSeparator(isSeparatorLine) {}

void QtMenuItem::setView(std::shared_ptr<appkit::View> view) {
  itemView = std::move(view);
  if (owner != nullptr) {
    owner->itemChanged();
  }
}

void QtMenuItem::setState(appkit::ControlState state) {
  if (state == itemState && hasState) {
    return;
  }
  hasState = true;
  itemState = state;
  if (owner != nullptr) {
    owner->itemChanged();
  }
}

QtMenu::QtMenu(appkit::Application& application, std::function<void(bool)> onTracking)
    : app(application), setTracking(std::move(onTracking)) {}

QtMenu::~QtMenu() {
  if (!popup.isNull()) {
    // The view goes back to its owner before the popup deletes its children.
    for (QAction* action : actions) {
      if (action != nullptr) {
        popup->removeAction(action);
      }
    }
    delete popup.data();
  }
  for (const auto& item : menuItems) {
    if (auto* ours = dynamic_cast<QtMenuItem*>(item.get())) {
      ours->owner = nullptr;
    }
  }
}

void QtMenu::addItem(std::shared_ptr<appkit::MenuItem> item) {
  if (!item) {
    return;
  }
  if (auto* ours = dynamic_cast<QtMenuItem*>(item.get())) {
    ours->owner = this;
  }
  menuItems.push_back(std::move(item));
  if (!popup.isNull()) {
    delete popup.data();
    actions.clear();
  }
  itemChanged();
}

void QtMenu::itemChanged() {
  if (!popup.isNull()) {
    syncActions();
  }
  if (onItemChanged) {
    onItemChanged();
  }
}

void QtMenu::popUp(const std::function<QPoint(const QSize&)>& place) {
  // A host may send clicks faster than a popup opens and closes: one popup is enough.
  if (isOpening || (!popup.isNull() && popup->isVisible())) {
    return;
  }
  isOpening = true;
  if (menuDelegate != nullptr) {
    menuDelegate->menuNeedsUpdate(*this);
  }
  if (popup.isNull()) {
    buildPopup();
  }
  syncActions();
  popup->ensurePolished();
  placement = place;
  placedSize = popup->sizeHint();
  popup->popup(place(placedSize));
  // The opening's refresh may have changed the rows after the size above was taken.
  fitPopup();
  isOpening = false;
}

void QtMenu::fitPopup() {
  if (popup.isNull() || !popup->isVisible() || !placement) {
    return;
  }
  const QSize size = popup->sizeHint();
  if (size == placedSize && popup->size() == size) {
    return;
  }
  placedSize = size;
  popup->setGeometry(QRect(placement(size), size));
}

void QtMenu::buildPopup() {
  popup = new QMenu;
  popup->setAttribute(Qt::WA_TranslucentBackground, false);
  actions.clear();
  for (const auto& item : menuItems) {
    if (item->isSeparatorItem()) {
      popup->addSeparator();
      actions.push_back(nullptr);
      continue;
    }
    QAction* action = nullptr;
    if (const auto* hosting = dynamic_cast<QtHostingView*>(item->view().get())) {
      auto* viewAction = new ViewAction(hosting->widget(), popup);
      action = viewAction;
      // A panel that grows or shrinks while the popup shows resizes the popup with it, placed
      // anew for its new size so that it stays beside the panel.
      const_cast<QtHostingView*>(hosting)->onFrameChange = [this, menu = popup, viewAction] {
        if (!menu.isNull()) {
          QActionEvent changed(QEvent::ActionChanged, viewAction);
          QApplication::sendEvent(menu.data(), &changed);
          fitPopup();
        }
      };
    } else {
      action = new QAction(popup);
      if (!item->keyEquivalent().empty()) {
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") +
                                         QString::fromStdString(item->keyEquivalent()).toUpper()));
        action->setShortcutContext(Qt::WidgetShortcut);
      }
      QObject::connect(action, &QAction::triggered, popup,
                       [this, weakItem = std::weak_ptr<appkit::MenuItem>(item)] {
                         if (const auto chosen = weakItem.lock()) {
                           sendAction(*chosen, app);
                         }
                       });
    }
    popup->addAction(action);
    actions.push_back(action);
  }
  QObject::connect(popup, &QMenu::aboutToShow, popup, [this] {
    setTracking(true);
    isPopupOpen = true;
    if (menuDelegate != nullptr) {
      menuDelegate->menuWillOpen(*this);
    }
  });
  popup->installEventFilter(new HideWatcher(
      [this] {
        setTracking(false);
        if (menuDelegate != nullptr) {
          menuDelegate->menuDidClose(*this);
        }
        isPopupOpen = false;
      },
      popup));
}

void QtMenu::syncActions() {
  for (std::size_t index = 0; index < menuItems.size() && index < actions.size(); ++index) {
    QAction* action = actions[index];
    const auto& item = menuItems[index];
    if (action == nullptr || item->view()) {
      continue;
    }
    action->setText(menuText(item->title()));
    action->setEnabled(!item->action().empty());
    const bool isOn = item->state() == appkit::ControlState::on;
    action->setCheckable(isOn);
    action->setChecked(isOn);
  }
}

}  // namespace corvane::qt

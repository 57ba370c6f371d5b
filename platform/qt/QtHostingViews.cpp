/*
 * Each hosting view wraps a root view in a PanelHostView made only when first needed, and watches
 * what the root view's content reads. Construction starts that tracking; each change renews it and
 * then calls the registered content observers. setFrame applies a new geometry to the widget and
 * calls onFrameChange only when the geometry actually differs.
 */
#include "platform/qt/QtHostingViews.h"

#include <QRect>
#include <QSize>

#include <utility>

#include "platform/qt/PanelHostView.h"

namespace corvane::qt {

QtHostingView::QtHostingView(std::shared_ptr<const swiftui::View> rootView)
    : root(std::move(rootView)) {
  track();
}

QtHostingView::~QtHostingView() {
  // Tracking ends first, so no change callback reaches an object being destroyed.
  tracker.cancel();
  // If a parent already deleted the widget, the QPointer is null and this delete does nothing.
  delete hostView.data();
}

PanelHostView* QtHostingView::madeHostView() const {
  // A flag, not a null check: once the widget is deleted elsewhere, it is not made again and
  // callers get null.
  if (!isHostViewMade) {
    hostView = new PanelHostView(root);
    isHostViewMade = true;
  }
  return hostView.data();
}

appkit::Size QtHostingView::fittingSize() const {
  if (madeHostView() == nullptr) {
    return {};
  }
  const QSize hint = hostView->sizeHint();
  return {static_cast<double>(hint.width()), static_cast<double>(hint.height())};
}

appkit::Rect QtHostingView::frame() const {
  if (madeHostView() == nullptr) {
    return {};
  }
  const QRect geometry = hostView->geometry();
  return {{static_cast<double>(geometry.x()), static_cast<double>(geometry.y())},
          {static_cast<double>(geometry.width()), static_cast<double>(geometry.height())}};
}

void QtHostingView::setFrame(appkit::Rect frame) {
  if (madeHostView() == nullptr) {
    return;
  }
  const QRect geometry(static_cast<int>(frame.origin.x), static_cast<int>(frame.origin.y),
                       static_cast<int>(frame.size.width), static_cast<int>(frame.size.height));
  // Coordinates are truncated, so {0.0, 0.0, 200.7, 40.0} becomes 200 × 40. An unchanged geometry
  // sends no frame change.
  if (geometry == hostView->geometry()) {
    return;
  }
  hostView->setFixedHeight(geometry.height());
  hostView->setGeometry(geometry);
  if (onFrameChange) {
    onFrameChange();
  }
}

QWidget* QtHostingView::widget() const {
  return madeHostView();
}

std::vector<swiftui::PanelItem> QtHostingView::content() const {
  return root->content();
}

int QtHostingView::addContentObserver(std::function<void()> observer) {
  contentObservers.emplace_back(nextObserverToken, std::move(observer));
  // Tokens start at 1 and are never reused.
  return nextObserverToken++;
}

void QtHostingView::removeContentObserver(int token) {
  std::erase_if(contentObservers, [token](const auto& entry) { return entry.first == token; });
}

void QtHostingView::track() {
  (void)tracker.track([this] { return root->content(); },
                      [this] {
                        // Tracking starts again before the observers run, so writes they make are
                        // caught too.
                        track();
                        // A copy: an observer may remove itself.
                        const auto observers = contentObservers;
                        for (const auto& [token, observer] : observers) {
                          observer();
                        }
                      });
}

std::shared_ptr<appkit::View> QtHostingViews::makeHostingView(
    std::shared_ptr<const swiftui::View> rootView) {
  return std::make_shared<QtHostingView>(std::move(rootView));
}

}  // namespace corvane::qt

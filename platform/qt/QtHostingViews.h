#pragma once

// The hosting views of the SwiftUI seam on Qt Widgets: each shows its root view in a
// PanelHostView, which a menu item's QWidgetAction displays, and tells its observers after every
// write to a value the root view showed. Main thread only.

#include <QPointer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/AppKit.h"
#include "platform/Observation.h"
#include "platform/SwiftUI.h"

class QWidget;

namespace corvane::qt {

class PanelHostView;

// A root view's host view as a seam view.
class QtHostingView final : public appkit::View {
 public:
  // `rootView` must not be null; the models it reads must outlive this object.
  explicit QtHostingView(std::shared_ptr<const swiftui::View> rootView);
  ~QtHostingView() override;
  QtHostingView(const QtHostingView&) = delete;
  QtHostingView& operator=(const QtHostingView&) = delete;

  // The host view's size hint: its rows as they are after the last write.
  [[nodiscard]] appkit::Size fittingSize() const override;
  [[nodiscard]] appkit::Rect frame() const override;
  void setFrame(appkit::Rect frame) override;

  // The host view, made at the first call that needs it (this one, the frame or the fitting
  // size), so that a panel whose rows a host draws itself never lays out text or loads a font;
  // lives as long as this object, whoever shows it.
  [[nodiscard]] QWidget* widget() const;
  // The root view's items as the view shows them now.
  [[nodiscard]] std::vector<swiftui::PanelItem> content() const;

  // Each is called after every write to a value the root view shows.
  // Returns what removeContentObserver takes to end it.
  int addContentObserver(std::function<void()> observer);
  void removeContentObserver(int token);
  // Called after the frame has changed.
  std::function<void()> onFrameChange;

 private:
  void track();
  [[nodiscard]] PanelHostView* madeHostView() const;

  std::shared_ptr<const swiftui::View> root;
  mutable QPointer<PanelHostView> hostView;
  mutable bool isHostViewMade = false;
  observation::ObservationTracker tracker;
  std::vector<std::pair<int, std::function<void()>>> contentObservers;
  int nextObserverToken = 1;
};

class QtHostingViews final : public swiftui::HostingViews {
 public:
  [[nodiscard]] std::shared_ptr<appkit::View> makeHostingView(
      std::shared_ptr<const swiftui::View> rootView) override;
};

}  // namespace corvane::qt

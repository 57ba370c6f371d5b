#pragma once

// The details panel's host view on Qt Widgets: shows the rows of a root view and follows its
// model, evaluating the root view again whenever a value it read is written.

#include <QSize>
#include <QWidget>

#include <memory>
#include <vector>

#include "platform/Observation.h"
#include "platform/SwiftUI.h"

class QResizeEvent;
class QVBoxLayout;

namespace corvane::qt {

class PanelHostView final : public QWidget {
 public:
  // The fitting width in device-independent pixels, whatever the texts; the least it is shown at.
  static constexpr int kWidth = 260;

  // Evaluates `rootView` (not null) at once and again after every notifying write of a value it
  // read. The view keeps `rootView`; the models it reads must outlive the view. Main thread.
  explicit PanelHostView(std::shared_ptr<const swiftui::View> rootView, QWidget* parent = nullptr);
  ~PanelHostView() override;

  // The fitting size: kWidth wide and as high as the rows. Reflects every write to the model made
  // before the call, with no event processed in between.
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void evaluate();
  // Gives each row's label the width its value leaves it at the view's width; whether a label
  // now takes another number of lines.
  bool fitLabels();
  void display(const std::vector<swiftui::PanelItem>& items);

  std::shared_ptr<const swiftui::View> root;
  observation::ObservationTracker tracker;
  QVBoxLayout* stack;
  std::vector<swiftui::PanelItem> shown;
};

}  // namespace corvane::qt

#pragma once

// The details panel's host view on Qt Widgets: shows the rows that PowerPanel computes and
// follows the panel's model, re-evaluating the panel whenever a value it read is written.

#include <QSize>
#include <QWidget>

#include <vector>

#include "platform/Observation.h"
#include "src/PowerPanel.h"

class QVBoxLayout;

namespace corvane::qt {

class PanelHostView final : public QWidget {
 public:
  // The fitting width in device-independent pixels, whatever the texts; the least it is shown at.
  static constexpr int kWidth = 260;

  // Evaluates `panel` at once and again after every notifying write of a value it read. The
  // panel's model must outlive the view. Main thread.
  explicit PanelHostView(PowerPanel panel, QWidget* parent = nullptr);
  ~PanelHostView() override;

  // The fitting size: kWidth wide and as high as the rows. Reflects every write to the model made
  // before the call, with no event processed in between.
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 private:
  void evaluate();
  void display(const std::vector<PanelItem>& items);

  PowerPanel panel;
  observation::ObservationTracker tracker;
  QVBoxLayout* stack;
  std::vector<PanelItem> shown;
};

}  // namespace corvane::qt

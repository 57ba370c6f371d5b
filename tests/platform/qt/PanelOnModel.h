#pragma once

// The program's details panel over a model of its own, as the bus tests put it in the status
// menu. Made in a file compiled once, so that the tests that only show the panel do not compile
// the program's core; a test that writes the model includes src/PowerPanel.h itself.

#include <QStringList>

#include <memory>

#include "platform/SwiftUI.h"

namespace corvane {
class PowerModel;
}  // namespace corvane

namespace corvane::qt::bustests {

class PanelOnModel {
 public:
  // A model with every reading absent, state noBattery.
  PanelOnModel();
  ~PanelOnModel();
  PanelOnModel(const PanelOnModel&) = delete;
  PanelOnModel& operator=(const PanelOnModel&) = delete;

  [[nodiscard]] PowerModel& model() { return *shownModel; }

  // A new panel over the model, for a hosting view.
  [[nodiscard]] std::shared_ptr<const swiftui::View> makePanel() const;

  // What the exported menu shows for the panel's rows now: each label and value two spaces apart.
  [[nodiscard]] QStringList rowTexts() const;

 private:
  std::unique_ptr<PowerModel> shownModel;
};

}  // namespace corvane::qt::bustests

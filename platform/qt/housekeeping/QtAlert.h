#pragma once

// Alerts as modal Qt dialogs. Main thread, with a QApplication running.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppKit.h"
#include "platform/Foundation.h"

class QDialog;

namespace corvane::qt {

// The first button added is the default one and sits at the trailing end, the others follow it
// towards the leading end, as the platform's alerts place them; without any, one "OK" button.
// runModal answers 1000 for the first button, 1001 for the second and so on; closing the dialog
// without a button (Escape, the window's close box) answers the last button's code, the one
// that changes least, or 1000 when there is only the default button.
class QtAlert final : public appkit::Alert {
 public:
  QtAlert();
  ~QtAlert() override;
  QtAlert(const QtAlert&) = delete;
  QtAlert& operator=(const QtAlert&) = delete;

  void setMessageText(std::string text) override;
  void setInformativeText(std::string text) override;
  void addButtonWithTitle(std::string title) override;
  void setShowsSuppressionButton(bool shows) override;
  [[nodiscard]] appkit::ControlState suppressionButtonState() const override;
  appkit::ModalResponse runModal() override;

  // Called with the dialog once it is built and about to be shown by runModal, so that a test
  // can press its buttons from inside the modal loop.
  void setOnShownForTesting(std::function<void(QDialog&)> onShown);

 private:
  struct State;
  std::unique_ptr<State> state;
};

// An alert whose message is the error's own description, with the one default button.
[[nodiscard]] std::unique_ptr<appkit::Alert> makeAlertWithError(const foundation::Error& error);

}  // namespace corvane::qt

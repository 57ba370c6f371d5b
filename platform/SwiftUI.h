#pragma once

// Declarative views hosted in the user interface's view tree: the details panel in a view that
// follows its model and reports its fitting size. The backend is chosen by the build. Main thread.

#include <memory>

#include "platform/AppKit.h"

namespace corvane {
class PowerPanel;
}

namespace corvane::swiftui {

class HostingViews {
 public:
  virtual ~HostingViews() = default;
  // A view showing `rootView`, re-evaluated whenever a model value it read is written; its
  // fitting size reflects every such write made before it is asked. The panel's model must
  // outlive the view.
  [[nodiscard]] virtual std::shared_ptr<appkit::View> makeHostingView(
      const PowerPanel& rootView) = 0;
};

}  // namespace corvane::swiftui

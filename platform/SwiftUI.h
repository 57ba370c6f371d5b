#pragma once

// Declarative views hosted in the user interface's view tree: the details panel in a view that
// follows its model and reports its fitting size. The program describes the panel as a root view
// whose content is a stack of rows and dividers; the backend, chosen by the build, draws that
// content and evaluates it again whenever a model value it read is written. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/AppKit.h"

namespace corvane::swiftui {

// The colours of the panel's texts: the secondary (dimmer) and primary label styles and the
// system's green and orange.
enum class PanelColor : std::uint8_t { secondary, primary, green, orange };

// One line of the panel: the label on the leading side, the value on the trailing side. Both are
// shown verbatim; the value with tabular digits.
struct PanelRow {
  std::string label;
  std::string value;
  PanelColor labelColor = PanelColor::secondary;
  PanelColor valueColor = PanelColor::primary;

  friend bool operator==(const PanelRow&, const PanelRow&) = default;
};

// The line across the content width between the power rows and the status row.
struct PanelDivider {
  friend bool operator==(PanelDivider, PanelDivider) = default;
};

// A small graph of a quantity over equal slots of time, drawn as bars in the primary style's colour
// below a caption line: `label` on the leading side and `scaleLabel` (the value at the graph's
// top) on the trailing side, both verbatim in the secondary style. Time runs in the panel's
// reading direction: the oldest slot on the leading side, the latest on the trailing one.
struct PanelGraph {
  std::string label;
  std::string scaleLabel;
  // Oldest first: each bar's height as a share of the graph's height, from 0 to 1; empty where
  // the slot has no value.
  std::vector<std::optional<double>> heights;

  friend bool operator==(const PanelGraph&, const PanelGraph&) = default;
};

// One element of the panel's vertical stack.
using PanelItem = std::variant<PanelRow, PanelDivider, PanelGraph>;

// A root view: what a hosting view shows.
class View {
 public:
  virtual ~View() = default;

  // The items of the stack, top to bottom. Every model value it reads is reported to that
  // model's observation::ObservationRegistrar, so a hosting view that calls it inside an
  // observation::ObservationTracker evaluation is called back when any of them is written.
  // Main thread; may be called any number of times.
  [[nodiscard]] virtual std::vector<PanelItem> content() const = 0;

 protected:
  View() = default;
  View(const View&) = default;
  View& operator=(const View&) = default;
  View(View&&) = default;
  View& operator=(View&&) = default;
};

class HostingViews {
 public:
  virtual ~HostingViews() = default;
  // A view showing `rootView`, re-evaluated whenever a model value it read is written; its
  // fitting size reflects every such write made before it is asked. The hosting view keeps
  // `rootView` (not null) for as long as it lives; the models that `rootView` reads must outlive
  // the hosting view.
  [[nodiscard]] virtual std::shared_ptr<appkit::View> makeHostingView(
      std::shared_ptr<const View> rootView) = 0;
};

}  // namespace corvane::swiftui

#pragma once

// The AppKit seam on Qt 6: the application on Qt's event loop, the status item as our own
// StatusNotifierItem on the session bus (an XEmbed tray icon where no watcher runs), menus as
// QMenu popups and exported menus, our own symbols, the desktop's fonts and an orange. Alerts and
// the workspace come from elsewhere, through the constructor. Main thread only.

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/AppKit.h"
#include "platform/qt/QtGraphics.h"
#include "platform/qt/StatusHosts.h"

namespace corvane::qt {

class QtApplication final : public appkit::Application {
 public:
  void setDelegate(appkit::ApplicationDelegate* delegate) override { appDelegate = delegate; }
  // accessory: the application keeps running with no window open; it shows no window of its own
  // anyway, and popups and dialogs take no taskbar entry.
  void setActivationPolicy(appkit::ActivationPolicy policy) override;
  void run() override;
  void terminate() override;
  void activate() override;

 private:
  appkit::ApplicationDelegate* appDelegate = nullptr;
  bool isTerminated = false;
};

struct QtAppKitConfig {
  // Where status items are published; not connected: every item is a tray icon.
  QDBusConnection bus = QDBusConnection(QString());
  // Where the private folder for the icon files that some hosts read by name is made: empty, the
  // session's runtime folder when it is private, else one in the user's cache (IconFolder::
  // parentFor). Made when first needed
  // and removed with the status item; where none can be made, hosts get the icon as pixmaps.
  QString iconFolderParent;
  // Falls back to an XEmbed tray icon where no StatusNotifierWatcher runs. Only tests turn it off.
  bool isTrayIconAllowedForTesting = true;
  // Whether a click on the item may open the popup menu: a Wayland client cannot place a window
  // beside the panel, so there the hosts open the exported menu instead. Unset: decided from
  // Qt's platform.
  std::optional<bool> canPlacePopups;
  // Reads the command line of a process that hosts status items, to know which host it is.
  // Unset: from /proc.
  CommandLineReader commandLineOfForTesting;
  // Told when a popup menu opens (true) and closes (false).
  std::function<void(bool)> setTracking;
  appkit::Workspace* workspace = nullptr;
  std::function<std::unique_ptr<appkit::Alert>()> makeAlert;
  std::function<std::unique_ptr<appkit::Alert>(const foundation::Error&)> alertWithError;
};

class QtAppKit final : public appkit::AppKit {
 public:
  // A QApplication must exist first. The workspace must outlive this object.
  explicit QtAppKit(QtAppKitConfig configuration);
  ~QtAppKit() override;
  QtAppKit(const QtAppKit&) = delete;
  QtAppKit& operator=(const QtAppKit&) = delete;

  [[nodiscard]] appkit::Application& sharedApplication() override { return application; }
  [[nodiscard]] appkit::Workspace& sharedWorkspace() override { return *config.workspace; }
  [[nodiscard]] std::shared_ptr<appkit::StatusItem> statusItem(double length) override;
  [[nodiscard]] std::shared_ptr<appkit::Menu> makeMenu() override;
  [[nodiscard]] std::shared_ptr<appkit::MenuItem> makeMenuItem(std::string title,
                                                               std::string action,
                                                               std::string keyEquivalent) override;
  [[nodiscard]] std::shared_ptr<appkit::MenuItem> separatorItem() override;
  [[nodiscard]] std::shared_ptr<appkit::Image> systemSymbolImage(std::string_view name) override;
  [[nodiscard]] std::shared_ptr<appkit::Image> drawnImage(appkit::Size size, bool isFlipped,
                                                          appkit::DrawingHandler handler) override;
  [[nodiscard]] appkit::Font menuBarFont(double pointSize) override;
  [[nodiscard]] appkit::Font monospacedDigitSystemFont(double pointSize,
                                                       appkit::FontWeight weight) override;
  [[nodiscard]] appkit::Color systemOrangeColor() override;
  [[nodiscard]] std::unique_ptr<appkit::Alert> makeAlert() override;
  [[nodiscard]] std::unique_ptr<appkit::Alert> alertWithError(
      const foundation::Error& error) override;

 private:
  QtAppKitConfig config;
  QtApplication application;
  std::shared_ptr<DrawingContext> drawingContext;
  int itemCount = 0;
};

}  // namespace corvane::qt

#pragma once

// Hand-written doubles of the user-interface seam that record what the program does: every write
// to the status button, the menu as built, the frames given to views, the images asked for and
// drawn, the alerts shown and the workspace calls. Nothing is drawn on a screen.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AppKit.h"
#include "platform/SwiftUI.h"

namespace corvane::testing {

// One write to the status button, in the order made.
struct ButtonWrite {
  enum class Property : std::uint8_t { imagePosition, image, title, font, tint };
  Property property;
  // The title written, or a description of the other values ("none", the image's symbol name).
  std::string value;
};

class FakeImage final : public appkit::Image {
 public:
  // A symbol image (name set) or a drawn one (handler set).
  FakeImage(std::string name, appkit::Size size, std::optional<double> pointSize);
  FakeImage(appkit::Size size, bool isFlippedImage, appkit::DrawingHandler drawingHandler);

  appkit::Size size() const override { return imageSize; }
  std::shared_ptr<appkit::Image> withSymbolConfiguration(
      const appkit::SymbolConfiguration& configuration) const override;
  void drawInRect(appkit::Rect rect) const override;
  bool isTemplate() const override { return isTemplateImage; }
  void setTemplate(bool isTemplate) override { isTemplateImage = isTemplate; }

  // Runs the drawing handler of a drawn image with its bounds; returns the handler's answer
  // (false for a symbol image). What it draws goes to the AppKit's drawLog.
  bool drawForTesting() const;

  std::string symbolName;
  appkit::Size imageSize;
  std::optional<double> configuredPointSize;
  bool isFlipped = false;
  appkit::DrawingHandler handler;
  bool isTemplateImage = false;
  // Where drawInRect records the symbol's name and rectangle; shared by one AppKit's images.
  std::vector<std::pair<std::string, appkit::Rect>>* drawLog = nullptr;
};

class FakeButton final : public appkit::StatusBarButton {
 public:
  appkit::ImagePosition imagePosition() const override { return position; }
  void setImagePosition(appkit::ImagePosition value) override;
  std::shared_ptr<appkit::Image> image() const override { return currentImage; }
  void setImage(std::shared_ptr<appkit::Image> value) override;
  std::string title() const override { return currentTitle; }
  void setTitle(std::string value) override;
  std::optional<appkit::Font> font() const override { return currentFont; }
  void setFont(appkit::Font value) override;
  std::optional<appkit::Color> contentTintColor() const override { return tint; }
  void setContentTintColor(std::optional<appkit::Color> value) override;

  // The symbol name of the current image's centred symbol; empty when no image is set.
  [[nodiscard]] std::optional<std::string> shownSymbolForTesting() const;

  appkit::ImagePosition position = appkit::ImagePosition::noImage;
  std::shared_ptr<appkit::Image> currentImage;
  std::string currentTitle;
  std::optional<appkit::Font> currentFont;
  std::optional<appkit::Color> tint;
  std::vector<ButtonWrite> writes;
};

class FakeView final : public appkit::View {
 public:
  // `fittingAtCall` gives the fitting size at each call, so a test can tie it to a model.
  explicit FakeView(std::function<appkit::Size()> fittingAtCall)
      : fitting(std::move(fittingAtCall)) {}
  appkit::Size fittingSize() const override { return fitting(); }
  appkit::Rect frame() const override { return currentFrame; }
  void setFrame(appkit::Rect frame) override;

  std::function<appkit::Size()> fitting;
  appkit::Rect currentFrame;
  std::vector<appkit::Rect> frames;
};

class FakeMenuItem final : public appkit::MenuItem {
 public:
  FakeMenuItem(bool isSeparatorLine, std::string title, std::string action,
               std::string keyEquivalent)
      : isSeparator(isSeparatorLine),
        itemTitle(std::move(title)),
        itemAction(std::move(action)),
        itemKeyEquivalent(std::move(keyEquivalent)) {}

  bool isSeparatorItem() const override { return isSeparator; }
  std::string title() const override { return itemTitle; }
  std::string action() const override { return itemAction; }
  std::string keyEquivalent() const override { return itemKeyEquivalent; }
  appkit::ActionTarget* target() const override { return itemTarget; }
  void setTarget(appkit::ActionTarget* target) override { itemTarget = target; }
  std::shared_ptr<appkit::View> view() const override { return itemView; }
  void setView(std::shared_ptr<appkit::View> view) override { itemView = std::move(view); }
  appkit::ControlState state() const override { return itemState; }
  void setState(appkit::ControlState state) override;

  bool isSeparator;
  std::string itemTitle;
  std::string itemAction;
  std::string itemKeyEquivalent;
  appkit::ActionTarget* itemTarget = nullptr;
  std::shared_ptr<appkit::View> itemView;
  appkit::ControlState itemState = appkit::ControlState::off;
  int stateWrites = 0;
};

class FakeMenu final : public appkit::Menu {
 public:
  appkit::MenuDelegate* delegate() const override { return menuDelegate; }
  void setDelegate(appkit::MenuDelegate* delegate) override { menuDelegate = delegate; }
  void addItem(std::shared_ptr<appkit::MenuItem> item) override { menuItems.push_back(item); }
  std::vector<std::shared_ptr<appkit::MenuItem>> items() const override { return menuItems; }
  bool isShowingItemViews() const override { return isShowingViews; }

  appkit::MenuDelegate* menuDelegate = nullptr;
  std::vector<std::shared_ptr<appkit::MenuItem>> menuItems;
  bool isShowingViews = true;
};

class FakeStatusItem final : public appkit::StatusItem {
 public:
  explicit FakeStatusItem(bool isButtonMade) : hasButton(isButtonMade) {}
  appkit::StatusBarButton* button() override { return hasButton ? &fakeButton : nullptr; }
  void setMenu(std::shared_ptr<appkit::Menu> menu) override { itemMenu = std::move(menu); }
  std::shared_ptr<appkit::Menu> menu() const override { return itemMenu; }

  bool hasButton;
  FakeButton fakeButton;
  std::shared_ptr<appkit::Menu> itemMenu;
};

class FakeApplication final : public appkit::Application {
 public:
  void setDelegate(appkit::ApplicationDelegate* delegate) override { appDelegate = delegate; }
  void setActivationPolicy(appkit::ActivationPolicy policy) override { activationPolicy = policy; }
  // Calls the delegate's did-finish-launching once, then `whileRunning` (the test's events), as
  // an event loop would; returns at once.
  void run() override;
  void terminate() override { ++terminateCalls; }
  void activate() override { ++activateCalls; }

  appkit::ApplicationDelegate* appDelegate = nullptr;
  std::optional<appkit::ActivationPolicy> activationPolicy;
  std::function<void()> whileRunning;
  int runCalls = 0;
  int terminateCalls = 0;
  int activateCalls = 0;
};

// One alert as the program built and ran it.
struct AlertRecord {
  std::string messageText;
  std::string informativeText;
  std::vector<std::string> buttons;
  bool showsSuppressionButton = false;
  std::optional<foundation::Error> error;
  int runModalCalls = 0;
};

class FakeAlert final : public appkit::Alert {
 public:
  FakeAlert(std::vector<AlertRecord>& records, appkit::ModalResponse givenResponse,
            bool isSuppressionChecked, std::function<void()> onRunModal);
  void setMessageText(std::string text) override { record.messageText = std::move(text); }
  void setInformativeText(std::string text) override { record.informativeText = std::move(text); }
  void addButtonWithTitle(std::string title) override {
    record.buttons.push_back(std::move(title));
  }
  void setShowsSuppressionButton(bool shows) override { record.showsSuppressionButton = shows; }
  appkit::ControlState suppressionButtonState() const override;
  appkit::ModalResponse runModal() override;

  AlertRecord record;

 private:
  std::vector<AlertRecord>& shown;
  appkit::ModalResponse response;
  bool isSuppressionOn;
  std::function<void()> onRun;
};

class FakeRunningApplication final : public appkit::RunningApplication {
 public:
  explicit FakeRunningApplication(std::int64_t processId) : pid(processId) {}
  std::int64_t processIdentifier() const override { return pid; }
  bool terminate() override;

  std::int64_t pid;
  int terminateCalls = 0;
  // Where terminate calls are logged, in order, with the pid.
  std::vector<std::string>* log = nullptr;
};

class FakeWorkspace final : public appkit::Workspace {
 public:
  struct OpenCall {
    std::string bundlePath;
    bool createsNewApplicationInstance;
    appkit::OpenApplicationCompletion completion;
  };

  void openApplication(const std::string& bundlePath, bool createsNewApplicationInstance,
                       appkit::OpenApplicationCompletion completion) override;
  std::vector<std::shared_ptr<appkit::RunningApplication>> runningApplications(
      std::string_view bundleIdentifier) override;
  std::shared_ptr<appkit::RunningApplication> currentApplication() override { return current; }

  std::shared_ptr<FakeRunningApplication> current = std::make_shared<FakeRunningApplication>(100);
  // Running applications by identifier (the current one among them where the test puts it).
  std::map<std::string, std::vector<std::shared_ptr<appkit::RunningApplication>>, std::less<>>
      running;
  std::vector<std::string> identifiersAsked;
  std::vector<OpenCall> openCalls;
  // Shared order of the calls the move makes, for tests of step order.
  std::vector<std::string>* log = nullptr;
};

class FakeAppKit final : public appkit::AppKit {
 public:
  // Symbols the fake system knows, with their size at its default configuration (their size at
  // a point size p is scaled by p / kDefaultSymbolPointSize).
  static constexpr double kDefaultSymbolPointSize = 13;

  FakeAppKit();

  appkit::Application& sharedApplication() override { return application; }
  appkit::Workspace& sharedWorkspace() override { return workspace; }
  std::shared_ptr<appkit::StatusItem> statusItem(double length) override;
  std::shared_ptr<appkit::Menu> makeMenu() override;
  std::shared_ptr<appkit::MenuItem> makeMenuItem(std::string title, std::string action,
                                                 std::string keyEquivalent) override;
  std::shared_ptr<appkit::MenuItem> separatorItem() override;
  std::shared_ptr<appkit::Image> systemSymbolImage(std::string_view name) override;
  std::shared_ptr<appkit::Image> drawnImage(appkit::Size size, bool isFlipped,
                                            appkit::DrawingHandler handler) override;
  appkit::Font menuBarFont(double pointSize) override;
  appkit::Font monospacedDigitSystemFont(double pointSize, appkit::FontWeight weight) override;
  appkit::Color systemOrangeColor() override { return orange; }
  std::unique_ptr<appkit::Alert> makeAlert() override;
  std::unique_ptr<appkit::Alert> alertWithError(const foundation::Error& error) override;

  // The user chooses `item` in the open menu: its target gets the action, or with none the
  // application ("terminate:" quits).
  void choose(appkit::MenuItem& item);
  // The user clicks the status item and the menu opens; `isShowingViews` false opens it as a
  // panel that draws the exported menu itself does. closeMenu closes it.
  void openMenu(bool isShowingViews = true);
  void closeMenu();

  // Settings of the fake system.
  bool hasButton = true;
  std::map<std::string, appkit::Size, std::less<>> symbols;
  double menuBarPointSize = 13;
  appkit::Color orange{1.0, 0.584, 0.0, 1.0};
  // What the next alerts answer, in order; 1000 (first button) when none is queued.
  std::deque<appkit::ModalResponse> alertResponses;
  bool isSuppressionCheckedByUser = false;

  // Records.
  FakeApplication application;
  FakeWorkspace workspace;
  std::vector<double> statusItemLengths;
  std::shared_ptr<FakeStatusItem> lastStatusItem;
  std::vector<std::string> symbolLookups;
  std::vector<std::shared_ptr<FakeImage>> drawnImages;
  std::vector<std::pair<std::string, appkit::Rect>> drawLog;
  std::vector<AlertRecord> alertsShown;
  // Called at each alert's runModal, for step-order logs.
  std::function<void()> onAlertRun;
};

// The panel's host view: a FakeView whose fitting size follows the panel's content (its row
// count), so that a resize after each model write can be told apart.
class FakeHostingViews final : public swiftui::HostingViews {
 public:
  std::shared_ptr<appkit::View> makeHostingView(
      std::shared_ptr<const swiftui::View> rootView) override;

  std::vector<std::shared_ptr<FakeView>> made;
  // The root view of each, as it was handed over.
  std::vector<std::shared_ptr<const swiftui::View>> rootViews;
};

}  // namespace corvane::testing

/*
 * Implements the benchmark's platform from doubles of the application kit, hosting views, bundle,
 * file manager, user defaults and service seams. Each double keeps what it is given and does no
 * other work. Doubles owns one of each, plus a Platform whose references point at them. The clock,
 * run loop, machine and words come from the caller. Only calls to the status button's setters are
 * counted, and buttonWrites reads that count back through the one shared status item.
 */
#include "bench/BenchPlatform.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::bench {

namespace {

using appkit::Color;
using appkit::ControlState;
using appkit::Font;
using appkit::Image;
using appkit::ImagePosition;
using appkit::Menu;
using appkit::MenuItem;
using appkit::Rect;
using appkit::Size;
using appkit::View;

// An image that draws nothing and keeps only a size and a template flag.
class StillImage final : public Image {
 public:
  explicit StillImage(Size imageSize) : drawnSize(imageSize) {}
  Size size() const override { return drawnSize; }
  // A symbol configuration changes nothing here: the result is a new image of the same size.
  std::shared_ptr<Image> withSymbolConfiguration(
      const appkit::SymbolConfiguration&) const override {
    return std::make_shared<StillImage>(drawnSize);
  }
  void drawInRect(Rect) const override {}
  bool isTemplate() const override { return isTemplateImage; }
  void setTemplate(bool isTemplate) override { isTemplateImage = isTemplate; }

 private:
  Size drawnSize;
  bool isTemplateImage = false;
};

// Reports one fitting size, 260 by 200, whatever it hosts, and keeps the last frame it is given.
class StillView final : public View {
 public:
  Size fittingSize() const override { return {260, 200}; }
  Rect frame() const override { return currentFrame; }
  void setFrame(Rect frame) override { currentFrame = frame; }

 private:
  Rect currentFrame;
};

// Holds a menu item's strings and state; separators are this same class, with an empty title,
// action and key and the flag set.
class StillMenuItem final : public MenuItem {
 public:
  StillMenuItem(std::string itemTitle, std::string itemAction, std::string itemKey,
                bool isSeparator)
      : text(std::move(itemTitle)),
        selector(std::move(itemAction)),
        key(std::move(itemKey)),
        isSeparatorValue(isSeparator) {}
  bool isSeparatorItem() const override { return isSeparatorValue; }
  std::string title() const override { return text; }
  std::string action() const override { return selector; }
  std::string keyEquivalent() const override { return key; }
  appkit::ActionTarget* target() const override { return actionTarget; }
  void setTarget(appkit::ActionTarget* target) override { actionTarget = target; }
  std::shared_ptr<View> view() const override { return itemView; }
  void setView(std::shared_ptr<View> view) override { itemView = std::move(view); }
  ControlState state() const override { return itemState; }
  void setState(ControlState state) override { itemState = state; }

 private:
  std::string text;
  std::string selector;
  std::string key;
  bool isSeparatorValue;
  appkit::ActionTarget* actionTarget = nullptr;
  std::shared_ptr<View> itemView;
  ControlState itemState = ControlState::off;
};

class StillMenu final : public Menu {
 public:
  appkit::MenuDelegate* delegate() const override { return menuDelegate; }
  void setDelegate(appkit::MenuDelegate* delegate) override { menuDelegate = delegate; }
  void addItem(std::shared_ptr<MenuItem> item) override { menuItems.push_back(std::move(item)); }
  // Returns the vector by value, so each call copies the shared pointers.
  std::vector<std::shared_ptr<MenuItem>> items() const override { return menuItems; }
  bool isShowingItemViews() const override { return true; }

 private:
  appkit::MenuDelegate* menuDelegate = nullptr;
  std::vector<std::shared_ptr<MenuItem>> menuItems;
};

// Every setter call adds one, whether or not the value changes, and no getter does. Writing the
// same title twice counts two, so the count measures the calls the delegate makes, not visible
// changes.
class CountingButton final : public appkit::StatusBarButton {
 public:
  ImagePosition imagePosition() const override { return position; }
  void setImagePosition(ImagePosition value) override {
    position = value;
    ++writes;
  }
  std::shared_ptr<Image> image() const override { return currentImage; }
  void setImage(std::shared_ptr<Image> value) override {
    currentImage = std::move(value);
    ++writes;
  }
  std::string title() const override { return currentTitle; }
  void setTitle(std::string value) override {
    currentTitle = std::move(value);
    ++writes;
  }
  std::optional<Font> font() const override { return currentFont; }
  void setFont(Font value) override {
    currentFont = std::move(value);
    ++writes;
  }
  std::optional<Color> contentTintColor() const override { return tint; }
  void setContentTintColor(std::optional<Color> value) override {
    tint = value;
    ++writes;
  }

  // Public so that buttonWrites can read it through the status item.
  std::size_t writes = 0;

 private:
  ImagePosition position = ImagePosition::noImage;
  std::shared_ptr<Image> currentImage;
  std::string currentTitle;
  std::optional<Font> currentFont;
  std::optional<Color> tint;
};

class StillStatusItem final : public appkit::StatusItem {
 public:
  // The same button on every call, so its count covers the whole run.
  appkit::StatusBarButton* button() override { return &statusButton; }
  void setMenu(std::shared_ptr<Menu> menu) override { itemMenu = std::move(menu); }
  std::shared_ptr<Menu> menu() const override { return itemMenu; }

  CountingButton statusButton;

 private:
  std::shared_ptr<Menu> itemMenu;
};

// Launches nothing and shows nothing: the benchmark drives the delegate itself.
class StillApplication final : public appkit::Application {
 public:
  void setDelegate(appkit::ApplicationDelegate*) override {}
  void setActivationPolicy(appkit::ActivationPolicy) override {}
  void run() override {}
  void terminate() override {}
  void activate() override {}
};

class NoWorkspace final : public appkit::Workspace {
 public:
  void openApplication(const std::string&, bool,
                       appkit::OpenApplicationCompletion completion) override {
    // Calls the completion at once, inside this call, with an error in the domain bench and code
    // 1.
    completion(foundation::Error{"bench", 1, "Nothing is opened here."});
  }
  std::vector<std::shared_ptr<appkit::RunningApplication>> runningApplications(
      std::string_view) override {
    // No application is ever found running, for any identifier.
    return {};
  }
  std::shared_ptr<appkit::RunningApplication> currentApplication() override { return nullptr; }
};

class StillAppKit final : public appkit::AppKit {
 public:
  appkit::Application& sharedApplication() override { return application; }
  appkit::Workspace& sharedWorkspace() override { return workspace; }
  // Hands back the one shared item whatever length is asked and however often it is called. The
  // count buttonWrites reads therefore covers every status item the delegate takes.
  std::shared_ptr<appkit::StatusItem> statusItem(double) override { return item; }
  std::shared_ptr<Menu> makeMenu() override { return std::make_shared<StillMenu>(); }
  std::shared_ptr<MenuItem> makeMenuItem(std::string title, std::string action,
                                         std::string keyEquivalent) override {
    return std::make_shared<StillMenuItem>(std::move(title), std::move(action),
                                           std::move(keyEquivalent), false);
  }
  std::shared_ptr<MenuItem> separatorItem() override {
    return std::make_shared<StillMenuItem>("", "", "", true);
  }
  // Every symbol exists, at one size.
  std::shared_ptr<Image> systemSymbolImage(std::string_view) override {
    return std::make_shared<StillImage>(Size{17, 15});
  }
  std::shared_ptr<Image> drawnImage(Size size, bool, appkit::DrawingHandler) override {
    return std::make_shared<StillImage>(size);
  }
  Font menuBarFont(double pointSize) override {
    // A size of zero or less takes 13 instead: 0 gives 13, and 11 stays 11.
    return Font{"Bench", pointSize > 0 ? pointSize : 13};
  }
  Font monospacedDigitSystemFont(double pointSize, appkit::FontWeight) override {
    // Keeps the size as given and marks the digits monospaced; the weight is ignored.
    Font font{"Bench", pointSize};
    font.isMonospacedDigits = true;
    return font;
  }
  // A fixed colour, with components from 0 to 1 in red, green, blue, alpha order.
  Color systemOrangeColor() override { return Color{1.0, 0.584, 0.0, 1.0}; }
  // Neither factory makes an alert; both return null.
  std::unique_ptr<appkit::Alert> makeAlert() override { return nullptr; }
  std::unique_ptr<appkit::Alert> alertWithError(const foundation::Error&) override {
    return nullptr;
  }

  // Made once per StillAppKit and shared with every statusItem caller; Doubles reaches its button
  // through it.
  const std::shared_ptr<StillStatusItem> item = std::make_shared<StillStatusItem>();

 private:
  StillApplication application;
  NoWorkspace workspace;
};

class StillHostingViews final : public swiftui::HostingViews {
 public:
  // A fresh view for each call; the content passed in is not kept.
  std::shared_ptr<View> makeHostingView(std::shared_ptr<const swiftui::View>) override {
    return std::make_shared<StillView>();
  }
};

// The application's bundle in /Applications, where it stays; no settings stored.
class InApplications final : public foundation::Bundle,
                             public foundation::FileManager,
                             public foundation::UserDefaults {
 public:
  std::string bundlePath() override { return "/Applications/Corvane.app"; }
  std::optional<std::string> bundleIdentifier() override { return "org.corvane.Corvane"; }

  std::string homeDirectory() override { return "/home/bench"; }
  std::string systemApplicationsFolder() override { return "/Applications"; }
  std::string resolvingSymlinks(const std::string& path) override { return path; }
  // Only these two paths exist: /Applications/Corvane.app and /Applications give true, while
  // /home/bench/Applications gives false.
  bool fileExists(const std::string& path) override {
    return path == "/Applications" || path == bundlePath();
  }
  // Moving to the trash and copying both fail with the same bench error, so no file ever changes.
  std::optional<foundation::Error> trashItem(const std::string&) override { return refusal(); }
  std::optional<foundation::Error> copyItem(const std::string&, const std::string&) override {
    return refusal();
  }
  // Enumerating any folder yields no listing at all.
  std::optional<std::vector<std::string>> enumerator(const std::string&) override {
    return std::nullopt;
  }
  // Gives -1 for every path and attribute.
  int removeExtendedAttribute(const std::string&, std::string_view) override { return -1; }

  // Every key reads false. A write reports no failure but stores nothing, so the next read is
  // false again.
  bool boolForKey(std::string_view) override { return false; }
  std::optional<foundation::UserDefaultsFailure> setBool(bool, std::string_view) override {
    return std::nullopt;
  }

 private:
  static foundation::Error refusal() { return {"bench", 1, "Nothing is moved here."}; }
};

// Stands in for login-item registration, the updater and notifications, none of which does
// anything.
class NoServices final : public servicemanagement::ServiceManagement,
                         public servicemanagement::AppService,
                         public updater::Updater,
                         public usernotifications::UserNotifications {
 public:
  servicemanagement::AppService& mainAppService() override { return *this; }
  // Stays notRegistered even after registerService has reported success.
  servicemanagement::AppServiceStatus status() override {
    return servicemanagement::AppServiceStatus::notRegistered;
  }
  std::optional<foundation::Error> registerService() override { return std::nullopt; }
  std::optional<foundation::Error> unregisterService() override { return std::nullopt; }

  // Each call makes a new controller whose check does nothing; both arguments are ignored.
  std::unique_ptr<updater::UpdaterController> makeController(
      bool, updater::UserDriverDelegate*) override {
    return std::make_unique<NoChecks>();
  }

  // Posts nothing; the notification and its id are dropped.
  void post(const usernotifications::Notification&,
            std::optional<usernotifications::NotificationId>, Completion) override {}

 private:
  class NoChecks final : public updater::UpdaterController {
   public:
    void checkForUpdates() override {}
  };
};

}  // namespace

// Owns the doubles and the Platform built from references to them.
struct BenchPlatform::Doubles {
  // One InApplications serves as bundle, file manager and user defaults. One NoServices serves as
  // service management, updater and user notifications.
  Doubles(foundation::Clock& clock, foundation::RunLoop& runLoop, iokit::IOKit& ioKit,
          foundation::PlatformWords words)
      : platform{.appKit = appKit,
                 .hostingViews = hostingViews,
                 .clock = clock,
                 .runLoop = runLoop,
                 .bundle = files,
                 .fileManager = files,
                 .userDefaults = files,
                 .ioKit = ioKit,
                 .serviceManagement = services,
                 .updater = services,
                 .userNotifications = services,
                 .words = std::move(words)} {}

  StillAppKit appKit;
  StillHostingViews hostingViews;
  InApplications files;
  NoServices services;
  // Declared last, so the members it refers to are built before it and destroyed after it.
  Platform platform;
};

// Doubles sits on the heap, so the addresses the Platform refers to stay fixed for the
// BenchPlatform's life.
BenchPlatform::BenchPlatform(foundation::Clock& clock, foundation::RunLoop& runLoop,
                             iokit::IOKit& ioKit, foundation::PlatformWords words)
    : doubles(std::make_unique<Doubles>(clock, runLoop, ioKit, std::move(words))) {}

// Defined here, where Doubles is complete, which unique_ptr's deleter needs.
BenchPlatform::~BenchPlatform() = default;

Platform& BenchPlatform::platform() {
  return doubles->platform;
}

std::size_t BenchPlatform::buttonWrites() const {
  // Reaches the counter through the shared status item. statusItem returns that item on every
  // call, so this sums every button write the delegate has made.
  return doubles->appKit.item->statusButton.writes;
}

}  // namespace corvane::bench

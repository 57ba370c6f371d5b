#include "src/AppDelegate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace corvane {

namespace {

using foundation::localizedString;

constexpr std::string_view kToggleOpenAtLoginAction = "toggleOpenAtLogin";
constexpr std::string_view kCheckForUpdatesAction = "checkForUpdates";
constexpr std::string_view kTerminateAction = "terminate:";

// The symbols that fix the size of every status image, so that the title does not move when the
// symbol changes.
constexpr std::array<std::string_view, 3> kReferenceSymbols = {"battery.100percent", "bolt.fill",
                                                               "powerplug.fill"};

}  // namespace

int applicationMain(Platform& platform) {
  appkit::Application& application = platform.appKit.sharedApplication();
  // Both live until the event loop has ended, which is when the process ends.
  const auto delegate = std::make_shared<AppDelegate>(platform);
  application.setDelegate(delegate.get());
  application.setActivationPolicy(appkit::ActivationPolicy::accessory);
  application.run();
  return EXIT_SUCCESS;
}

AppDelegate::AppDelegate(Platform& hostPlatform)
    : platform(hostPlatform),
      location(hostPlatform.appKit, hostPlatform.bundle, hostPlatform.fileManager,
               hostPlatform.userDefaults, hostPlatform.runLoop, hostPlatform.words),
      statusItem(hostPlatform.appKit.statusItem(appkit::kVariableStatusItemLength)),
      meter(hostPlatform.ioKit),
      openAtLoginItem(hostPlatform.appKit.makeMenuItem(localizedString("Open at Login"),
                                                       std::string(kToggleOpenAtLoginAction), "")),
      titleFont(makeTitleFont()),
      notifications(hostPlatform.userNotifications) {}

AppDelegate::~AppDelegate() = default;

appkit::Font AppDelegate::makeTitleFont() {
  const double pointSize = platform.appKit.menuBarFont(0).pointSize;
  return platform.appKit.monospacedDigitSystemFont(pointSize, appkit::FontWeight::regular);
}

void AppDelegate::applicationDidFinishLaunching() {
  buildMenu();
  prepareButton();
  refresh();
  schedulePoll(kPollInterval);
  (void)updater();
  // Queued, so that a move prompt can only show once the status item and its menu are in place.
  platform.runLoop.dispatchAsync([weakSelf = weak_from_this()] {
    if (const auto self = weakSelf.lock()) {
      self->checkLocationAtLaunch();
    }
  });
}

const std::shared_ptr<appkit::View>& AppDelegate::panel() {
  if (!lazyPanel) {
    lazyPanel = platform.hostingViews.makeHostingView(
        std::make_shared<const PowerPanel>(panelModel, platform.words.computer, &history, true));
  }
  return lazyPanel;
}

corvane::updater::UpdaterController& AppDelegate::updater() {
  if (!lazyUpdater) {
    const bool isInApplicationsFolder = location.isInApplicationsFolder();
    lazyUpdater = platform.updater.makeController(isInApplicationsFolder, this);
  }
  return *lazyUpdater;
}

// ---------------------------------------------------------------------------------------------
// Refresh cycle.
// ---------------------------------------------------------------------------------------------

void AppDelegate::schedulePoll(foundation::TimeInterval interval) {
  // Held weakly: a timer that outlives the delegate fires once and does nothing.
  auto next = platform.runLoop.makeTimer(interval, false,
                                         std::weak_ptr<foundation::TimerTarget>(weak_from_this()));
  next->setTolerance(kPollTolerance);
  // Common modes: polls, and with them the panel's updates, go on while the menu is open.
  platform.runLoop.addTimer(next, foundation::RunLoopMode::common);
  timer = std::move(next);
}

void AppDelegate::timerFired(foundation::Timer&) {
  poll();
}

void AppDelegate::poll() {
  const SMCFrame frame = readFrame(meter);
  if (!rules.pollCallsForSample(platform.clock.now(), frame)) {
    schedulePoll(kPollInterval);
    return;
  }
  refresh();
  schedulePoll(kPauseAfterRefresh);
}

void AppDelegate::refresh() {
  const foundation::Date now = platform.clock.now();
  const PowerSample sample = meter.sample();
  if (!rules.commitSample(now, sample)) {
    return;
  }
  recordHistory(sample);
  if (isMenuOpen) {
    updatePanel(sample);
  }
  updateStatusItem(sample);
  notifications.update(rules.displayedState(), sample, now);
}

void AppDelegate::updatePanel(const PowerSample& sample) {
  panelModel.setSample(sample);
  panelModel.setState(rules.displayedState());
  // Sizing measures text, and with it loads the fonts, which a panel that draws the menu itself
  // from the rows never needs.
  if (!isPanelOnScreen) {
    return;
  }
  const std::shared_ptr<appkit::View>& view = panel();
  // Asked after both writes, so that the size fits the new content.
  const appkit::Size fitting = view->fittingSize();
  view->setFrame(appkit::Rect{view->frame().origin, fitting});
}

void AppDelegate::recordHistory(const PowerSample& sample) {
  // The limit matters only on external power: to the time until charging stops, and on hold.
  history.record(platform.clock.now(), sample, meter.batteryEnergy(),
                 sample.isExternalPowerConnected ? meter.chargeLimit() : std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Status item.
// ---------------------------------------------------------------------------------------------

void AppDelegate::prepareButton() {
  appkit::StatusBarButton* button = statusItem->button();
  if (button == nullptr) {
    return;
  }
  button->setImagePosition(appkit::ImagePosition::imageLeading);
  button->setFont(titleFont);
}

std::optional<std::string> AppDelegate::symbolName(PowerState state,
                                                   std::optional<std::int64_t> level) {
  switch (state.kind()) {
    case PowerState::Case::charging:
      return "bolt.fill";
    case PowerState::Case::charged:
    case PowerState::Case::onHold:
      return "powerplug.fill";
    case PowerState::Case::noBattery:
      return std::nullopt;
    case PowerState::Case::battery:
    case PowerState::Case::assisted:
      break;
  }
  // The level rounded to a quarter; a tie keeps the lower quarter, and an unknown level shows a
  // full battery.
  const std::int64_t percent = level.value_or(100);
  std::int64_t best = 0;
  for (const std::int64_t candidate : {0, 25, 50, 75, 100}) {
    // Distances compared as unsigned magnitudes, so that no level can overflow them.
    const auto distance = [percent](std::int64_t quarter) {
      return percent >= quarter ? static_cast<std::uint64_t>(percent) - quarter
                                : static_cast<std::uint64_t>(quarter) - percent;
    };
    if (distance(candidate) < distance(best)) {
      best = candidate;
    }
  }
  return "battery." + std::to_string(best) + "percent";
}

std::shared_ptr<appkit::Image> AppDelegate::statusImage(std::string_view name) {
  const appkit::SymbolConfiguration configuration{titleFont.pointSize, appkit::FontWeight::regular};
  const auto configured = [&](std::string_view symbol) -> std::shared_ptr<appkit::Image> {
    const std::shared_ptr<appkit::Image> image = platform.appKit.systemSymbolImage(symbol);
    return image ? image->withSymbolConfiguration(configuration) : nullptr;
  };

  std::shared_ptr<appkit::Image> symbol = configured(name);
  if (!symbol) {
    return nullptr;
  }

  appkit::Size canvas;
  for (const std::string_view reference : kReferenceSymbols) {
    if (const auto image = configured(reference)) {
      canvas.width = std::max(canvas.width, image->size().width);
      canvas.height = std::max(canvas.height, image->size().height);
    }
  }

  auto image =
      platform.appKit.drawnImage(canvas, false, [symbol = std::move(symbol), canvas](appkit::Rect) {
        const appkit::Size size = symbol->size();
        symbol->drawInRect(appkit::Rect{
            {(canvas.width - size.width) * 0.5, (canvas.height - size.height) * 0.5}, size});
        return true;
      });
  image->setTemplate(true);
  return image;
}

void AppDelegate::updateStatusItem(const PowerSample& sample) {
  appkit::StatusBarButton* button = statusItem->button();
  if (button == nullptr) {
    return;
  }

  std::optional<std::string> name = symbolName(rules.displayedState(), sample.batteryLevel);
  // Compared level by level: std::optional's own comparison would take "never shown" for "no
  // symbol" and "no symbol shown" for a change.
  const bool isShown = shownSymbolName.has_value() && *shownSymbolName == name;
  if (!isShown) {
    shownSymbolName = name;
    button->setImage(name ? statusImage(*name) : nullptr);
  }

  if (button->font() != titleFont) {
    button->setFont(titleFont);
  }

  // An absent reading keeps the last one in view; only an empty title shows the absence.
  if (sample.system || button->title().empty()) {
    const bool isWide = rules.isTitleWide(platform.clock.now());
    std::string text = titleText(sample.system, isWide ? 3 : 2);
    if (text != button->title()) {
      button->setTitle(std::move(text));
    }
  }

  const std::optional<appkit::Color> tint =
      rules.displayedState() == PowerState::assisted()
          ? std::optional<appkit::Color>(platform.appKit.systemOrangeColor())
          : std::nullopt;
  if (button->contentTintColor() != tint) {
    button->setContentTintColor(tint);
  }
}

// ---------------------------------------------------------------------------------------------
// Status menu.
// ---------------------------------------------------------------------------------------------

void AppDelegate::buildMenu() {
  const auto panelItem = platform.appKit.makeMenuItem("", "", "");
  panelItem->setView(panel());

  const auto menu = platform.appKit.makeMenu();
  menu->setDelegate(this);
  openAtLoginItem->setTarget(this);

  menu->addItem(panelItem);
  menu->addItem(platform.appKit.separatorItem());
  menu->addItem(openAtLoginItem);

  const auto updatesItem = platform.appKit.makeMenuItem(localizedString("Check for Updates…"),
                                                        std::string(kCheckForUpdatesAction), "");
  updatesItem->setTarget(this);
  menu->addItem(updatesItem);

  menu->addItem(platform.appKit.separatorItem());

  menu->addItem(platform.appKit.makeMenuItem(localizedString("Quit Corvane"),
                                             std::string(kTerminateAction), "q"));

  statusItem->setMenu(menu);
}

void AppDelegate::menuNeedsUpdate(appkit::Menu&) {
  const bool isEnabled = platform.serviceManagement.mainAppService().status() ==
                         servicemanagement::AppServiceStatus::enabled;
  openAtLoginItem->setState(isEnabled ? appkit::ControlState::on : appkit::ControlState::off);
  // A panel that draws the menu from its rows may read them while it is closed, as often as it
  // likes: they show the reading the status item shows, and no sample of their own is taken.
  if (!isMenuOpen && rules.shownSample()) {
    updatePanel(*rules.shownSample());
  }
}

void AppDelegate::menuWillOpen(appkit::Menu& menu) {
  isMenuOpen = true;
  isPanelOnScreen = menu.isShowingItemViews();
  if (const std::optional<PowerSample>& shown = rules.shownSample()) {
    updatePanel(*shown);
  }
  refresh();
}

void AppDelegate::menuDidClose(appkit::Menu&) {
  isMenuOpen = false;
  isPanelOnScreen = false;
}

void AppDelegate::performAction(std::string_view action, appkit::MenuItem&) {
  if (action == kToggleOpenAtLoginAction) {
    toggleOpenAtLogin();
  } else if (action == kCheckForUpdatesAction) {
    checkForUpdates();
  }
}

// ---------------------------------------------------------------------------------------------
// Housekeeping.
// ---------------------------------------------------------------------------------------------

void AppDelegate::toggleOpenAtLogin() {
  servicemanagement::AppService& service = platform.serviceManagement.mainAppService();
  const std::optional<foundation::Error> error =
      service.status() == servicemanagement::AppServiceStatus::enabled ? service.unregisterService()
                                                                       : service.registerService();
  if (error) {
    // The service's own texts say what went wrong; the check mark follows the service's status
    // at the next opening of the menu.
    platform.appKit.alertWithError(*error)->runModal();
  }
}

void AppDelegate::checkForUpdates() {
  if (location.isInApplicationsFolder()) {
    updater().checkForUpdates();
  } else {
    location.offerMoveToApplicationsFolder(false);
  }
}

void AppDelegate::checkLocationAtLaunch() {
  location.checkLocationAtLaunch();
}

bool AppDelegate::supportsGentleScheduledUpdateReminders() {
  return true;
}

void AppDelegate::standardUserDriverWillHandleShowingUpdate(bool,
                                                            const corvane::updater::UpdateItem&,
                                                            corvane::updater::UserUpdateStage) {
  platform.appKit.sharedApplication().activate();
}

}  // namespace corvane

/*
 * Fakes of the AppKit interfaces that record the calls a test may check: button writes, frames,
 * state writes, alerts shown, workspace requests and symbol lookups. Images share FakeAppKit's
 * drawLog, so running a drawn image's handler shows which symbols it drew; FakeButton uses this to
 * report the symbol on screen. FakeAppKit also stands in for the user, choosing items and opening
 * or closing the last status item's menu through its delegate.
 */
#include "tests/support/FakeAppKit.h"

#include <sstream>
#include <utility>
#include <variant>

namespace corvane::testing {

namespace {

// Used for tint writes; an absent color reads "none".
std::string describe(const std::optional<appkit::Color>& color) {
  if (!color) {
    return "none";
  }
  std::ostringstream text;
  text << "rgba(" << color->red << ", " << color->green << ", " << color->blue << ", "
       << color->alpha << ")";
  return text.str();
}

}  // namespace

FakeImage::FakeImage(std::string name, appkit::Size size, std::optional<double> pointSize)
    : symbolName(std::move(name)), imageSize(size), configuredPointSize(pointSize) {}

FakeImage::FakeImage(appkit::Size size, bool isFlippedImage, appkit::DrawingHandler drawingHandler)
    : imageSize(size), isFlipped(isFlippedImage), handler(std::move(drawingHandler)) {}

std::shared_ptr<appkit::Image> FakeImage::withSymbolConfiguration(
    const appkit::SymbolConfiguration& configuration) const {
  // Drawn images have no symbol name and can't be reconfigured.
  if (symbolName.empty()) {
    return nullptr;
  }
  // Size scales with point size: a configuration at twice kDefaultSymbolPointSize turns a 27x13
  // symbol into 54x26.
  const double scale = configuration.pointSize / FakeAppKit::kDefaultSymbolPointSize;
  auto configured = std::make_shared<FakeImage>(
      symbolName, appkit::Size{imageSize.width * scale, imageSize.height * scale},
      configuration.pointSize);
  // The copy shares the log, so its draws are still seen.
  configured->drawLog = drawLog;
  return configured;
}

void FakeImage::drawInRect(appkit::Rect rect) const {
  if (drawLog != nullptr) {
    // Drawn images log an empty name; only symbol images name what was drawn.
    drawLog->emplace_back(symbolName, rect);
  }
}

bool FakeImage::drawForTesting() const {
  if (!handler) {
    return false;
  }
  // Runs the handler once over the image's own bounds at the origin; returns false when there is
  // no handler.
  return handler(appkit::Rect{{0, 0}, imageSize});
}

void FakeButton::setImagePosition(appkit::ImagePosition value) {
  position = value;
  // Every setter keeps the new value and appends a write in call order, so a test also sees
  // repeated or redundant writes.
  writes.push_back({ButtonWrite::Property::imagePosition, std::to_string(static_cast<int>(value))});
}

void FakeButton::setImage(std::shared_ptr<appkit::Image> value) {
  currentImage = std::move(value);
  // Logs the symbol the new image shows, found by drawing it.
  writes.push_back({ButtonWrite::Property::image, shownSymbolForTesting().value_or("none")});
}

void FakeButton::setTitle(std::string value) {
  currentTitle = std::move(value);
  writes.push_back({ButtonWrite::Property::title, currentTitle});
}

void FakeButton::setFont(appkit::Font value) {
  currentFont = value;
  writes.push_back(
      {ButtonWrite::Property::font, value.family + " " + std::to_string(value.pointSize)});
}

void FakeButton::setContentTintColor(std::optional<appkit::Color> value) {
  tint = value;
  writes.push_back({ButtonWrite::Property::tint, describe(value)});
}

std::optional<std::string> FakeButton::shownSymbolForTesting() const {
  // Only a FakeImage tied to a log can tell what it shows.
  const auto* image = dynamic_cast<const FakeImage*>(currentImage.get());
  if (image == nullptr || image->drawLog == nullptr) {
    return std::nullopt;
  }
  // Clears the shared log, so entries from earlier draws are lost. A symbol image set directly has
  // no handler and draws nothing, so it gives no symbol; the same holds for a drawn image that
  // draws zero symbols or several.
  image->drawLog->clear();
  image->drawForTesting();
  if (image->drawLog->size() != 1) {
    return std::nullopt;
  }
  return image->drawLog->front().first;
}

void FakeView::setFrame(appkit::Rect frame) {
  currentFrame = frame;
  frames.push_back(frame);
}

void FakeMenuItem::setState(appkit::ControlState state) {
  itemState = state;
  // Counted even when the state does not change.
  ++stateWrites;
}

// Calls the launch callback and whileRunning once, then returns; there is no loop to stop.
void FakeApplication::run() {
  ++runCalls;
  if (appDelegate != nullptr) {
    appDelegate->applicationDidFinishLaunching();
  }
  if (whileRunning) {
    whileRunning();
  }
}

// `records` is the app's list, held by reference, so it must outlive the alert.
FakeAlert::FakeAlert(std::vector<AlertRecord>& records, appkit::ModalResponse givenResponse,
                     bool isSuppressionChecked, std::function<void()> onRunModal)
    : shown(records),
      response(givenResponse),
      isSuppressionOn(isSuppressionChecked),
      onRun(std::move(onRunModal)) {}

appkit::ControlState FakeAlert::suppressionButtonState() const {
  // A hidden checkbox can't be ticked.
  return record.showsSuppressionButton && isSuppressionOn && record.runModalCalls > 0
             ? appkit::ControlState::on
             : appkit::ControlState::off;
}

appkit::ModalResponse FakeAlert::runModal() {
  ++record.runModalCalls;
  // A copy of the record as it is at this moment, including its run count, is kept for each time
  // the alert runs.
  shown.push_back(record);
  if (onRun) {
    onRun();
  }
  return response;
}

bool FakeRunningApplication::terminate() {
  ++terminateCalls;
  if (log != nullptr) {
    log->push_back("terminate " + std::to_string(pid));
  }
  // Always reports success.
  return true;
}

void FakeWorkspace::openApplication(const std::string& bundlePath,
                                    bool createsNewApplicationInstance,
                                    appkit::OpenApplicationCompletion completion) {
  if (log != nullptr) {
    log->push_back("open " + bundlePath);
  }
  // The completion is stored, not called, so the test can finish the request when it chooses.
  openCalls.push_back({bundlePath, createsNewApplicationInstance, std::move(completion)});
}

std::vector<std::shared_ptr<appkit::RunningApplication>> FakeWorkspace::runningApplications(
    std::string_view bundleIdentifier) {
  identifiersAsked.emplace_back(bundleIdentifier);
  const auto found = running.find(bundleIdentifier);
  // An identifier with no entry gives no applications.
  return found == running.end() ? std::vector<std::shared_ptr<appkit::RunningApplication>>{}
                                : found->second;
}

FakeAppKit::FakeAppKit() {
  // Sizes of the symbols at 13 pt, in points, as a system might give them: wider than high for
  // the battery, narrow for the bolt.
  symbols = {{"battery.0percent", {27, 13}},   {"battery.25percent", {27, 13}},
             {"battery.50percent", {27, 13}},  {"battery.75percent", {27, 13}},
             {"battery.100percent", {27, 13}}, {"bolt.fill", {11, 16}},
             {"powerplug.fill", {17, 15}}};
}

std::shared_ptr<appkit::StatusItem> FakeAppKit::statusItem(double length) {
  // Each call makes a new item, and only the last one is driven by openMenu and closeMenu.
  statusItemLengths.push_back(length);
  lastStatusItem = std::make_shared<FakeStatusItem>(hasButton);
  return lastStatusItem;
}

std::shared_ptr<appkit::Menu> FakeAppKit::makeMenu() {
  return std::make_shared<FakeMenu>();
}

std::shared_ptr<appkit::MenuItem> FakeAppKit::makeMenuItem(std::string title, std::string action,
                                                           std::string keyEquivalent) {
  return std::make_shared<FakeMenuItem>(false, std::move(title), std::move(action),
                                        std::move(keyEquivalent));
}

std::shared_ptr<appkit::MenuItem> FakeAppKit::separatorItem() {
  return std::make_shared<FakeMenuItem>(true, "", "", "");
}

std::shared_ptr<appkit::Image> FakeAppKit::systemSymbolImage(std::string_view name) {
  symbolLookups.emplace_back(name);
  const auto found = symbols.find(name);
  if (found == symbols.end()) {
    return nullptr;
  }
  auto image = std::make_shared<FakeImage>(std::string(name), found->second, std::nullopt);
  image->drawLog = &drawLog;
  return image;
}

std::shared_ptr<appkit::Image> FakeAppKit::drawnImage(appkit::Size size, bool isFlipped,
                                                      appkit::DrawingHandler handler) {
  auto image = std::make_shared<FakeImage>(size, isFlipped, std::move(handler));
  image->drawLog = &drawLog;
  drawnImages.push_back(image);
  return image;
}

appkit::Font FakeAppKit::menuBarFont(double pointSize) {
  // Zero asks for the default size, menuBarPointSize.
  return {"Menu Bar", pointSize == 0 ? menuBarPointSize : pointSize, appkit::FontWeight::regular,
          false};
}

appkit::Font FakeAppKit::monospacedDigitSystemFont(double pointSize, appkit::FontWeight weight) {
  return {"System", pointSize, weight, true};
}

std::unique_ptr<appkit::Alert> FakeAppKit::makeAlert() {
  // Responses queued by the test are used in order, one per alert; when they run out, the first
  // button is chosen.
  appkit::ModalResponse response = appkit::kAlertFirstButtonReturn;
  if (!alertResponses.empty()) {
    response = alertResponses.front();
    alertResponses.pop_front();
  }
  return std::make_unique<FakeAlert>(alertsShown, response, isSuppressionCheckedByUser, onAlertRun);
}

std::unique_ptr<appkit::Alert> FakeAppKit::alertWithError(const foundation::Error& error) {
  auto alert = makeAlert();
  // The cast holds because makeAlert makes only FakeAlert objects.
  auto& fake = static_cast<FakeAlert&>(*alert);
  fake.record.messageText = error.localizedDescription;
  fake.record.error = error;
  return alert;
}

void FakeAppKit::choose(appkit::MenuItem& item) {
  // The target handles its own action. Without a target, only terminate: does anything, quitting
  // the application; any other action is dropped.
  if (item.target() != nullptr) {
    item.target()->performAction(item.action(), item);
  } else if (item.action() == "terminate:") {
    application.terminate();
  }
}

void FakeAppKit::openMenu(bool isShowingViews) {
  // Nothing happens when there is no status item or no menu.
  const auto menu = lastStatusItem ? lastStatusItem->menu() : nullptr;
  if (auto* fake = dynamic_cast<FakeMenu*>(menu.get())) {
    fake->isShowingViews = isShowingViews;
  }
  // menuNeedsUpdate reaches the delegate before menuWillOpen.
  if (menu && menu->delegate() != nullptr) {
    menu->delegate()->menuNeedsUpdate(*menu);
    menu->delegate()->menuWillOpen(*menu);
  }
}

void FakeAppKit::closeMenu() {
  const auto menu = lastStatusItem ? lastStatusItem->menu() : nullptr;
  if (menu && menu->delegate() != nullptr) {
    menu->delegate()->menuDidClose(*menu);
  }
}

std::shared_ptr<appkit::View> FakeHostingViews::makeHostingView(
    std::shared_ptr<const swiftui::View> rootView) {
  // Height grows by 10 per item plus the byte length of a row's label and value, with the width
  // fixed: one row "Time"/"2h" fits 260x16. The lambda holds rootView, keeping it alive as long as
  // the view.
  auto view = std::make_shared<FakeView>([rootView] {
    // Taller for every item and for every byte of text, so that any change of content changes
    // the fitting size.
    double height = 0;
    for (const swiftui::PanelItem& item : rootView->content()) {
      height += 10;
      if (const auto* row = std::get_if<swiftui::PanelRow>(&item)) {
        height += static_cast<double>(row->label.size() + row->value.size());
      }
    }
    return appkit::Size{260, height};
  });
  made.push_back(view);
  rootViews.push_back(std::move(rootView));
  return view;
}

}  // namespace corvane::testing

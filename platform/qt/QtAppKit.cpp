/*
 * Implements the Qt application and the factory behind the AppKit seam, which hands out status
 * items, menus, menu items, images, fonts, colours and alerts. QtApplication posts the delegate's
 * launch callback onto the event loop, and terminate sets a flag so that a later run returns at
 * once. The QtAppKit constructor fills in the config hooks left unset. Every status item then gets
 * a copy of that config, and every menu gets the application and the tracking callback. Symbol and
 * drawn images share one DrawingContext, so an image drawn inside another image's handler draws
 * through the same painter.
 */
#include "platform/qt/QtAppKit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <utility>

#include "platform/qt/QtMenu.h"
#include "platform/qt/QtStatusItem.h"

namespace corvane::qt {

void QtApplication::setActivationPolicy(appkit::ActivationPolicy policy) {
  // The regular policy quits when the last window closes; any other policy keeps the application
  // running with no window open.
  QApplication::setQuitOnLastWindowClosed(policy == appkit::ActivationPolicy::regular);
}

void QtApplication::run() {
  // QCoreApplication::exit does nothing while no event loop runs, so this flag is what stops a
  // terminate made before run from entering the loop anyway.
  if (isTerminated) {
    return;
  }
  if (appDelegate != nullptr) {
    // A zero-delay single shot fires only once exec is processing events, so the delegate's launch
    // callback runs inside a live event loop.
    QTimer::singleShot(0, qApp, [this] { appDelegate->applicationDidFinishLaunching(); });
  }
  QApplication::exec();
}

void QtApplication::terminate() {
  isTerminated = true;
  // Every event loop ends, nested ones first, once the callback in progress has returned.
  QCoreApplication::exit(0);
}

void QtApplication::activate() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && !window->windowFlags().testFlag(Qt::Popup)) {
      // Only visible windows that are not popups are raised and activated, so an open popup menu
      // is left alone.
      window->raise();
      window->activateWindow();
    }
  }
}

QtAppKit::QtAppKit(QtAppKitConfig configuration)
    : config(std::move(configuration)), drawingContext(std::make_shared<DrawingContext>()) {
  if (!config.setTracking) {
    // A no-op stands in for an unset tracking callback, so menus can call it without checking.
    config.setTracking = [](bool) {};
  }
  if (!config.canPlacePopups) {
    // Any platform whose name starts with "wayland" counts as unable to place popups; every other
    // platform can.
    config.canPlacePopups = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  }
}

QtAppKit::~QtAppKit() = default;

std::shared_ptr<appkit::StatusItem> QtAppKit::statusItem(double /*length*/) {
  // Hosts size the item to its content whatever is asked.
  return std::make_shared<QtStatusItem>(config, ++itemCount);
}

std::shared_ptr<appkit::Menu> QtAppKit::makeMenu() {
  return std::make_shared<QtMenu>(application, config.setTracking);
}

std::shared_ptr<appkit::MenuItem> QtAppKit::makeMenuItem(std::string title, std::string action,
                                                         std::string keyEquivalent) {
  return std::make_shared<QtMenuItem>(std::move(title), std::move(action), std::move(keyEquivalent),
                                      false);
}

std::shared_ptr<appkit::MenuItem> QtAppKit::separatorItem() {
  // A separator has an empty title, action and key equivalent, and its separator flag is set.
  return std::make_shared<QtMenuItem>("", "", "", true);
}

std::shared_ptr<appkit::Image> QtAppKit::systemSymbolImage(std::string_view name) {
  return makeSymbolImage(name, drawingContext);
}

std::shared_ptr<appkit::Image> QtAppKit::drawnImage(appkit::Size size, bool isFlipped,
                                                    appkit::DrawingHandler handler) {
  return makeDrawnImage(size, isFlipped, std::move(handler), drawingContext);
}

appkit::Font QtAppKit::menuBarFont(double pointSize) {
  return qt::menuBarFont(pointSize);
}

appkit::Font QtAppKit::monospacedDigitSystemFont(double pointSize, appkit::FontWeight /*weight*/) {
  return qt::monospacedDigitSystemFont(pointSize);
}

appkit::Color QtAppKit::systemOrangeColor() {
  return qt::systemOrangeColor();
}

std::unique_ptr<appkit::Alert> QtAppKit::makeAlert() {
  // Returns null when no alert factory was configured; alertWithError does the same.
  return config.makeAlert ? config.makeAlert() : nullptr;
}

std::unique_ptr<appkit::Alert> QtAppKit::alertWithError(const foundation::Error& error) {
  return config.alertWithError ? config.alertWithError(error) : nullptr;
}

}  // namespace corvane::qt

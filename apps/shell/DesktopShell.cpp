/*
 * Builds the Qt desktop platform once and lends it to the application. Parts owns the Qt
 * application and every backend, built in member order so that each exists before it is read. The
 * application comes before the executable path, and the clock before the run loop. The bundle
 * comes before the stores, autostart, workspace and updater, which take its identifier or
 * description. The Qt AppKit is made last, in the constructor body, because its configuration
 * points at the run loop and the workspace. run hands references to all of them to applicationMain
 * through a Platform.
 */
#include "apps/shell/DesktopShell.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QStandardPaths>

#include <optional>
#include <string>
#include <utility>

#include "platform/Platform.h"
#include "platform/qt/QtAppKit.h"
#include "platform/qt/QtMenu.h"
#include "platform/qt/QtTranslations.h"
#include "platform/qt/housekeeping/FeedUpdater.h"
#include "platform/qt/housekeeping/QtAlert.h"
#include "platform/qt/housekeeping/QtWorkspace.h"
#include "platform/xdg/LinuxBundle.h"
#include "platform/xdg/LinuxFileManager.h"
#include "platform/xdg/XdgAutostart.h"
#include "platform/xdg/XdgUserDefaults.h"
#include "src/AppDelegate.h"

namespace corvane::apps {

namespace {

// Used as Qt's display name, as the autostart entry's name and as the updater's result window's
// argument.
constexpr char kApplicationName[] = "Corvane";

std::string standardPath(QStandardPaths::StandardLocation location) {
  return QStandardPaths::writableLocation(location).toStdString();
}

}  // namespace

struct DesktopShell::Parts {
  // Members are built in declaration order, whatever order this list uses; the declaration order
  // keeps every argument built before it is read.
  Parts(int& argc, char** argv)
      : application(argc, argv),
        // The kernel's record of the running file, not argv[0]: started through the search
        // path, argv[0] is a bare name and would put the bundle in the current folder.
        executablePath(QCoreApplication::applicationFilePath().toStdString()),
        runLoop(clock),
        bundle(xdg::LinuxBundle::forExecutable(executablePath)),
        fileManager(QDir::homePath().toStdString(),
                    standardPath(QStandardPaths::GenericDataLocation)),
        userDefaults(
            xdg::XdgUserDefaults::storePathFor(standardPath(QStandardPaths::GenericConfigLocation),
                                               bundle.bundleIdentifier()),
            QDir::homePath().toStdString()),
        autostart(standardPath(QStandardPaths::GenericConfigLocation) + "/autostart",
                  bundle.bundleIdentifier(), executablePath, kApplicationName,
                  QDir::homePath().toStdString()),
        workspace(bundle.bundleIdentifier().value_or(""),
                  QDir(QString::fromStdString(executablePath)).dirName().toStdString(),
                  [this] { appKit->sharedApplication().terminate(); }),
        updater(bundle.bundleDescription().feedAddress, bundle.bundleDescription().version, runLoop,
                qt::networkFeedFetch(), qt::resultWindow(kApplicationName)) {
    QApplication::setApplicationDisplayName(QString::fromLatin1(kApplicationName));
    // Qt would otherwise quit when its last window closes; with this off, closing a window leaves
    // the run loop going.
    QApplication::setQuitOnLastWindowClosed(false);
    qt::installQtTranslations(application);
    qt::QtAppKitConfig config;
    config.bus = QDBusConnection::sessionBus();
    // Reaches runLoop through this, so the AppKit must not outlive Parts.
    config.setTracking = [this](bool isTracking) { runLoop.setTracking(isTracking); };
    config.workspace = &workspace;
    config.makeAlert = [] { return std::make_unique<qt::QtAlert>(); };
    config.alertWithError = [](const foundation::Error& error) {
      return qt::makeAlertWithError(error);
    };
    // Made last and in the body: the workspace's terminate callback dereferences appKit, so that
    // callback must not fire before this line has run.
    appKit = std::make_unique<qt::QtAppKit>(std::move(config));
  }

  QApplication application;
  std::string executablePath;
  qt::BootClock clock;
  qt::QtRunLoop runLoop;
  xdg::LinuxBundle bundle;
  xdg::LinuxFileManager fileManager;
  xdg::XdgUserDefaults userDefaults;
  xdg::XdgAutostart autostart;
  qt::QtWorkspace workspace;
  qt::FeedUpdater updater;
  qt::QtHostingViews hostingViews;
  std::unique_ptr<qt::QtAppKit> appKit;
};

// Parts lives on the heap, so the this pointers its lambdas capture and the references run hands
// out keep one address.
DesktopShell::DesktopShell(int& argc, char** argv) : parts(std::make_unique<Parts>(argc, argv)) {}

// Defined here, where Parts is complete, which unique_ptr's deleter needs.
DesktopShell::~DesktopShell() = default;

qt::QtRunLoop& DesktopShell::runLoop() {
  return parts->runLoop;
}

foundation::Clock& DesktopShell::clock() {
  return parts->clock;
}

int DesktopShell::run(iokit::IOKit& ioKit, foundation::PlatformWords words) {
  // Every field refers into Parts or to the caller's ioKit, and ioKit must outlive
  // applicationMain; only words is moved in.
  Platform platform{.appKit = *parts->appKit,
                    .hostingViews = parts->hostingViews,
                    .clock = parts->clock,
                    .runLoop = parts->runLoop,
                    .bundle = parts->bundle,
                    .fileManager = parts->fileManager,
                    .userDefaults = parts->userDefaults,
                    .ioKit = ioKit,
                    .serviceManagement = parts->autostart,
                    .updater = parts->updater,
                    .words = std::move(words)};
  return applicationMain(platform);
}

}  // namespace corvane::apps

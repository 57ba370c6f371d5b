#include "apps/desktop/DesktopPlatform.h"

#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/Platform.h"
#include "platform/qt/DBusUserNotifications.h"
#include "platform/qt/QtAppKit.h"
#include "platform/qt/QtHostingViews.h"
#include "platform/qt/QtTranslations.h"
#include "platform/qt/housekeeping/FeedResultWindow.h"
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

constexpr char kApplicationName[] = "Corvane";
// The installed desktop entry's name, for a program started outside its bundle.
constexpr char kDesktopEntryName[] = "org.corvane.Corvane";
// The component the package's AppStream metadata describes: Corvane's page in a software centre.
constexpr char kAppStreamIdentifier[] = "org.corvane.Corvane";

std::string standardPath(QStandardPaths::StandardLocation location) {
  return QStandardPaths::writableLocation(location).toStdString();
}

// The write end of the pipe the signal handler writes into; -1 while none is installed. A
// handler can reach nothing else.
volatile std::sig_atomic_t signalPipe = -1;

extern "C" void onTerminationSignal(int /*signal*/) {
  const int savedErrno = errno;
  const char byte = 0;
  // Non-blocking: with the pipe full, the loop has a byte to read already.
  (void)!::write(signalPipe, &byte, 1);
  errno = savedErrno;
}

// SIGTERM and SIGINT end the program as "Quit Corvane" does, so that everything it made goes with
// it. The handler only writes a byte into a pipe, which a handler may do at any moment; the event
// loop reads it and quits.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> quit) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      return;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    signalPipe = writeEnd;
    notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [this, quit = std::move(quit)] {
                       char bytes[64];
                       while (::read(readEnd, bytes, sizeof bytes) > 0) {
                       }
                       quit();
                     });
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Calls under way when a signal comes carry on rather than fail.
    action.sa_flags = SA_RESTART;
    for (std::size_t index = 0; index < kSignals.size(); ++index) {
      isInstalled[index] = ::sigaction(kSignals[index], &action, &previous[index]) == 0;
    }
  }

  ~TerminationSignals() {
    for (std::size_t index = 0; index < kSignals.size(); ++index) {
      if (isInstalled[index]) {
        ::sigaction(kSignals[index], &previous[index], nullptr);
      }
    }
    signalPipe = -1;
    notifier.reset();
    if (readEnd >= 0) {
      ::close(readEnd);
      ::close(writeEnd);
    }
  }

  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  static constexpr std::array<int, 2> kSignals = {SIGTERM, SIGINT};
  int readEnd = -1;
  int writeEnd = -1;
  std::unique_ptr<QSocketNotifier> notifier;
  std::array<struct sigaction, 2> previous{};
  std::array<bool, 2> isInstalled{};
};

}  // namespace

struct DesktopPlatform::Backends {
  Backends(int& argc, char** argv)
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
        updater(
            qt::FeedUpdater::Source{
                .installation = qt::installationOf(executablePath),
                .address = bundle.bundleDescription().feedAddress,
                .softwareCenterPage = qt::softwareCenterPageOf(kAppStreamIdentifier),
                .hasSoftwareCenter = [] { return qt::desktopHasAppStreamHandler(); }},
            bundle.bundleDescription().version, runLoop,
            qt::networkFeedFetch(bundle.bundlePath(), runLoop),
            qt::resultWindow(kApplicationName, qt::desktopAddressOpener())),
        // The desktop entry is named after the bundle's identifier.
        notifications(QDBusConnection::sessionBus(), QString::fromLatin1(kApplicationName),
                      bundle.bundleIdentifier()) {
    QApplication::setApplicationDisplayName(QString::fromLatin1(kApplicationName));
    // The bundle's desktop entry is named after its identifier: shells take the program's name
    // and icon from it.
    QGuiApplication::setDesktopFileName(
        QString::fromStdString(bundle.bundleIdentifier().value_or(kDesktopEntryName)));
    QApplication::setQuitOnLastWindowClosed(false);
    qt::installQtTranslations(application);
    qt::QtAppKitConfig config;
    config.bus = QDBusConnection::sessionBus();
    config.setTracking = [this](bool isTracking) { runLoop.setTracking(isTracking); };
    config.workspace = &workspace;
    config.makeAlert = [] { return std::make_unique<qt::QtAlert>(); };
    config.alertWithError = [](const foundation::Error& error) {
      return qt::makeAlertWithError(error);
    };
    appKit = std::make_unique<qt::QtAppKit>(std::move(config));
    terminationSignals =
        std::make_unique<TerminationSignals>([this] { appKit->sharedApplication().terminate(); });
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
  qt::DBusUserNotifications notifications;
  qt::QtHostingViews hostingViews;
  std::unique_ptr<qt::QtAppKit> appKit;
  // Made last and so gone first: it ends the application through appKit.
  std::unique_ptr<TerminationSignals> terminationSignals;
};

DesktopPlatform::DesktopPlatform(int& argc, char** argv)
    : backends(std::make_unique<Backends>(argc, argv)) {}

DesktopPlatform::~DesktopPlatform() = default;

qt::QtRunLoop& DesktopPlatform::runLoop() {
  return backends->runLoop;
}

foundation::Clock& DesktopPlatform::clock() {
  return backends->clock;
}

int DesktopPlatform::run(iokit::IOKit& ioKit, foundation::PlatformWords words) {
  Platform platform{.appKit = *backends->appKit,
                    .hostingViews = backends->hostingViews,
                    .clock = backends->clock,
                    .runLoop = backends->runLoop,
                    .bundle = backends->bundle,
                    .fileManager = backends->fileManager,
                    .userDefaults = backends->userDefaults,
                    .ioKit = ioKit,
                    .serviceManagement = backends->autostart,
                    .updater = backends->updater,
                    .userNotifications = backends->notifications,
                    .words = std::move(words)};
  return applicationMain(platform);
}

}  // namespace corvane::apps

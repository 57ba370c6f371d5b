// The application delegate on the desktop backend, its menu exported on a private bus and read
// as each panel reads it, while its refresh cycle runs on a virtual clock: what the panels' reads
// and openings cost in samples.

#include <gtest/gtest.h>

// Before Qt's headers, whose "slots" keyword is a member's name in the emulated machine.
#include "tests/src/AppDelegateFixture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/qt/DBusTypes.h"
#include "platform/qt/QtAppKit.h"
#include "platform/qt/QtHostingViews.h"
#include "tests/support/DesktopBus.h"

namespace corvane::qt {
namespace {

using corvane::testing::kStart;
using corvane::testing::Shell;
using corvane::testing::Situation;

const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// One call a panel makes to the exported menu.
struct HostCall {
  enum class Kind : std::uint8_t { layout, groupProperties, aboutToShow, aboutToShowGroup, event };
  Kind kind;
  int id = 0;
  QString eventId = {};
};

HostCall layout() {
  return {HostCall::Kind::layout};
}
HostCall groupProperties() {
  return {HostCall::Kind::groupProperties};
}
HostCall aboutToShow(int id = 0) {
  return {HostCall::Kind::aboutToShow, id};
}
HostCall aboutToShowGroup() {
  return {HostCall::Kind::aboutToShowGroup};
}
HostCall opened() {
  return {HostCall::Kind::event, 0, QStringLiteral("opened")};
}
HostCall closed() {
  return {HostCall::Kind::event, 0, QStringLiteral("closed")};
}

// The desktop backend's AppKit, keeping the status item it made, so that a test can read what the
// program shows on it.
class StatusItemKeepingAppKit final : public appkit::AppKit {
 public:
  explicit StatusItemKeepingAppKit(appkit::AppKit& backend) : inner(backend) {}

  appkit::Application& sharedApplication() override { return inner.sharedApplication(); }
  appkit::Workspace& sharedWorkspace() override { return inner.sharedWorkspace(); }
  std::shared_ptr<appkit::StatusItem> statusItem(double length) override {
    made = inner.statusItem(length);
    return made;
  }
  std::shared_ptr<appkit::Menu> makeMenu() override { return inner.makeMenu(); }
  std::shared_ptr<appkit::MenuItem> makeMenuItem(std::string title, std::string action,
                                                 std::string keyEquivalent) override {
    return inner.makeMenuItem(std::move(title), std::move(action), std::move(keyEquivalent));
  }
  std::shared_ptr<appkit::MenuItem> separatorItem() override { return inner.separatorItem(); }
  std::shared_ptr<appkit::Image> systemSymbolImage(std::string_view name) override {
    return inner.systemSymbolImage(name);
  }
  std::shared_ptr<appkit::Image> drawnImage(appkit::Size size, bool isFlipped,
                                            appkit::DrawingHandler handler) override {
    return inner.drawnImage(size, isFlipped, std::move(handler));
  }
  appkit::Font menuBarFont(double pointSize) override { return inner.menuBarFont(pointSize); }
  appkit::Font monospacedDigitSystemFont(double pointSize, appkit::FontWeight weight) override {
    return inner.monospacedDigitSystemFont(pointSize, weight);
  }
  appkit::Color systemOrangeColor() override { return inner.systemOrangeColor(); }
  std::unique_ptr<appkit::Alert> makeAlert() override { return inner.makeAlert(); }
  std::unique_ptr<appkit::Alert> alertWithError(const foundation::Error& error) override {
    return inner.alertWithError(error);
  }

  // The last status item made.
  std::shared_ptr<appkit::StatusItem> made;

 private:
  appkit::AppKit& inner;
};

class ProgramMenuOnBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    host = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("host")));
    app = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("app")));
    ASSERT_TRUE(host->isConnected());
    watcher = std::make_unique<testing::TestWatcher>(*host);
    ASSERT_TRUE(watcher->start());

    QtAppKitConfig config;
    config.bus = *app;
    config.iconFolderParent = folder.path();
    config.isTrayIconAllowedForTesting = false;
    config.canPlacePopups = false;
    config.workspace = &shell.appKit.workspace;
    appKit = std::make_unique<QtAppKit>(config);
    keepingAppKit = std::make_unique<StatusItemKeepingAppKit>(*appKit);
    platform = std::make_unique<Platform>(Platform{.appKit = *keepingAppKit,
                                                   .hostingViews = hostingViews,
                                                   .clock = shell.runLoop,
                                                   .runLoop = shell.runLoop,
                                                   .bundle = shell.bundle,
                                                   .fileManager = shell.fileManager,
                                                   .userDefaults = shell.userDefaults,
                                                   .ioKit = shell.recordingIOKit,
                                                   .serviceManagement = shell.serviceManagement,
                                                   .updater = shell.updater,
                                                   .userNotifications = shell.userNotifications,
                                                   .words = shell.platform.words});
  }

  void TearDown() override {
    shell.delegate.reset();
    keepingAppKit.reset();
    appKit.reset();
    watcher.reset();
    host.reset();
    app.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("host"));
    QDBusConnection::disconnectFromBus(QStringLiteral("app"));
  }

  // Starts the program in `situation` and waits for its item to register.
  void launch(const Situation& situation) {
    shell.set(situation);
    shell.delegate = std::make_shared<AppDelegate>(*platform);
    shell.launch();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !watcher->registered.isEmpty(); }));
    service = watcher->registered.last();
  }

  // Runs what the backend left for later turns of the event loop; time stands still.
  static void settle() {
    for (int round = 0; round < 4; ++round) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }

  QDBusMessage menuCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"), kMenuInterface, method);
    call.setArguments(arguments);
    return testing::callAndWait(*host, call);
  }

  void make(const HostCall& call) {
    QDBusMessage reply;
    switch (call.kind) {
      case HostCall::Kind::layout:
        reply = menuCall(QStringLiteral("GetLayout"), {0, -1, QStringList()});
        break;
      case HostCall::Kind::groupProperties:
        reply = menuCall(QStringLiteral("GetGroupProperties"),
                         {QVariant::fromValue(QList<int>{1, 2, 3, 4}), QStringList()});
        break;
      case HostCall::Kind::aboutToShow:
        reply = menuCall(QStringLiteral("AboutToShow"), {call.id});
        break;
      case HostCall::Kind::aboutToShowGroup:
        reply = menuCall(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0})});
        break;
      case HostCall::Kind::event:
        reply = menuCall(QStringLiteral("Event"),
                         {call.id, call.eventId, QVariant::fromValue(QDBusVariant(QString())), 0U});
        break;
    }
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    settle();
  }

  [[nodiscard]] std::size_t samples() const { return shell.samplesTaken(); }

  testing::PrivateBus bus;
  std::unique_ptr<QDBusConnection> host;
  std::unique_ptr<QDBusConnection> app;
  std::unique_ptr<testing::TestWatcher> watcher;
  QTemporaryDir folder;
  Shell shell;
  QtHostingViews hostingViews;
  std::unique_ptr<QtAppKit> appKit;
  std::unique_ptr<StatusItemKeepingAppKit> keepingAppKit;
  std::unique_ptr<Platform> platform;
  QString service;
};

// What each panel sends around one opening of the menu (measured on each), and the odd sequences
// a panel may send: an opening is one refresh, a read none.
TEST_F(ProgramMenuOnBusTest, EachHostsOpeningIsOneRefreshAndAReadNone) {
  launch(corvane::testing::onBattery(10, 63));
  shell.stopPolling();
  struct Case {
    const char* host;
    std::vector<HostCall> calls;
    std::size_t refreshes;
  };
  const std::vector<Case> cases{
      {"reads at registration (GNOME)", {layout(), aboutToShow(), groupProperties()}, 0},
      {"reads at registration (xfce, waybar)", {layout(), groupProperties(), layout()}, 0},
      {"mate-panel", {opened(), aboutToShow(), closed()}, 1},
      {"xfce indicator plugin", {aboutToShowGroup(), layout()}, 1},
      {"xfce sntray plugin", {opened(), aboutToShow(), aboutToShow(1), aboutToShow(3)}, 1},
      {"GNOME", {opened(), aboutToShow(), closed()}, 1},
      {"Plasma", {aboutToShow(), opened(), layout(), closed()}, 1},
      {"waybar", {aboutToShowGroup(), layout()}, 1},
      {"a second opened without closed", {opened(), aboutToShow(), opened(), closed()}, 1},
      {"closed without opened", {closed()}, 0},
      {"AboutToShow with no opening after it", {aboutToShow(), layout()}, 0},
  };
  // The draw of each sample taken after a host's calls, and its time, after the start.
  double draw = 10;
  double time = 0;
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.host);
    const std::size_t before = samples();
    for (const HostCall& call : testCase.calls) {
      make(call);
    }
    EXPECT_EQ(samples() - before, testCase.refreshes);
    // Whatever the host left open closes before the next one: a committed sample after it does
    // not reach the panel.
    make(closed());
    const std::optional<double> shownDraw = shell.delegate->model().sample().system;
    shell.set(corvane::testing::onBattery(draw += 1, 63));
    shell.pollAt(time += 1);
    EXPECT_EQ(samples() - before, testCase.refreshes + 1);
    EXPECT_EQ(shell.delegate->model().sample().system, shownDraw);
  }
}

// A panel that reads the closed menu every 0.2 s, as GTK hosts, xfce and Plasma do around their
// registration, openings and the item's changes, while the state and the symbol change.
TEST_F(ProgramMenuOnBusTest, AReaderEveryFifthOfASecondTakesNoSampleAndLeavesTheDebounce) {
  launch(corvane::testing::onBattery(10, 63));
  appkit::StatusBarButton& button = *keepingAppKit->made->button();
  struct Change {
    double at;
    Situation situation;
  };
  // Another level shows another symbol; the adapter that can't keep up comes with a level that
  // shows another symbol too, so that its first sample changes the item.
  const Situation assistedAt62{.isExternal = true,
                               .batteryWatts = -12,
                               .adapterWatts = 30.0,
                               .level = 62,
                               .isCharging = false,
                               .isFull = false};
  const std::vector<Change> changes{
      {3.0, corvane::testing::onBattery(11, 88)},
      {6.0, assistedAt62},
      {13.0, corvane::testing::onBattery(9, 88)},
  };

  std::vector<double> sampleTimes;
  std::optional<double> firstAssistedCommit;
  std::optional<double> tintedAt;
  std::size_t nextChange = 0;
  double nextRead = 0.2;
  int readKind = 0;
  std::size_t counted = samples();
  const double end = 16.0;
  // Seconds after the start, as this loop moved them: reading the clock back could round below.
  double time = 0;
  while (time < end) {
    const std::optional<double> timer = shell.runLoop.nextFireTime();
    double next = std::min(nextRead, end);
    if (timer && *timer - kStart < next) {
      next = *timer - kStart;
    }
    if (nextChange < changes.size() && changes[nextChange].at <= next) {
      next = changes[nextChange].at;
    }
    shell.at(next);
    time = next;
    if (nextChange < changes.size() && changes[nextChange].at <= time) {
      shell.set(changes[nextChange].situation);
      ++nextChange;
    }
    if (time >= nextRead) {
      const HostCall reads[] = {layout(), groupProperties(), aboutToShow()};
      make(reads[readKind++ % 3]);
      nextRead += 0.2;
    }
    settle();
    for (; counted < samples(); ++counted) {
      sampleTimes.push_back(time);
    }
    // The adapter's first committed sample shows its draw: 30 W from it, 12 W from the battery.
    if (!firstAssistedCommit && button.title() == "42.0 W") {
      firstAssistedCommit = time;
    }
    if (!tintedAt && button.contentTintColor()) {
      tintedAt = time;
    }
  }

  ASSERT_GE(sampleTimes.size(), 10U);
  for (std::size_t index = 1; index < sampleTimes.size(); ++index) {
    EXPECT_GE(sampleTimes[index] - sampleTimes[index - 1], AppDelegate::kPauseAfterRefresh - 1e-9)
        << "samples at " << sampleTimes[index - 1] << " s and " << sampleTimes[index] << " s";
  }
  EXPECT_LE(static_cast<double>(sampleTimes.size()), end - sampleTimes.front() + 1);
  // The state the adapter brings shows only when the next poll confirms it.
  ASSERT_TRUE(firstAssistedCommit.has_value());
  ASSERT_TRUE(tintedAt.has_value());
  EXPECT_GE(*tintedAt - *firstAssistedCommit, AppDelegate::kPauseAfterRefresh - 1e-9);
  EXPECT_LE(*tintedAt - *firstAssistedCommit,
            AppDelegate::kLongestRefreshInterval + AppDelegate::kPollInterval + 1e-9);
  // And goes with the first sample of another state.
  EXPECT_FALSE(button.contentTintColor().has_value());
}

}  // namespace
}  // namespace corvane::qt

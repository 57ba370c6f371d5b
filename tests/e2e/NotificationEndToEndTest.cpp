// corvane-simulated's notifications as a desktop shows them: its own X server, a private session
// bus with a StatusNotifierWatcher and a notification service of the test's own, and a script in
// which an adapter can't keep up, for a while, then again after a short break. The test waits
// for what the program announces on the bus (its titles), never for a fixed time: the bus
// delivers a program's messages in the order it sent them, so a notification posted before a
// title is announced has reached the service by the time the title has.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>

#include <memory>
#include <string>

#include "tests/support/DesktopBus.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/NotificationServer.h"

namespace corvane::qt {
namespace {

using testing::NotificationServer;
using testing::processEventsUntil;

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// A 45 W adapter; the computer draws 44.6 W from it and 17.4 W more from the battery (12 V ×
// −1.45 A). Every step changes the SMC frame, so that each commits at the next refresh; the
// states last three seconds, long enough for the assisted debounce's two samples.
constexpr char kScript[] = R"(step 3 charging
smc PDTR 60
smc B0AV 12000
smc B0AC 3400
battery "ExternalConnected" = Yes
battery "IsCharging" = Yes
battery "CurrentCapacity" = 46
battery "AdapterDetails" = {"Watts"=45,"AdapterVoltage"=20000}
step 3 an adapter that can't keep up
smc PDTR 44.6
smc B0AC -1450
battery "IsCharging" = No
step 2 a heavier load
smc B0AC -1500
step 2 heavier still
smc B0AC -1600
step 2 charging for a moment
smc PDTR 60
smc B0AC 3400
battery "IsCharging" = Yes
step 3 the adapter can't keep up again
smc PDTR 44.6
smc B0AC -1700
battery "IsCharging" = No
step 600 and goes on like that
smc B0AC -1750
)";

class NotificationEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = session.startDisplay(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    ASSERT_EQ(session.startHost(), "");
    itemSignals = std::make_unique<testing::SignalRecorder>(session.host(), kItemInterface);
    server = std::make_unique<NotificationServer>(session.host());
  }

  void startProgram() {
    ASSERT_EQ(session.startProgram(QStringLiteral(CORVANE_SIMULATED_EXECUTABLE),
                                   QStringLiteral("adapter.script"), kScript,
                                   [](QProcessEnvironment& environment) {
                                     // English texts and numbers, whatever the machine's language.
                                     environment.remove(QStringLiteral("LANGUAGE"));
                                     environment.insert(QStringLiteral("LC_ALL"),
                                                        QStringLiteral("C.UTF-8"));
                                   }),
              "");
  }

  bool awaitLabel(const QString& label) {
    return processEventsUntil(
        [&] { return testing::announcedLabels(*itemSignals).contains(label); }, 15);
  }

  // Without the machine's own notification services, which its bus would start for a call.
  testing::DesktopSession session{testing::PrivateBus::Activation::none};
  QProcess& program = session.program();
  std::unique_ptr<testing::SignalRecorder> itemSignals;
  std::unique_ptr<NotificationServer> server;
};

TEST_F(NotificationEndToEndTest, OneNotificationWithTheNumbersAndNoneWhileTheStateLasts) {
  ASSERT_TRUE(server->start());
  startProgram();

  ASSERT_TRUE(awaitLabel(QStringLiteral("62.0 W")));
  ASSERT_TRUE(processEventsUntil([&] { return !server->shown.empty(); }, 15)) << "no notification";
  const NotificationServer::Shown shown = server->shown.front();
  EXPECT_EQ(shown.summary, QString::fromUtf8("Power adapter can\u2019t keep up"));
  EXPECT_EQ(shown.body, QStringLiteral("rated 45 W; the computer draws 62 W"));
  EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(),
            QStringLiteral("org.corvane.Corvane"));
  EXPECT_EQ(shown.applicationName, QStringLiteral("Corvane"));
  EXPECT_EQ(shown.replacesId, 0U);

  // The loads change while the adapter still can't keep up.
  ASSERT_TRUE(awaitLabel(QStringLiteral("62.6 W")));
  ASSERT_TRUE(awaitLabel(QStringLiteral("63.8 W")));
  EXPECT_EQ(server->shown.size(), 1U) << "a notification while the state lasted";

  // Left for two seconds and back: not yet a minute.
  ASSERT_TRUE(awaitLabel(QStringLiteral("19.2 W")));
  ASSERT_TRUE(awaitLabel(QStringLiteral("65.0 W")));
  ASSERT_TRUE(awaitLabel(QStringLiteral("65.6 W")));
  EXPECT_EQ(server->shown.size(), 1U) << "a notification after a break of seconds";
}

TEST_F(NotificationEndToEndTest, WithoutAServiceNothingHappens) {
  program.setProcessChannelMode(QProcess::SeparateChannels);
  startProgram();

  ASSERT_TRUE(awaitLabel(QStringLiteral("62.0 W")));
  ASSERT_TRUE(awaitLabel(QStringLiteral("62.6 W")));
  // A service that starts while the state lasts is not sent what nobody could be shown.
  ASSERT_TRUE(server->start());
  ASSERT_TRUE(awaitLabel(QStringLiteral("63.8 W")));
  ASSERT_TRUE(awaitLabel(QStringLiteral("65.6 W")));
  EXPECT_TRUE(server->shown.empty());

  EXPECT_EQ(program.state(), QProcess::Running);
  EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()), QString())
      << "the program wrote about it";
}

}  // namespace
}  // namespace corvane::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

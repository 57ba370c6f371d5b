// Notifications through a notification service of the test's own on a private bus: the call as a
// service receives it, the id it answers with, and what a post ends with where no service runs,
// the service answers wrongly, or the backend is gone first.

#include "platform/qt/DBusUserNotifications.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/DesktopBus.h"
#include "tests/support/NotificationServer.h"

namespace corvane::qt {
namespace {

using testing::NotificationServer;
using testing::processEventsUntil;
using usernotifications::Notification;
using usernotifications::NotificationId;

class DBusUserNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    static int round = 0;
    ++round;
    serverName = QStringLiteral("notification-server-%1").arg(round);
    appName = QStringLiteral("notifying-app-%1").arg(round);
    serverConnection = std::make_unique<QDBusConnection>(bus.connect(serverName));
    app = std::make_unique<QDBusConnection>(bus.connect(appName));
    ASSERT_TRUE(serverConnection->isConnected());
    ASSERT_TRUE(app->isConnected());
    server = std::make_unique<NotificationServer>(*serverConnection);
  }

  void TearDown() override {
    server.reset();
    serverConnection.reset();
    app.reset();
    QDBusConnection::disconnectFromBus(serverName);
    QDBusConnection::disconnectFromBus(appName);
  }

  // Posts and runs the event loop until the post has ended; what it ended with.
  std::optional<NotificationId> postAndWait(DBusUserNotifications& notifications,
                                            const Notification& notification,
                                            std::optional<NotificationId> replacing) {
    bool isDone = false;
    std::optional<NotificationId> result;
    notifications.post(notification, replacing, [&](std::optional<NotificationId> id) {
      isDone = true;
      result = id;
    });
    EXPECT_FALSE(isDone) << "a post ended inside the call";
    EXPECT_TRUE(processEventsUntil([&] { return isDone; }, 10));
    return result;
  }

  // Without the machine's own notification services, which it would start for a call.
  testing::PrivateBus bus{testing::PrivateBus::Activation::none};
  QString serverName;
  QString appName;
  std::unique_ptr<QDBusConnection> serverConnection;
  std::unique_ptr<QDBusConnection> app;
  std::unique_ptr<NotificationServer> server;
};

TEST_F(DBusUserNotificationsTest, TheServiceShowsItWithTheDesktopEntryAndReplacesIt) {
  ASSERT_TRUE(server->start());
  DBusUserNotifications notifications(*app, QStringLiteral("Corvane"),
                                      std::string("org.corvane.Corvane"));
  const Notification notification{"Power adapter can\u2019t keep up",
                                  "rated 45 W; the computer draws 62 W"};

  const auto first = postAndWait(notifications, notification, std::nullopt);
  ASSERT_EQ(server->shown.size(), 1U);
  const NotificationServer::Shown& shown = server->shown[0];
  EXPECT_EQ(first, std::optional<NotificationId>(shown.id));
  EXPECT_EQ(shown.applicationName, QStringLiteral("Corvane"));
  EXPECT_EQ(shown.replacesId, 0U);
  EXPECT_EQ(shown.summary, QString::fromUtf8("Power adapter can\u2019t keep up"));
  EXPECT_EQ(shown.body, QStringLiteral("rated 45 W; the computer draws 62 W"));
  EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(),
            QStringLiteral("org.corvane.Corvane"));
  EXPECT_EQ(shown.expireTimeout, -1);

  const auto second = postAndWait(notifications, notification, first);
  ASSERT_EQ(server->shown.size(), 2U);
  EXPECT_EQ(server->shown[1].replacesId, *first);
  EXPECT_EQ(second, first);
}

TEST_F(DBusUserNotificationsTest, WithoutADesktopEntryNoneIsNamed) {
  ASSERT_TRUE(server->start());
  DBusUserNotifications notifications(*app, QStringLiteral("Corvane"), std::nullopt);
  EXPECT_TRUE(postAndWait(notifications, {"title", "body"}, std::nullopt).has_value());
  ASSERT_EQ(server->shown.size(), 1U);
  EXPECT_FALSE(server->shown[0].hints.contains(QStringLiteral("desktop-entry")));
}

TEST_F(DBusUserNotificationsTest, TheBodyShowsAsTheTextItIs) {
  ASSERT_TRUE(server->start());
  DBusUserNotifications notifications(*app, QStringLiteral("Corvane"), std::nullopt);
  (void)postAndWait(notifications, {"<b>&", "<a href=\"x\">2 < 3 & 4 > 1</a>"}, std::nullopt);
  ASSERT_EQ(server->shown.size(), 1U);
  // The summary is plain text for every service; the body may be read as markup.
  EXPECT_EQ(server->shown[0].summary, QStringLiteral("<b>&"));
  EXPECT_EQ(server->shown[0].body,
            QStringLiteral("&lt;a href=\"x\"&gt;2 &lt; 3 &amp; 4 &gt; 1&lt;/a&gt;"));
}

TEST_F(DBusUserNotificationsTest, FailsAsAnEmptyIdWhereNoServiceTakesIt) {
  DBusUserNotifications notifications(*app, QStringLiteral("Corvane"), std::nullopt);
  EXPECT_EQ(postAndWait(notifications, {"title", "body"}, std::nullopt), std::nullopt)
      << "no service";

  ASSERT_TRUE(server->start());
  server->answersWrongly = true;
  EXPECT_EQ(postAndWait(notifications, {"title", "body"}, std::nullopt), std::nullopt)
      << "an answer that is not an id";
}

TEST_F(DBusUserNotificationsTest, APostOfABackendThatIsGoneEndsWithNoCall) {
  ASSERT_TRUE(server->start());
  bool isCalled = false;
  {
    DBusUserNotifications notifications(*app, QStringLiteral("Corvane"), std::nullopt);
    notifications.post({"title", "body"}, std::nullopt,
                       [&](std::optional<NotificationId>) { isCalled = true; });
  }
  // A later post on the same connection ends after the service has answered the first.
  DBusUserNotifications later(*app, QStringLiteral("Corvane"), std::nullopt);
  EXPECT_TRUE(postAndWait(later, {"title", "body"}, std::nullopt).has_value());
  EXPECT_EQ(server->shown.size(), 2U);
  EXPECT_FALSE(isCalled);
}

}  // namespace
}  // namespace corvane::qt

#include "platform/qt/DBusMenuExporter.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>

#include <chrono>
#include <string>
#include <vector>

#include "platform/qt/DBusTypes.h"
#include "tests/platform/qt/ItemAndMenuOnBusTest.h"

namespace corvane::qt::bustests {
namespace {

// Every call below reaches the object within one event-loop turn, as a flood does.
TEST_F(ItemAndMenuOnBusTest, AsksWithinOneTurnCostOneUpdate) {
  struct Case {
    std::string name;
    QString method;
    QVariantList arguments;
    // Whether the ask is an opening, or only a read.
    int openings;
  };
  const std::vector<Case> cases{
      {"AboutToShow", QStringLiteral("AboutToShow"), {0}, 0},
      {"AboutToShowGroup",
       QStringLiteral("AboutToShowGroup"),
       {QVariant::fromValue(QList<int>{0})},
       1},
      {"GetLayout", QStringLiteral("GetLayout"), {0, -1, QStringList()}, 0},
      {"GetGroupProperties",
       QStringLiteral("GetGroupProperties"),
       {QVariant::fromValue(QList<int>{}), QStringList()},
       0},
      {"opened and closed",
       QStringLiteral("EventGroup"),
       {QVariant::fromValue(MenuEventList{{0, QStringLiteral("opened"), QDBusVariant(0), 0},
                                          {0, QStringLiteral("closed"), QDBusVariant(0), 0}})},
       1},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Every client's budget of reads is full again.
    now += std::chrono::hours(1);
    // Something changed since the menu was last seen, so each form of asking updates it once.
    exporter->statusChanged();
    nextTurn();
    const std::vector<QDBusMessage> asks = caught(kMenuInterface, each.method, each.arguments, 50);
    delegate = CountingDelegate{};
    for (const QDBusMessage& ask : asks) {
      exporter->handleMessage(ask, *app);
    }
    EXPECT_EQ(delegate.needsUpdate, 1);
    EXPECT_EQ(delegate.willOpen, each.openings);
    EXPECT_EQ(delegate.didClose, each.openings);
    // The next turn may update again.
    nextTurn();
    exporter->handleMessage(asks.front(), *app);
    EXPECT_EQ(delegate.needsUpdate, 2);
    EXPECT_EQ(delegate.willOpen, 2 * each.openings);
    nextTurn();
  }
}

// A panel may read the closed menu many times a second: each read updates the items at most, and
// opens nothing.
TEST_F(ItemAndMenuOnBusTest, ReadsOfTheClosedMenuNeverOpenIt) {
  (void)call(kMenuPath, kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
  delegate = CountingDelegate{};
  for (int round = 0; round < 3; ++round) {
    (void)call(kMenuPath, kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    (void)call(kMenuPath, kMenuInterface, QStringLiteral("GetGroupProperties"),
               {QVariant::fromValue(QList<int>{}), QStringList()});
    (void)call(kMenuPath, kMenuInterface, QStringLiteral("GetProperty"),
               {3, QStringLiteral("label")});
  }
  EXPECT_LE(delegate.needsUpdate, 9);
  EXPECT_EQ(delegate.willOpen, 0);
  EXPECT_EQ(delegate.didClose, 0);
}

// Each read names the menu's whole tree; the two methods share one budget.
TEST_F(ItemAndMenuOnBusTest, AClientReadingFasterThanAnyPanelIsToldTheLimitIsExceeded) {
  using namespace std::chrono_literals;
  struct Case {
    std::string name;
    QString method;
    QVariantList arguments;
  };
  const std::vector<Case> cases{
      {"GetLayout", QStringLiteral("GetLayout"), {0, -1, QStringList()}},
      {"GetGroupProperties",
       QStringLiteral("GetGroupProperties"),
       {QVariant::fromValue(QList<int>{}), QStringList()}},
  };
  const QString otherName = QStringLiteral("other-") + appName;
  QDBusConnection other = bus.connect(otherName);
  ASSERT_TRUE(other.isConnected());
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Long enough for any earlier budget to be full again.
    now += 1h;
    const auto read = [&](const QDBusConnection& from) {
      QDBusMessage message =
          QDBusMessage::createMethodCall(service, kMenuPath, kMenuInterface, each.method);
      message.setArguments(each.arguments);
      return callAndWait(from, message);
    };
    const auto answered = [&](int count) {
      for (int index = 0; index < count; ++index) {
        const QDBusMessage reply = read(*host);
        if (reply.type() != QDBusMessage::ReplyMessage) {
          return ::testing::AssertionFailure()
                 << "read " << index << ": " << reply.errorName().toStdString();
        }
      }
      return ::testing::AssertionSuccess();
    };
    const auto isRefused = [&] {
      return read(*host).errorName() == QLatin1String("org.freedesktop.DBus.Error.LimitsExceeded");
    };
    EXPECT_TRUE(answered(static_cast<int>(DBusMenuExporter::kReadBurst)));
    EXPECT_TRUE(isRefused());
    // Refusing one client takes nothing from another.
    EXPECT_EQ(read(other).type(), QDBusMessage::ReplyMessage);
    // The budget comes back with time, at its rate.
    now += 1s;
    EXPECT_TRUE(answered(static_cast<int>(DBusMenuExporter::kReadsPerSecond)));
    EXPECT_TRUE(isRefused());
    // A panel that opens its menu ten times a second and reads three times at each opening,
    // for a minute, is never refused.
    now += 1h;
    for (int opening = 0; opening < 600; ++opening) {
      now += 100ms;
      ASSERT_TRUE(answered(3)) << "opening " << opening;
    }
  }
  QDBusConnection::disconnectFromBus(otherName);
}

}  // namespace
}  // namespace corvane::qt::bustests

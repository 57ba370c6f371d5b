#include "platform/qt/DBusMenuExporter.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/DBusTypes.h"
#include "platform/qt/ReadBudget.h"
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
    EXPECT_TRUE(answered(static_cast<int>(ReadBudget::kReadBurst)));
    EXPECT_TRUE(isRefused());
    // Refusing one client takes nothing from another.
    EXPECT_EQ(read(other).type(), QDBusMessage::ReplyMessage);
    // The budget comes back with time, at its rate.
    now += 1s;
    EXPECT_TRUE(answered(static_cast<int>(ReadBudget::kReadsPerSecond)));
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

// Clients that each read as fast as they can share the bus's budget; one that reads as a panel
// does is answered all the while.
TEST_F(ItemAndMenuOnBusTest, TheWholeBusHasOneReadBudgetAndAPanelIsStillAnswered) {
  using namespace std::chrono_literals;
  now += 1h;
  const auto read = [&](const QDBusConnection& from) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, kMenuPath, kMenuInterface,
                                                          QStringLiteral("GetLayout"));
    message.setArguments({0, -1, QStringList()});
    return callAndWait(from, message).type() == QDBusMessage::ReplyMessage;
  };
  std::vector<QString> names;
  int answered = 0;
  for (int client = 0; client < 5; ++client) {
    names.push_back(QStringLiteral("flood-%1-").arg(client) + appName);
    const QDBusConnection flooder = bus.connect(names.back());
    ASSERT_TRUE(flooder.isConnected());
    for (int index = 0; index < static_cast<int>(ReadBudget::kReadBurst); ++index) {
      answered += read(flooder) ? 1 : 0;
    }
    EXPECT_TRUE(read(*host)) << "after client " << client;
  }
  EXPECT_LE(answered, static_cast<int>(ReadBudget::kBusReadBurst));
  // A second later the flood goes on; what came back is theirs only above the panel's part.
  now += 1s;
  answered = 0;
  for (const QString& name : names) {
    const QDBusConnection flooder = QDBusConnection(name);
    for (int index = 0; index < 20; ++index) {
      answered += read(flooder) ? 1 : 0;
    }
  }
  EXPECT_LE(answered, static_cast<int>(ReadBudget::kBusReadsPerSecond));
  for (int opening = 0; opening < 3; ++opening) {
    EXPECT_TRUE(read(*host)) << "opening " << opening;
  }
  for (const QString& name : names) {
    QDBusConnection::disconnectFromBus(name);
  }
}

// Quit is the menu's last item; the fake application counts how often it is told to end.
TEST_F(ItemAndMenuOnBusTest, AnItemChosenManyTimesInOneTurnActsOnce) {
  const int quit = 3;
  const auto click = [](int id) {
    return MenuEvent{id, QStringLiteral("clicked"), QDBusVariant(0), 0};
  };
  struct Case {
    std::string name;
    QString method;
    QVariantList arguments;
    std::size_t calls;
  };
  const std::vector<Case> cases{
      {"one group of ten thousand",
       QStringLiteral("EventGroup"),
       {QVariant::fromValue(MenuEventList(10000, click(quit)))},
       1},
      {"two hundred calls",
       QStringLiteral("Event"),
       {quit, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0U},
       200},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    application.terminateCalls = 0;
    const std::vector<QDBusMessage> clicks =
        caught(kMenuInterface, each.method, each.arguments, each.calls);
    for (const QDBusMessage& message : clicks) {
      exporter->handleMessage(message, *app);
    }
    EXPECT_EQ(application.terminateCalls, 1);
    // A person may choose it again in a later turn.
    nextTurn();
    exporter->handleMessage(clicks.front(), *app);
    EXPECT_EQ(application.terminateCalls, 2);
    nextTurn();
  }
}

// An action that shows a dialog runs the event loop until the dialog closes; choices that come
// meanwhile are not a person's.
TEST_F(ItemAndMenuOnBusTest, ChoicesWhileAnActionRunsAreNotActedOn) {
  class DialogTarget final : public appkit::ActionTarget {
   public:
    void performAction(std::string_view /*action*/, appkit::MenuItem& /*sender*/) override {
      // Without a guard each choice meanwhile would open another dialog inside this one.
      if (++actions > 3) {
        return;
      }
      for (int turn = 0; turn < 3; ++turn) {
        whileShown();
        nextTurn();
      }
    }
    std::function<void()> whileShown;
    int actions = 0;
  } target;
  auto updates =
      std::make_shared<QtMenuItem>("Check for Updates\u2026", "checkForUpdates", "", false);
  updates->setTarget(&target);
  menu->addItem(updates);
  exporter->setMenu(menu);
  const int updatesId = 4;
  const std::vector<QDBusMessage> clicks =
      caught(kMenuInterface, QStringLiteral("Event"),
             {updatesId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0U}, 1);
  target.whileShown = [&] { exporter->handleMessage(clicks.front(), *app); };
  exporter->handleMessage(clicks.front(), *app);
  EXPECT_EQ(target.actions, 1);
  nextTurn();
  target.whileShown = [] {};
  exporter->handleMessage(clicks.front(), *app);
  EXPECT_EQ(target.actions, 2);
}

}  // namespace
}  // namespace corvane::qt::bustests

#include "platform/qt/StatusNotifierItem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/DBusTypes.h"
#include "platform/qt/QtHostingViews.h"
#include "platform/qt/QtMenu.h"
#include "src/PowerPanel.h"
#include "tests/support/DesktopBus.h"
#include "tests/support/FakeAppKit.h"

// Argument shapes no host sends, each of which once crashed the exported menu.
struct WrappedId {
  int id = 0;
};
struct WrappedIdEvent {
  WrappedId id;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};
struct OddEvent {
  QDBusVariant data;
  short number = 0;
  QString first;
  QString second;
};

QDBusArgument& operator<<(QDBusArgument& argument, const WrappedId& value) {
  argument.beginStructure();
  argument << value.id;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, WrappedId& value) {
  argument.beginStructure();
  argument >> value.id;
  argument.endStructure();
  return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const WrappedIdEvent& value) {
  argument.beginStructure();
  argument << value.id << value.eventId << value.data << value.timestamp;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, WrappedIdEvent& value) {
  argument.beginStructure();
  argument >> value.id >> value.eventId >> value.data >> value.timestamp;
  argument.endStructure();
  return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const OddEvent& value) {
  argument.beginStructure();
  argument << value.data << value.number << value.first << value.second;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, OddEvent& value) {
  argument.beginStructure();
  argument >> value.data >> value.number >> value.first >> value.second;
  argument.endStructure();
  return argument;
}

Q_DECLARE_METATYPE(WrappedId)
Q_DECLARE_METATYPE(WrappedIdEvent)
Q_DECLARE_METATYPE(OddEvent)

namespace corvane::qt {
namespace {

using testing::callAndWait;
using testing::processEventsUntil;

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kCatchPath = QStringLiteral("/Catch");

class CountingDelegate final : public appkit::MenuDelegate {
 public:
  void menuNeedsUpdate(appkit::Menu& /*menu*/) override { ++needsUpdate; }
  void menuWillOpen(appkit::Menu& /*menu*/) override { ++willOpen; }
  void menuDidClose(appkit::Menu& /*menu*/) override { ++didClose; }
  int needsUpdate = 0;
  int willOpen = 0;
  int didClose = 0;
};

// Keeps the calls sent to it as they came off the bus, signature and all, and answers none.
class MessageCatcher final : public QDBusVirtualObject {
 public:
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& /*connection*/) override {
    messages.push_back(message);
    return true;
  }
  [[nodiscard]] QString introspect(const QString& /*path*/) const override { return {}; }
  std::vector<QDBusMessage> messages;
};

// Ends this turn of the event loop: what was posted during it runs.
void nextTurn() {
  QCoreApplication::processEvents();
}

QVariant structOf(const std::function<void(QDBusArgument&)>& fill) {
  QDBusArgument argument;
  argument.beginStructure();
  fill(argument);
  argument.endStructure();
  return QVariant::fromValue(argument);
}

class ItemAndMenuOnBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    static const bool isRegistered = [] {
      qDBusRegisterMetaType<WrappedId>();
      qDBusRegisterMetaType<QList<WrappedId>>();
      qDBusRegisterMetaType<WrappedIdEvent>();
      qDBusRegisterMetaType<QList<WrappedIdEvent>>();
      qDBusRegisterMetaType<OddEvent>();
      qDBusRegisterMetaType<QList<OddEvent>>();
      qDBusRegisterMetaType<QList<QList<int>>>();
      return true;
    }();
    (void)isRegistered;
    static int round = 0;
    ++round;
    hostName = QStringLiteral("item-host-%1").arg(round);
    appName = QStringLiteral("item-app-%1").arg(round);
    host = std::make_unique<QDBusConnection>(bus.connect(hostName));
    app = std::make_unique<QDBusConnection>(bus.connect(appName));
    ASSERT_TRUE(host->isConnected());
    ASSERT_TRUE(app->isConnected());
    service = app->baseService();

    item = std::make_unique<StatusNotifierItem>(
        *app, QStringLiteral("corvane"), false,
        StatusNotifierItem::Callbacks{[] { return IconPixmapList{}; },
                                      [this](int x, int y) { activations.emplace_back(x, y); }});
    exporter = std::make_unique<DBusMenuExporter>(*app, [this] { return now; });
    ASSERT_TRUE(app->registerVirtualObject(kItemPath, item.get()));
    ASSERT_TRUE(app->registerVirtualObject(kMenuPath, exporter.get()));
    ASSERT_TRUE(app->registerVirtualObject(kCatchPath, &catcher));

    panelView = std::make_shared<QtHostingView>(std::make_shared<PowerPanel>(model));
    menu = std::make_shared<QtMenu>(application, [](bool) {});
    menu->setDelegate(&delegate);
    auto panelItem = std::make_shared<QtMenuItem>("", "", "", false);
    panelItem->setView(panelView);
    menu->addItem(panelItem);
    menu->addItem(std::make_shared<QtMenuItem>("", "", "", true));
    menu->addItem(std::make_shared<QtMenuItem>("Quit Corvane", "terminate:", "q", false));
    exporter->setMenu(menu);
  }

  void TearDown() override {
    app->unregisterObject(kItemPath);
    app->unregisterObject(kMenuPath);
    app->unregisterObject(kCatchPath);
    exporter.reset();
    item.reset();
    host.reset();
    app.reset();
    QDBusConnection::disconnectFromBus(hostName);
    QDBusConnection::disconnectFromBus(appName);
  }

  QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                    const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return callAndWait(*host, message);
  }

  // `count` copies of a call as they come off the bus, unanswered.
  std::vector<QDBusMessage> caught(const QString& interface, const QString& method,
                                   const QVariantList& arguments, std::size_t count) {
    catcher.messages.clear();
    QDBusMessage message = QDBusMessage::createMethodCall(service, kCatchPath, interface, method);
    message.setArguments(arguments);
    for (std::size_t index = 0; index < count; ++index) {
      host->send(message);
    }
    EXPECT_TRUE(processEventsUntil([&] { return catcher.messages.size() == count; }));
    return std::move(catcher.messages);
  }

  testing::PrivateBus bus;
  QString hostName;
  QString appName;
  QString service;
  std::unique_ptr<QDBusConnection> host;
  std::unique_ptr<QDBusConnection> app;
  std::unique_ptr<StatusNotifierItem> item;
  std::unique_ptr<DBusMenuExporter> exporter;
  // The exporter's clock, which moves only when a test moves it.
  std::chrono::steady_clock::time_point now;
  MessageCatcher catcher;
  std::vector<std::pair<int, int>> activations;

  corvane::testing::FakeApplication application;
  PowerModel model;
  std::shared_ptr<QtHostingView> panelView;
  std::shared_ptr<QtMenu> menu;
  CountingDelegate delegate;
};

struct MalformedCall {
  std::string name;
  QString path;
  QString interface;
  QString method;
  std::function<QVariantList()> arguments;
  QString error;
};

TEST_F(ItemAndMenuOnBusTest, CallsOfTheWrongShapeAreRefusedBeforeTheirArgumentsAreRead) {
  const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
  const QString unknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
  const QVariant event = QVariant::fromValue(
      QList<WrappedIdEvent>{{{0}, QStringLiteral("clicked"), QDBusVariant(0), 0}});
  const std::vector<MalformedCall> calls{
      {"EventGroup a((i)svu)", kMenuPath, kMenuInterface, QStringLiteral("EventGroup"),
       [&] { return QVariantList{event}; }, invalid},
      {"EventGroup a(vnss)", kMenuPath, kMenuInterface, QStringLiteral("EventGroup"),
       [] {
         return QVariantList{QVariant::fromValue(QList<OddEvent>{
             {QDBusVariant(1), 2, QStringLiteral("clicked"), QStringLiteral("x")}})};
       },
       invalid},
      {"EventGroup ai", kMenuPath, kMenuInterface, QStringLiteral("EventGroup"),
       [] {
         return QVariantList{QVariant::fromValue(QList<int>{0, 1})};
       },
       invalid},
      {"GetGroupProperties a(i)as", kMenuPath, kMenuInterface, QStringLiteral("GetGroupProperties"),
       [] {
         return QVariantList{QVariant::fromValue(QList<WrappedId>{{1}}), QStringList()};
       },
       invalid},
      {"AboutToShowGroup a(i)", kMenuPath, kMenuInterface, QStringLiteral("AboutToShowGroup"),
       [] { return QVariantList{QVariant::fromValue(QList<WrappedId>{{0}})}; }, invalid},
      {"AboutToShowGroup (aai)", kMenuPath, kMenuInterface, QStringLiteral("AboutToShowGroup"),
       [] {
         return QVariantList{
             structOf([](QDBusArgument& argument) { argument << QList<QList<int>>{{0}}; })};
       },
       invalid},
      {"GetLayout sss", kMenuPath, kMenuInterface, QStringLiteral("GetLayout"),
       [] {
         return QVariantList{QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("")};
       },
       invalid},
      {"Event ssss", kMenuPath, kMenuInterface, QStringLiteral("Event"),
       [] {
         return QVariantList{QStringLiteral("0"), QStringLiteral("opened"), QStringLiteral(""),
                             QStringLiteral("0")};
       },
       invalid},
      {"Event without arguments", kMenuPath, kMenuInterface, QStringLiteral("Event"),
       [] { return QVariantList{}; }, invalid},
      {"AboutToShow u", kMenuPath, kMenuInterface, QStringLiteral("AboutToShow"),
       [] { return QVariantList{0U}; }, invalid},
      {"GetProperty ss", kMenuPath, kMenuInterface, QStringLiteral("GetProperty"),
       [] {
         return QVariantList{QStringLiteral("1"), QStringLiteral("label")};
       },
       invalid},
      {"GetLayout of an item that is not there", kMenuPath, kMenuInterface,
       QStringLiteral("GetLayout"),
       [] {
         return QVariantList{4242, -1, QStringList()};
       },
       invalid},
      {"a method the menu does not have", kMenuPath, kMenuInterface, QStringLiteral("Explode"),
       [] { return QVariantList{}; }, unknownMethod},
      {"menu Properties.Get s", kMenuPath, kPropertiesInterface, QStringLiteral("Get"),
       [] { return QVariantList{kMenuInterface}; }, invalid},
      {"menu Properties.GetAll i", kMenuPath, kPropertiesInterface, QStringLiteral("GetAll"),
       [] { return QVariantList{1}; }, invalid},
      {"Activate ss", kItemPath, kItemInterface, QStringLiteral("Activate"),
       [] {
         return QVariantList{QStringLiteral("0"), QStringLiteral("24")};
       },
       invalid},
      {"Activate uu", kItemPath, kItemInterface, QStringLiteral("Activate"),
       [] {
         return QVariantList{0U, 24U};
       },
       invalid},
      {"ContextMenu i", kItemPath, kItemInterface, QStringLiteral("ContextMenu"),
       [] { return QVariantList{0}; }, invalid},
      {"SecondaryActivate (ii)", kItemPath, kItemInterface, QStringLiteral("SecondaryActivate"),
       [] { return QVariantList{structOf([](QDBusArgument& argument) { argument << 0 << 0; })}; },
       invalid},
      {"Scroll ii", kItemPath, kItemInterface, QStringLiteral("Scroll"),
       [] {
         return QVariantList{1, 0};
       },
       invalid},
      {"ProvideXdgActivationToken i", kItemPath, kItemInterface,
       QStringLiteral("ProvideXdgActivationToken"), [] { return QVariantList{7}; }, invalid},
      {"a method the item does not have", kItemPath, kItemInterface, QStringLiteral("Explode"),
       [] { return QVariantList{1}; }, unknownMethod},
      {"item Properties.Get si", kItemPath, kPropertiesInterface, QStringLiteral("Get"),
       [] {
         return QVariantList{kItemInterface, 5};
       },
       invalid},
      {"item Properties.Set sss", kItemPath, kPropertiesInterface, QStringLiteral("Set"),
       [] {
         return QVariantList{kItemInterface, QStringLiteral("Title"), QStringLiteral("x")};
       },
       invalid},
  };
  for (const MalformedCall& malformed : calls) {
    SCOPED_TRACE(malformed.name);
    const QDBusMessage reply =
        call(malformed.path, malformed.interface, malformed.method, malformed.arguments());
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), malformed.error) << reply.errorMessage().toStdString();
    // Still answering, and nothing was done on the malformed call's behalf.
    const QDBusMessage layout =
        call(kMenuPath, kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
  }
  nextTurn();
  EXPECT_TRUE(activations.empty());
  EXPECT_EQ(application.terminateCalls, 0);
}

TEST_F(ItemAndMenuOnBusTest, CallsOfTheRightShapeAreAnswered) {
  EXPECT_EQ(
      call(kItemPath, kItemInterface, QStringLiteral("Scroll"), {1, QStringLiteral("vertical")})
          .type(),
      QDBusMessage::ReplyMessage);
  EXPECT_EQ(call(kItemPath, kItemInterface, QStringLiteral("SecondaryActivate"), {0, 24}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_EQ(call(kItemPath, kItemInterface, QStringLiteral("ProvideXdgActivationToken"),
                 {QStringLiteral("token")})
                .type(),
            QDBusMessage::ReplyMessage);
  const QDBusMessage readOnly = call(kItemPath, kPropertiesInterface, QStringLiteral("Set"),
                                     {kItemInterface, QStringLiteral("Title"),
                                      QVariant::fromValue(QDBusVariant(QStringLiteral("x")))});
  EXPECT_EQ(readOnly.errorName(), QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"));
  const QDBusMessage isMenu = call(kItemPath, kPropertiesInterface, QStringLiteral("Get"),
                                   {kItemInterface, QStringLiteral("ItemIsMenu")});
  ASSERT_EQ(isMenu.type(), QDBusMessage::ReplyMessage);
  EXPECT_FALSE(isMenu.arguments().at(0).value<QDBusVariant>().variant().toBool());

  for (const QString& path : {kItemPath, kMenuPath}) {
    const QDBusMessage introspection =
        call(path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
             QStringLiteral("Introspect"), {});
    ASSERT_EQ(introspection.type(), QDBusMessage::ReplyMessage)
        << introspection.errorMessage().toStdString();
    EXPECT_TRUE(introspection.arguments().at(0).toString().contains(
        path == kItemPath ? kItemInterface : kMenuInterface));
  }

  // A known item's own layout, and the host's coordinates reach the click.
  const QDBusMessage quit =
      call(kMenuPath, kMenuInterface, QStringLiteral("GetLayout"), {3, 0, QStringList()});
  ASSERT_EQ(quit.type(), QDBusMessage::ReplyMessage) << quit.errorMessage().toStdString();
  EXPECT_EQ(qdbus_cast<MenuLayoutItem>(quit.arguments().at(1)).id, 3);
  EXPECT_EQ(call(kItemPath, kItemInterface, QStringLiteral("Activate"), {1095, 778}).type(),
            QDBusMessage::ReplyMessage);
  ASSERT_TRUE(processEventsUntil([&] { return !activations.empty(); }));
  EXPECT_EQ(activations, (std::vector<std::pair<int, int>>{{1095, 778}}));
}

TEST_F(ItemAndMenuOnBusTest, ItemIsMenuWhereHostsMustOpenTheMenuThemselves) {
  StatusNotifierItem menuItem(*app, QStringLiteral("corvane"), true, {});
  const QString path = QStringLiteral("/OtherItem");
  ASSERT_TRUE(app->registerVirtualObject(path, &menuItem));
  const QDBusMessage isMenu = call(path, kPropertiesInterface, QStringLiteral("Get"),
                                   {kItemInterface, QStringLiteral("ItemIsMenu")});
  app->unregisterObject(path);
  ASSERT_EQ(isMenu.type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(isMenu.arguments().at(0).value<QDBusVariant>().variant().toBool());
}

// Every call below reaches the object within one event-loop turn, as a flood does.
TEST_F(ItemAndMenuOnBusTest, AsksWithinOneTurnCostOneUpdate) {
  struct Case {
    std::string name;
    QString method;
    QVariantList arguments;
  };
  const std::vector<Case> cases{
      {"AboutToShow", QStringLiteral("AboutToShow"), {0}},
      {"AboutToShowGroup",
       QStringLiteral("AboutToShowGroup"),
       {QVariant::fromValue(QList<int>{0})}},
      {"GetLayout", QStringLiteral("GetLayout"), {0, -1, QStringList()}},
      {"opened and closed",
       QStringLiteral("EventGroup"),
       {QVariant::fromValue(MenuEventList{{0, QStringLiteral("opened"), QDBusVariant(0), 0},
                                          {0, QStringLiteral("closed"), QDBusVariant(0), 0}})}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Something changed since the menu was last seen, so each form of asking updates it once.
    exporter->statusChanged();
    nextTurn();
    const std::vector<QDBusMessage> asks = caught(kMenuInterface, each.method, each.arguments, 50);
    delegate = CountingDelegate{};
    for (const QDBusMessage& ask : asks) {
      exporter->handleMessage(ask, *app);
    }
    EXPECT_EQ(delegate.willOpen, 1);
    EXPECT_EQ(delegate.didClose, 1);
    // The next turn may update again.
    nextTurn();
    if (each.method != QLatin1String("GetLayout")) {
      exporter->handleMessage(asks.front(), *app);
      EXPECT_EQ(delegate.willOpen, 2);
    }
    nextTurn();
  }
}

TEST_F(ItemAndMenuOnBusTest, ReadsOfAMenuNothingChangedInAskNothingOfTheDelegate) {
  (void)call(kMenuPath, kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
  delegate = CountingDelegate{};
  for (int round = 0; round < 3; ++round) {
    (void)call(kMenuPath, kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    (void)call(kMenuPath, kMenuInterface, QStringLiteral("GetGroupProperties"),
               {QVariant::fromValue(QList<int>{}), QStringList()});
    (void)call(kMenuPath, kMenuInterface, QStringLiteral("GetProperty"),
               {3, QStringLiteral("label")});
  }
  EXPECT_EQ(delegate.needsUpdate, 0);
  EXPECT_EQ(delegate.willOpen, 0);
}

TEST_F(ItemAndMenuOnBusTest, ClicksWithinOneTurnShowTheMenuOnceWithTheFirstCoordinates) {
  for (const QString& method : {QStringLiteral("Activate"), QStringLiteral("ContextMenu")}) {
    SCOPED_TRACE(method.toStdString());
    activations.clear();
    std::vector<QDBusMessage> clicks = caught(kItemInterface, method, {10, 20}, 30);
    const std::vector<QDBusMessage> later = caught(kItemInterface, method, {30, 40}, 30);
    clicks.insert(clicks.end(), later.begin(), later.end());
    for (const QDBusMessage& click : clicks) {
      item->handleMessage(click, *app);
    }
    EXPECT_TRUE(activations.empty()) << "shown before the answers";
    ASSERT_TRUE(processEventsUntil([&] { return !activations.empty(); }));
    nextTurn();
    EXPECT_EQ(activations, (std::vector<std::pair<int, int>>{{10, 20}}));
  }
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
}  // namespace corvane::qt

/*
 * Drives the exported status item and its menu over the private bus. A table of malformed calls
 * covers wrong signatures, missing arguments, an absent item, an unknown method and misused
 * Properties calls. Each call must get its expected D-Bus error, and GetLayout must still answer
 * after every refusal; at the end, no activation and no termination may have happened. Further
 * tests check that well-formed calls are answered, that the ItemIsMenu value follows the
 * constructor, and that several clicks handled within one event-loop turn show the menu once, with
 * the first click's coordinates.
 */
#include "platform/qt/StatusNotifierItem.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/DBusTypes.h"
#include "tests/platform/qt/ItemAndMenuOnBusTest.h"
#include "tests/support/OddDBusShapes.h"

namespace corvane::qt::bustests {
namespace {

using testing::OddEvent;
using testing::WrappedId;
using testing::WrappedIdEvent;

// Wraps whatever fill writes in one D-Bus structure. This lets a call carry a struct, such as (ii)
// or (aai), where the method expects separate arguments or a different shape.
QVariant structOf(const std::function<void(QDBusArgument&)>& fill) {
  QDBusArgument argument;
  argument.beginStructure();
  fill(argument);
  argument.endStructure();
  return QVariant::fromValue(argument);
}

// One refused call. name labels the trace, the path, interface and method pick the target,
// arguments builds what is sent, and error is the error name expected back.
struct MalformedCall {
  std::string name;
  QString path;
  QString interface;
  QString method;
  std::function<QVariantList()> arguments;
  QString error;
};

TEST_F(ItemAndMenuOnBusTest, CallsOfTheWrongShapeAreRefusedBeforeTheirArgumentsAreRead) {
  // The odd types used below, such as WrappedIdEvent and OddEvent, are registered before any value
  // of them is built.
  testing::registerOddDBusShapes();
  const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
  const QString unknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
  // The id inside each event is wrapped in a one-field struct, so this list has the shape
  // a((i)svu) rather than a plain int first field.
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
  // An extra event-loop turn lets any deferred work run, so a queued activation would show up
  // before the checks below.
  nextTurn();
  EXPECT_TRUE(activations.empty());
  // None of the refused calls may have reached an action that terminates the application.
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
  // With the value wrapped, the shape check passes, and the refusal now concerns the property
  // itself.
  const QDBusMessage readOnly = call(kItemPath, kPropertiesInterface, QStringLiteral("Set"),
                                     {kItemInterface, QStringLiteral("Title"),
                                      QVariant::fromValue(QDBusVariant(QStringLiteral("x")))});
  EXPECT_EQ(readOnly.errorName(), QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"));
  const QDBusMessage isMenu = call(kItemPath, kPropertiesInterface, QStringLiteral("Get"),
                                   {kItemInterface, QStringLiteral("ItemIsMenu")});
  ASSERT_EQ(isMenu.type(), QDBusMessage::ReplyMessage);
  // The fixture's item is expected to report false.
  EXPECT_FALSE(isMenu.arguments().at(0).value<QDBusVariant>().variant().toBool());

  for (const QString& path : {kItemPath, kMenuPath}) {
    const QDBusMessage introspection =
        call(path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
             QStringLiteral("Introspect"), {});
    ASSERT_EQ(introspection.type(), QDBusMessage::ReplyMessage)
        << introspection.errorMessage().toStdString();
    // Each object's introspection must name its own interface: the item's for the item path, the
    // menu's for the menu path.
    EXPECT_TRUE(introspection.arguments().at(0).toString().contains(
        path == kItemPath ? kItemInterface : kMenuInterface));
  }

  // A known item's own layout, and the host's coordinates reach the click.
  const QDBusMessage quit =
      call(kMenuPath, kMenuInterface, QStringLiteral("GetLayout"), {3, 0, QStringList()});
  ASSERT_EQ(quit.type(), QDBusMessage::ReplyMessage) << quit.errorMessage().toStdString();
  EXPECT_EQ(qdbus_cast<MenuLayoutItem>(quit.arguments().at(1)).id, 3);
  // The coordinates sent with Activate must reach activations unchanged.
  EXPECT_EQ(call(kItemPath, kItemInterface, QStringLiteral("Activate"), {1095, 778}).type(),
            QDBusMessage::ReplyMessage);
  ASSERT_TRUE(processEventsUntil([&] { return !activations.empty(); }));
  EXPECT_EQ(activations, (std::vector<std::pair<int, int>>{{1095, 778}}));
}

TEST_F(ItemAndMenuOnBusTest, ItemIsMenuWhereHostsMustOpenTheMenuThemselves) {
  // The third constructor argument set to true is what the check below expects to see as
  // ItemIsMenu.
  StatusNotifierItem menuItem(*app, QStringLiteral("corvane"), true, {});
  const QString path = QStringLiteral("/OtherItem");
  ASSERT_TRUE(app->registerVirtualObject(path, &menuItem));
  const QDBusMessage isMenu = call(path, kPropertiesInterface, QStringLiteral("Get"),
                                   {kItemInterface, QStringLiteral("ItemIsMenu")});
  // The object is unregistered before any ASSERT can return, so the path never outlives the local
  // item.
  app->unregisterObject(path);
  ASSERT_EQ(isMenu.type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(isMenu.arguments().at(0).value<QDBusVariant>().variant().toBool());
}

TEST_F(ItemAndMenuOnBusTest, ClicksWithinOneTurnShowTheMenuOnceWithTheFirstCoordinates) {
  for (const QString& method : {QStringLiteral("Activate"), QStringLiteral("ContextMenu")}) {
    SCOPED_TRACE(method.toStdString());
    activations.clear();
    // Two batches of clicks, the first at (10, 20) and the second at (30, 40), are all handled
    // before the event loop runs.
    std::vector<QDBusMessage> clicks = caught(kItemInterface, method, {10, 20}, 30);
    const std::vector<QDBusMessage> later = caught(kItemInterface, method, {30, 40}, 30);
    clicks.insert(clicks.end(), later.begin(), later.end());
    for (const QDBusMessage& click : clicks) {
      // Handed straight to the item instead of going over the bus, so every click arrives within
      // one turn.
      item->handleMessage(click, *app);
    }
    // Nothing may be shown yet, because handling the clicks only sends the answers; the menu is
    // shown on a later turn.
    EXPECT_TRUE(activations.empty()) << "shown before the answers";
    ASSERT_TRUE(processEventsUntil([&] { return !activations.empty(); }));
    // One more turn gives a second showing its chance to happen, so the check below would catch
    // it.
    nextTurn();
    EXPECT_EQ(activations, (std::vector<std::pair<int, int>>{{10, 20}}));
  }
}

}  // namespace
}  // namespace corvane::qt::bustests

#include "platform/qt/DBusMenuExporter.h"

#include <QApplication>
#include <QDBusMessage>

#include <malloc.h>

#include <array>
#include <utility>

#include "platform/qt/DBusCalls.h"
#include "platform/qt/DBusTypes.h"
#include "platform/qt/QtHostingViews.h"
#include "platform/qt/QtMenu.h"

namespace corvane::qt {

namespace {

constexpr char kMenuInterface[] = "com.canonical.dbusmenu";

// clang-format off
constexpr char kMenuIntrospection[] = R"xml(<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
    <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
    <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
    <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg name="ids" type="ai" direction="in"/><arg name="updatesNeeded" type="ai" direction="out"/>
    <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
</interface>
)xml";
// clang-format on

// A flood has ended when no read or click was turned away for this long.
constexpr std::chrono::milliseconds kQuietAfterFlood{500};

constexpr std::array kMenuMethods{
    DBusMethod{"GetLayout", "iias"},     DBusMethod{"GetGroupProperties", "aias"},
    DBusMethod{"GetProperty", "is"},     DBusMethod{"Event", "isvu"},
    DBusMethod{"EventGroup", "a(isvu)"}, DBusMethod{"AboutToShow", "i"},
    DBusMethod{"AboutToShowGroup", "ai"}};

}  // namespace

DBusMenuExporter::DBusMenuExporter(QDBusConnection connection, Clock readClock)
    : bus(std::move(connection)),
      readBudget(std::move(readClock)),
      floodEnd(std::make_unique<QTimer>()),
      choices(this),
      follower(this, [this] { announce(); }),
      announceLater(this, [this] { announceWhileOpen(); }) {
  registerDBusTypes();
  floodEnd->setSingleShot(true);
  floodEnd->setInterval(kQuietAfterFlood);
  QObject::connect(floodEnd.get(), &QTimer::timeout, [] { flushAfterFlood(); });
}

DBusMenuExporter::~DBusMenuExporter() {
  setMenu(nullptr);
}

void DBusMenuExporter::setMenu(std::shared_ptr<QtMenu> newMenu) {
  if (menu) {
    menu->onItemChanged = nullptr;
  }
  for (const auto& [followed, token] : followedViews) {
    if (const auto view = std::dynamic_pointer_cast<QtHostingView>(followed.lock())) {
      view->removeContentObserver(token);
    }
  }
  followedViews.clear();
  menu = std::move(newMenu);
  items.setMenu(menu.get());
  follower.setMenu(menu.get());
  isNeedingUpdate = true;
  ++revision;
  if (!menu) {
    return;
  }
  const auto changed = [this] {
    items.invalidate();
    // An opening around an answer tells hosts itself, once the update has run.
    if (follower.isHeldOpen()) {
      announceLater.schedule();
    }
  };
  menu->onItemChanged = changed;
  for (const auto& item : menu->items()) {
    if (const auto view = std::dynamic_pointer_cast<QtHostingView>(item->view())) {
      followedViews.emplace_back(view, view->addContentObserver(changed));
    }
  }
}

bool DBusMenuExporter::prepareToShow(bool isOpening) {
  follower.prepareToShow(isOpening);
  if (!DBusMenuLayout::isSame(items.current(), hostNodes) || isNeedingUpdate) {
    ++revision;
    return true;
  }
  return false;
}

void DBusMenuExporter::announceWhileOpen() {
  if (follower.isOpen()) {
    announce();
  }
}

void DBusMenuExporter::sendLayoutUpdated() {
  ++revision;
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kMenuPath),
                                                   QString::fromLatin1(kMenuInterface),
                                                   QStringLiteral("LayoutUpdated"));
  signal.setArguments({revision, 0});
  bus.send(signal);
}

void DBusMenuExporter::announce() {
  if (hostNodes.empty() || isNeedingUpdate) {
    return;
  }
  const Nodes& now = items.current();
  const DBusMenuLayout::Changes changes = DBusMenuLayout::changes(hostNodes, now);
  if (!changes.isSameShape) {
    isNeedingUpdate = true;
    sendLayoutUpdated();
    return;
  }
  if (changes.updated.isEmpty()) {
    return;
  }
  hostNodes = now;
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kMenuPath),
                                                   QString::fromLatin1(kMenuInterface),
                                                   QStringLiteral("ItemsPropertiesUpdated"));
  signal.setArguments({QVariant::fromValue(changes.updated), QVariant::fromValue(changes.removed)});
  bus.send(signal);
  // Some hosts keep the check mark they read with the layout whatever they are told: they read
  // the layout again.
  if (changes.isCheckMarkChanged) {
    isNeedingUpdate = true;
    sendLayoutUpdated();
    return;
  }
  // GTK hosts keep the width an open menu had when they measured its texts, and cut off a text
  // that grew since: told of a new layout, they measure again. What they hold stays current, so
  // the changes that follow still come as properties.
  if (follower.isHeldOpen() && DBusMenuLayout::hasGrownText(measuredNodes, now)) {
    measuredNodes = now;
    sendLayoutUpdated();
  }
}

void DBusMenuExporter::statusChanged() {
  if (menu) {
    follower.statusChanged(!hostNodes.empty());
  }
}

void DBusMenuExporter::glimpseForReader() {
  follower.glimpseForRead();
}

void DBusMenuExporter::hostGone() {
  follower.hostShows(false);
}

void DBusMenuExporter::handleEvent(int id, const QString& eventId) {
  if (!menu) {
    return;
  }
  if (eventId == QLatin1String("opened") && id == 0) {
    follower.hostShows(true);
  } else if (eventId == QLatin1String("closed") && id == 0) {
    follower.hostShows(false);
  } else if (eventId == QLatin1String("clicked")) {
    choose(id);
  }
}

void DBusMenuExporter::choose(int id) {
  const auto menuItems = menu->items();
  if (id < 1 || id > static_cast<int>(menuItems.size())) {
    return;
  }
  // A person chooses an item once; the same choice again within one turn, or while its action
  // still runs (its dialog is up), is a flood or a host repeating itself.
  if (performingItems.contains(id) || !choices.chooseOncePerTurn(id)) {
    floodEnd->start();
    return;
  }
  // A chosen item closes the menu, whether or not the host says so (xfce's sntray plugin says
  // "opened" and never "closed").
  follower.hostShows(false);
  // Kept alive through the action, which may end the application or run a dialog; a copy, not a
  // reference into `menuItems`.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  const std::shared_ptr<appkit::MenuItem> item = menuItems[static_cast<std::size_t>(id - 1)];
  performingItems.insert(id);
  sendAction(*item, menu->application());
  performingItems.erase(id);
  // The action may have changed what a check mark stands for.
  follower.actionPerformed();
}

void DBusMenuExporter::flushAfterFlood() {
  // The replies and calls of a flood leave the allocator holding memory it no longer uses; the
  // program's rest is a few MB, so what it held for the flood would otherwise stay for good.
  ::malloc_trim(0);
}

void DBusMenuExporter::answerGetLayout(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
  const QVariantList arguments = message.arguments();
  const int parentId = arguments.at(0).toInt();
  // A read of the closed menu: what hosts size it from when they next open it.
  follower.glimpseForRead();
  const Nodes& now = items.current();
  if (parentId != 0 && !DBusMenuLayout::contains(now, parentId)) {
    connection.send(message.createErrorReply(QDBusError::InvalidArgs,
                                             QStringLiteral("no item %1").arg(parentId)));
    return;
  }
  hostNodes = now;
  measuredNodes = now;
  isNeedingUpdate = false;
  const MenuLayoutItem root = DBusMenuLayout::layout(now, parentId, arguments.at(2).toStringList());
  connection.send(message.createReply({revision, QVariant::fromValue(root)}));
}

void DBusMenuExporter::answerGetGroupProperties(const QDBusMessage& message,
                                                const QDBusConnection& connection) {
  const QVariantList arguments = message.arguments();
  const QList<int> ids = qdbus_cast<QList<int>>(arguments.at(0));
  const QStringList names = arguments.at(1).toStringList();
  follower.glimpseForRead();
  MenuItemPropertiesList result;
  for (const DBusMenuLayout::Node& node : items.current()) {
    if (ids.isEmpty() || ids.contains(node.id)) {
      result.append({node.id, DBusMenuLayout::layout({node}, node.id, names).properties});
    }
  }
  connection.send(message.createReply(QVariant::fromValue(result)));
}

void DBusMenuExporter::answerGetProperty(const QDBusMessage& message,
                                         const QDBusConnection& connection) {
  const QVariantList arguments = message.arguments();
  const int wanted = arguments.at(0).toInt();
  const QString name = arguments.at(1).toString();
  follower.glimpseForRead();
  for (const DBusMenuLayout::Node& node : items.current()) {
    if (node.id == wanted && node.properties.contains(name)) {
      connection.send(
          message.createReply(QVariant::fromValue(QDBusVariant(node.properties.value(name)))));
      return;
    }
  }
  connection.send(message.createErrorReply(QDBusError::InvalidArgs, name));
}

void DBusMenuExporter::answerEventGroup(const QDBusMessage& message,
                                        const QDBusConnection& connection) {
  const QVariantList arguments = message.arguments();
  const MenuEventList events = qdbus_cast<MenuEventList>(arguments.at(0));
  connection.send(message.createReply(QVariant::fromValue(QList<int>{})));
  // However long the group, each item is chosen in it at most once: its cost is bounded by the
  // menu, not by the caller. Kept here too because an action's dialog runs turns of its own.
  std::set<int> chosen;
  for (const MenuEvent& event : events) {
    if (event.eventId == QLatin1String("clicked") && !chosen.insert(event.id).second) {
      floodEnd->start();
      continue;
    }
    handleEvent(event.id, event.eventId);
  }
}

bool DBusMenuExporter::handleMessage(const QDBusMessage& message,
                                     const QDBusConnection& connection) {
  if (message.interface() == QLatin1String(kPropertiesInterface)) {
    return replyToProperties(
        message, connection, QString::fromLatin1(kMenuInterface),
        {{QStringLiteral("Version"), QVariant::fromValue(3U)},
         {QStringLiteral("TextDirection"), QApplication::layoutDirection() == Qt::RightToLeft
                                               ? QStringLiteral("rtl")
                                               : QStringLiteral("ltr")},
         {QStringLiteral("Status"), QStringLiteral("normal")},
         {QStringLiteral("IconThemePath"), QStringList()}});
  }
  if (!message.interface().isEmpty() && message.interface() != QLatin1String(kMenuInterface)) {
    return false;
  }
  if (!isCallOf(kMenuMethods, message, connection)) {
    return true;
  }
  const QString member = message.member();
  // Refused before anything is read or built: the refusal must cost no more than the call.
  if ((member == QLatin1String("GetLayout") || member == QLatin1String("GetGroupProperties")) &&
      !readBudget.take(message.service())) {
    floodEnd->start();
    connection.send(message.createErrorReply(
        QDBusError::LimitsExceeded,
        QStringLiteral("more reads of the menu than a panel makes; try again in a second")));
    return true;
  }
  const QVariantList arguments = message.arguments();
  if (member == QLatin1String("GetLayout")) {
    answerGetLayout(message, connection);
    return true;
  }
  if (member == QLatin1String("GetGroupProperties")) {
    answerGetGroupProperties(message, connection);
    return true;
  }
  if (member == QLatin1String("GetProperty")) {
    answerGetProperty(message, connection);
    return true;
  }
  if (member == QLatin1String("Event")) {
    connection.send(message.createReply());
    handleEvent(arguments.at(0).toInt(), arguments.at(1).toString());
    return true;
  }
  if (member == QLatin1String("EventGroup")) {
    answerEventGroup(message, connection);
    return true;
  }
  // Hosts ask this at registration and around an "opened" that says when the menu opens
  // (GNOME, mate-panel, Plasma, the sntray plugins): the question alone is a read.
  if (member == QLatin1String("AboutToShow")) {
    const bool isChanged = arguments.at(0).toInt() == 0 && prepareToShow(false);
    connection.send(message.createReply(isChanged));
    return true;
  }
  // Hosts that ask in the group form announce their openings only so (xfce's indicator plugin,
  // waybar, with no "opened"): the menu then opens and closes around the answer, so that the rows
  // it shows are those of now, though they do not follow while it stays open.
  const bool isRoot = qdbus_cast<QList<int>>(arguments.at(0)).contains(0);
  const bool isChanged = isRoot && prepareToShow(true);
  connection.send(
      message.createReply({QVariant::fromValue(isChanged ? QList<int>{0} : QList<int>{}),
                           QVariant::fromValue(QList<int>{})}));
  return true;
}

QString DBusMenuExporter::introspect(const QString& /*path*/) const {
  return QString::fromLatin1(kMenuIntrospection);
}

}  // namespace corvane::qt

/*
 * Exports the status item on the session bus as a virtual object. The setters store the label,
 * tool tip and icon, then announce each change with emitSignal. handleMessage answers Properties
 * calls from a map that properties() rebuilds on every call. Item method calls are checked with
 * isCallOf, answered at once, and for Activate or ContextMenu the activate callback is posted to a
 * later turn. Two flags carry state between calls: isToolTipBeingRead holds back NewToolTip while
 * the toolTipRead callback runs, and isActivatePending merges clicks until the posted call runs.
 */
#include "platform/qt/StatusNotifierItem.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMetaObject>

#include <array>
#include <utility>

#include "platform/qt/DBusCalls.h"

namespace corvane::qt {

namespace {

// Names the interface of every signal and of the Properties replies, and is the only interface
// besides Properties that handleMessage claims.
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";

// clang-format off
constexpr char kItemIntrospection[] = R"xml(<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <property name="XAyatanaLabel" type="s" access="read"/>
  <property name="XAyatanaLabelGuide" type="s" access="read"/>
  <property name="XAyatanaOrderingIndex" type="u" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
  <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
</interface>
)xml";
// clang-format on

constexpr std::array kItemMethods{DBusMethod{"Activate", "ii"}, DBusMethod{"ContextMenu", "ii"},
                                  DBusMethod{"SecondaryActivate", "ii"}, DBusMethod{"Scroll", "is"},
                                  DBusMethod{"ProvideXdgActivationToken", "s"}};

}  // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection connection, QString itemId, bool isItemMenu,
                                       Callbacks itemCallbacks)
    : bus(std::move(connection)),
      id(std::move(itemId)),
      isMenu(isItemMenu),
      callbacks(std::move(itemCallbacks)) {
  // Runs in the constructor, so it comes before any message reaches handleMessage and before
  // properties() wraps IconPixmapList and ToolTip in QVariant.
  registerDBusTypes();
}

void StatusNotifierItem::setLabel(const QString& newLabel, const QString& newGuide) {
  label = newLabel;
  guide = newGuide;
  // Unlike setToolTip, this announces even an unchanged label, and the signal carries the label
  // and guide themselves as its two string arguments.
  emitSignal("XAyatanaNewLabel", {label, guide});
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& description) {
  // Nothing is stored or announced when neither part changes, so repeated calls with the same text
  // stay off the bus.
  if (title == toolTipTitle && description == toolTipDescription) {
    return;
  }
  toolTipTitle = title;
  toolTipDescription = description;
  // Inside the toolTipRead callback, a host is already reading the properties, and the reply built
  // after the callback carries the new values, so no signal is needed.
  if (!isToolTipBeingRead) {
    emitSignal("NewToolTip");
  }
}

void StatusNotifierItem::setIcon(const QString& newIconName, const QString& newIconThemePath) {
  iconName = newIconName;
  iconThemePath = newIconThemePath;
  emitSignal("NewIcon");
}

QVariantMap StatusNotifierItem::properties() const {
  // Called on every Properties request, GetAll or Get of any property; with no callback set, the
  // item sends no pixmaps.
  const IconPixmapList pixmaps = callbacks.pixmaps ? callbacks.pixmaps() : IconPixmapList{};
  return {
      {QStringLiteral("Category"), QStringLiteral("Hardware")},
      {QStringLiteral("Id"), id},
      {QStringLiteral("Title"), QApplication::applicationDisplayName()},
      {QStringLiteral("Status"), QStringLiteral("Active")},
      {QStringLiteral("WindowId"), 0},
      {QStringLiteral("IconName"), iconName},
      {QStringLiteral("IconThemePath"), iconThemePath},
      {QStringLiteral("IconPixmap"), QVariant::fromValue(pixmaps)},
      {QStringLiteral("OverlayIconName"), QString()},
      {QStringLiteral("OverlayIconPixmap"), QVariant::fromValue(IconPixmapList{})},
      {QStringLiteral("AttentionIconName"), QString()},
      {QStringLiteral("AttentionIconPixmap"), QVariant::fromValue(IconPixmapList{})},
      {QStringLiteral("AttentionMovieName"), QString()},
      {QStringLiteral("ToolTip"),
       QVariant::fromValue(ToolTip{QString(), {}, toolTipTitle, toolTipDescription})},
      {QStringLiteral("ItemIsMenu"), isMenu},
      {QStringLiteral("Menu"),
       QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kMenuPath)))},
      {QStringLiteral("XAyatanaLabel"), label},
      {QStringLiteral("XAyatanaLabelGuide"), guide},
      {QStringLiteral("XAyatanaOrderingIndex"), QVariant::fromValue(0U)},
  };
}

bool StatusNotifierItem::handleMessage(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
  if (message.interface() == QLatin1String(kPropertiesInterface)) {
    // Hosts read the tool tip when they show it: only then is it worth bringing up to date.
    const bool isToolTipRead =
        (message.member() == QLatin1String("GetAll") &&
         message.signature() == QLatin1String("s")) ||
        (message.member() == QLatin1String("Get") && message.signature() == QLatin1String("ss") &&
         message.arguments().at(1).toString() == QLatin1String("ToolTip"));
    if (isToolTipRead && callbacks.toolTipRead) {
      // Set only for the callback's duration, so any setToolTip call outside it still emits
      // NewToolTip.
      isToolTipBeingRead = true;
      callbacks.toolTipRead();
      isToolTipBeingRead = false;
    }
    // Built after the callback, so a tool tip it brought up to date is already in the reply.
    return replyToProperties(message, connection, QString::fromLatin1(kItemInterface),
                             properties());
  }
  // Introspection and the rest of the bus's own interfaces are Qt's.
  if (!message.interface().isEmpty() && message.interface() != QLatin1String(kItemInterface)) {
    return false;
  }
  if (!isCallOf(kItemMethods, message, connection)) {
    // A call isCallOf does not accept is still reported as handled, so Qt takes no further action
    // on it.
    return true;
  }
  // Each accepted call is answered before any callback runs; Scroll, SecondaryActivate and
  // ProvideXdgActivationToken get only this reply.
  connection.send(message.createReply());
  const QString member = message.member();
  if ((member == QLatin1String("Activate") || member == QLatin1String("ContextMenu")) &&
      callbacks.activate && !isActivatePending) {
    // Whatever the number of clicks in one turn, the menu shows once, after the answers.
    isActivatePending = true;
    // Read only after the "ii" signature check, so both arguments are there to convert.
    const QVariantList arguments = message.arguments();
    QMetaObject::invokeMethod(
        this,
        [this, x = arguments.at(0).toInt(), y = arguments.at(1).toInt()] {
          // Cleared before the callback, so a click that arrives during it can post the next one.
          isActivatePending = false;
          callbacks.activate(x, y);
        },
        Qt::QueuedConnection);
  }
  return true;
}

// The same interface description is returned for every path.
QString StatusNotifierItem::introspect(const QString& /*path*/) const {
  return QString::fromLatin1(kItemIntrospection);
}

void StatusNotifierItem::emitSignal(const char* name, const QVariantList& arguments) {
  QDBusMessage signal =
      QDBusMessage::createSignal(QString::fromLatin1(kItemPath),
                                 QString::fromLatin1(kItemInterface), QString::fromLatin1(name));
  signal.setArguments(arguments);
  // Signals always go out from kItemPath on the item's own bus, whichever connection the last call
  // came in on.
  bus.send(signal);
}

}  // namespace corvane::qt

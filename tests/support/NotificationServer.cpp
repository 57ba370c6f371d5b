/*
 * Serves the notification interface as a virtual object on the connection it is given. start()
 * claims the object path and the well-known name, and stop() releases both, as the destructor
 * does. handleMessage() answers GetCapabilities with just "body" and records every well-formed
 * Notify in shown. Ids come from a counter starting at zero, so the first new notification gets 1.
 */
#include "tests/support/NotificationServer.h"

#include <QDBusArgument>
#include <QLatin1String>
#include <QStringList>

#include <utility>

namespace corvane::qt::testing {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

NotificationServer::NotificationServer(QDBusConnection connection) : bus(std::move(connection)) {}

NotificationServer::~NotificationServer() {
  stop();
}

bool NotificationServer::start() {
  if (isRunning) {
    return true;
  }
  // The && skips registerService when the object could not be registered, and isRunning is true
  // only when both succeed.
  isRunning = bus.registerVirtualObject(kPath, this) && bus.registerService(kService);
  return isRunning;
}

void NotificationServer::stop() {
  if (!isRunning) {
    return;
  }
  // Releases in the reverse order of start().
  bus.unregisterService(kService);
  bus.unregisterObject(kPath);
  isRunning = false;
}

bool NotificationServer::handleMessage(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
  if (message.member() == QLatin1String("GetCapabilities")) {
    connection.send(message.createReply(QStringList{QStringLiteral("body")}));
    return true;
  }
  // Any other member is reported as not handled by returning false.
  if (message.member() != QLatin1String("Notify")) {
    return false;
  }
  // The whole signature is checked before any argument is read, so the at(0) to at(7) calls below
  // stay in range; a mismatch gets an InvalidArgs error that carries the received signature.
  if (message.signature() != QLatin1String("susssasa{sv}i")) {
    connection.send(message.createErrorReply(QDBusError::InvalidArgs, message.signature()));
    return true;
  }
  const QVariantList arguments = message.arguments();
  Shown notification;
  notification.applicationName = arguments.at(0).toString();
  notification.replacesId = arguments.at(1).toUInt();
  notification.icon = arguments.at(2).toString();
  notification.summary = arguments.at(3).toString();
  notification.body = arguments.at(4).toString();
  // Argument 5, the actions list, is not recorded; the hints map arrives as a QDBusArgument and
  // needs qdbus_cast to become a QVariantMap.
  notification.hints = qdbus_cast<QVariantMap>(arguments.at(6));
  notification.expireTimeout = arguments.at(7).toInt();
  // A non-zero replacesId is answered with itself and leaves the counter alone: replacesId 7
  // answers 7, while two fresh calls after construction answer 1 and then 2.
  notification.id = notification.replacesId != 0 ? notification.replacesId : ++lastId;
  shown.push_back(notification);
  // With answersWrongly the reply carries a string where the introspection promises a u, so a
  // client's handling of a bad reply can be tested.
  connection.send(answersWrongly ? message.createReply(QStringLiteral("not an id"))
                                 : message.createReply(notification.id));
  return true;
}

// The same XML describing only Notify is returned whatever path is asked about.
QString NotificationServer::introspect(const QString& /*path*/) const {
  return QStringLiteral(
      "<interface name=\"org.freedesktop.Notifications\"><method name=\"Notify\">"
      "<arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/>"
      "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
      "<arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
      "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
      "<arg type=\"u\" direction=\"out\"/></method></interface>");
}

}  // namespace corvane::qt::testing

#include "platform/qt/DBusUserNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QLatin1String>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace corvane::qt {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// The service's own default for how long a notification stays.
constexpr int kServerDefaultTimeout = -1;

}  // namespace

QString escapedBody(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  for (const QChar character : text) {
    if (character == u'&') {
      escaped += QLatin1String("&amp;");
    } else if (character == u'<') {
      escaped += QLatin1String("&lt;");
    } else if (character == u'>') {
      escaped += QLatin1String("&gt;");
    } else {
      escaped += character;
    }
  }
  return escaped;
}

DBusUserNotifications::DBusUserNotifications(QDBusConnection connection, QString name,
                                             std::optional<std::string> desktopEntry)
    : bus(std::move(connection)),
      applicationName(std::move(name)),
      calls(std::make_unique<QObject>()) {
  if (desktopEntry && !desktopEntry->empty()) {
    desktopEntryName = QString::fromStdString(*desktopEntry);
  }
}

DBusUserNotifications::~DBusUserNotifications() = default;

void DBusUserNotifications::post(const usernotifications::Notification& notification,
                                 std::optional<usernotifications::NotificationId> replacing,
                                 Completion done) {
  QVariantMap hints;
  if (desktopEntryName) {
    hints.insert(QStringLiteral("desktop-entry"), *desktopEntryName);
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kService), QStringLiteral("Notify"));
  // A service that is installed but not running is started for the call, as for every program's
  // notifications; where none is installed the bus answers at once.
  call << applicationName << static_cast<uint>(replacing.value_or(0)) << QString()
       << QString::fromStdString(notification.title)
       << escapedBody(QString::fromStdString(notification.body)) << QStringList() << hints
       << kServerDefaultTimeout;
  // Finished calls, an error sent back at once included, report from the event loop, never from
  // inside this call.
  auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call), calls.get());
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, calls.get(),
                   [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     const QDBusMessage reply = finished->reply();
                     // Only an answer of the method's own shape is read.
                     if (finished->isError() || reply.signature() != QLatin1String("u")) {
                       done(std::nullopt);
                       return;
                     }
                     done(reply.arguments().at(0).toUInt());
                   });
}

}  // namespace corvane::qt

#pragma once

// User notifications through the desktop's notification service on the session bus
// (org.freedesktop.Notifications). A notification names the application's desktop entry, so that
// the desktop's settings, where the user turns notifications off, find the application.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include "platform/UserNotifications.h"

namespace corvane::qt {

class DBusUserNotifications final : public usernotifications::UserNotifications {
 public:
  // `applicationName`: shown by the service beside the notification. `desktopEntry`: the
  // desktop entry's name without ".desktop"; without one, notifications name none.
  DBusUserNotifications(QDBusConnection bus, QString applicationName,
                        std::optional<std::string> desktopEntry);
  ~DBusUserNotifications() override;
  DBusUserNotifications(const DBusUserNotifications&) = delete;
  DBusUserNotifications& operator=(const DBusUserNotifications&) = delete;

  void post(const usernotifications::Notification& notification,
            std::optional<usernotifications::NotificationId> replacing, Completion done) override;

 private:
  QDBusConnection bus;
  QString applicationName;
  std::optional<QString> desktopEntryName;
  // Parent of the calls under way: gone with the backend, so none completes after it.
  std::unique_ptr<QObject> calls;
};

// `text` with the characters that the service's body markup reads ('&', '<', '>') written as
// entities, so that a body always shows as the text it is.
[[nodiscard]] QString escapedBody(const QString& text);

}  // namespace corvane::qt

#pragma once

// A notification service of the test's own on a test bus (org.freedesktop.Notifications): it
// records every notification it is asked to show, with its hints, and answers as a desktop's
// service does.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <vector>

namespace corvane::qt::testing {

class NotificationServer final : public QDBusVirtualObject {
 public:
  // The arguments of one Notify call.
  struct Shown {
    QString applicationName;
    std::uint32_t replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QVariantMap hints;
    std::int32_t expireTimeout = 0;
    // The id the server answered with.
    std::uint32_t id = 0;
  };

  explicit NotificationServer(QDBusConnection connection);
  ~NotificationServer() override;
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // Takes the well-known name; false when that failed.
  bool start();
  void stop();

  std::vector<Shown> shown;
  // True: answers Notify with a reply of the wrong shape, as a broken service might.
  bool answersWrongly = false;

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
  [[nodiscard]] QString introspect(const QString& path) const override;

 private:
  QDBusConnection bus;
  bool isRunning = false;
  std::uint32_t lastId = 0;
};

}  // namespace corvane::qt::testing

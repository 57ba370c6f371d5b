#pragma once

// The desktop's settings portal as the test's own: owns org.freedesktop.portal.Desktop on a bus,
// answers Read with the settings it is given (wrapped as portals wrap them) and announces each
// change with SettingChanged. Header only, so that tests of every folder can have one.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>

namespace corvane::qt::testing {

class FakeSettingsPortal final : public QDBusVirtualObject {
 public:
  static constexpr char kService[] = "org.freedesktop.portal.Desktop";
  static constexpr char kPath[] = "/org/freedesktop/portal/desktop";
  static constexpr char kInterface[] = "org.freedesktop.portal.Settings";

  explicit FakeSettingsPortal(QDBusConnection connection) : bus(std::move(connection)) {}
  ~FakeSettingsPortal() override {
    bus.unregisterService(QString::fromLatin1(kService));
    bus.unregisterObject(QString::fromLatin1(kPath));
  }
  FakeSettingsPortal(const FakeSettingsPortal&) = delete;
  FakeSettingsPortal& operator=(const FakeSettingsPortal&) = delete;

  bool start() {
    return bus.registerVirtualObject(QString::fromLatin1(kPath), this) &&
           bus.registerService(QString::fromLatin1(kService));
  }

  // Sets the value and announces it.
  void set(const QString& nameSpace, const QString& key, const QVariant& value) {
    settings[{nameSpace, key}] = value;
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                   QStringLiteral("SettingChanged"));
    signal.setArguments({nameSpace, key, QVariant::fromValue(QDBusVariant(value))});
    bus.send(signal);
  }
  // Sets the value before anyone asks: nothing announced.
  void preset(const QString& nameSpace, const QString& key, const QVariant& value) {
    settings[{nameSpace, key}] = value;
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String(kInterface) ||
        message.member() != QLatin1String("Read") || message.signature() != QLatin1String("ss")) {
      return false;
    }
    ++reads;
    const auto found = settings.constFind(
        {message.arguments().at(0).toString(), message.arguments().at(1).toString()});
    if (found == settings.constEnd()) {
      connection.send(
          message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                   QStringLiteral("Requested setting not found")));
      return true;
    }
    // Read answers a variant holding the setting's variant.
    connection.send(message.createReply(
        QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(*found))))));
    return true;
  }
  [[nodiscard]] QString introspect(const QString& /*path*/) const override { return {}; }

  int reads = 0;

 private:
  QDBusConnection bus;
  QMap<QPair<QString, QString>, QVariant> settings;
};

}  // namespace corvane::qt::testing

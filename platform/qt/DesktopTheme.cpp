/*
 * Reads two settings from the desktop portal and turns them into a PanelTheme. read sends two
 * asynchronous Read calls counted in pending; each answer is unwrapped by settingOf and stored,
 * and settled acts once pending is back at zero. A SettingChanged signal only starts a
 * zero-interval single-shot timer, so a burst of signals leads to one read. A read asked for while
 * answers are outstanding sets isReadAgain and runs after the last answer. The callback fires only
 * when the resulting theme differs from the current one.
 */
#include "platform/qt/DesktopTheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>

#include <utility>

namespace corvane::qt {

namespace {

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
// A variant in a variant in a variant is the deepest any portal answers.
constexpr int kDeepestWrapping = 3;

}  // namespace

DesktopTheme::DesktopTheme(QDBusConnection connection, std::function<void(PanelTheme)> onChange)
    : bus(std::move(connection)),
      changed(std::move(onChange)),
      rereading(std::make_unique<QTimer>()),
      calls(std::make_unique<QObject>()) {
  // Without a connection nothing is subscribed or read, so the theme stays unknown.
  if (!bus.isConnected()) {
    return;
  }
  rereading->setSingleShot(true);
  rereading->setInterval(0);
  QObject::connect(rereading.get(), &QTimer::timeout, calls.get(), [this] { read(); });
  // Only the portal's own signals: the connection matches them to the name's owner.
  bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
              QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"),
              rereading.get(), SLOT(start()));
  read();
}

DesktopTheme::~DesktopTheme() {
  if (bus.isConnected()) {
    bus.disconnect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                   QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"),
                   rereading.get(), SLOT(start()));
  }
}

QVariant DesktopTheme::settingOf(const QDBusMessage& reply) {
  // An error reply or an unexpected number of arguments yields an invalid QVariant, which neither
  // taker below accepts as a setting.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
    return {};
  }
  QVariant value = reply.arguments().front();
  // Each pass removes one wrapping: v(v(u 1)) becomes 1 after two passes, and the loop stops at
  // the first value that is not a QDBusVariant.
  for (int depth = 0; depth < kDeepestWrapping && value.canConvert<QDBusVariant>() &&
                      value.metaType() == QMetaType::fromType<QDBusVariant>();
       ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

void DesktopTheme::read() {
  if (pending > 0) {
    // An answer still to come could be older than the change: read again once both are in.
    isReadAgain = true;
    return;
  }
  const auto ask = [this](const char* nameSpace, const char* key,
                          std::function<void(const QVariant&)> take) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
        QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    call.setArguments({QString::fromLatin1(nameSpace), QString::fromLatin1(key)});
    // Both asks raise pending before either can finish, since answers arrive only from the event
    // loop, so settled sees zero only after the second answer.
    ++pending;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), calls.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, calls.get(),
                     [this, take = std::move(take)](QDBusPendingCallWatcher* finished) {
                       // The value is stored before settled runs, so the theme is worked out from
                       // this answer.
                       take(settingOf(finished->reply()));
                       finished->deleteLater();
                       --pending;
                       settled();
                     });
  };
  ask("org.freedesktop.appearance", "color-scheme", [this](const QVariant& value) {
    // Only an unsigned number is a scheme; anything else a portal answers says nothing.
    colorScheme = value.metaType() == QMetaType::fromType<uint>()
                      ? std::optional<std::uint32_t>(value.toUInt())
                      : std::nullopt;
  });
  ask("org.gnome.desktop.interface", "gtk-theme", [this](const QVariant& value) {
    gtkThemeName =
        value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
  });
}

void DesktopTheme::settled() {
  // Only the last answer of a round gets past here.
  if (pending > 0) {
    return;
  }
  // The new round's answers overwrite both stored values before a theme is worked out, so the
  // older answers are never published.
  if (isReadAgain) {
    isReadAgain = false;
    read();
    return;
  }
  const PanelTheme theme = themeOfSettings(colorScheme, gtkThemeName);
  // Current starts unknown, so a round that resolves to unknown makes no callback.
  if (theme != current) {
    current = theme;
    changed(theme);
  }
}

}  // namespace corvane::qt

#pragma once

// What the status item and its exported menu share on the session bus: where they are, and the
// check every call from a client passes before anything reads its arguments. Main thread only.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

#include <span>

namespace corvane::qt {

inline constexpr char kItemPath[] = "/StatusNotifierItem";
inline constexpr char kMenuPath[] = "/MenuBar";
inline constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

// A method a client may call: its name and the signature of its arguments.
struct DBusMethod {
  const char* name;
  const char* signature;
};

// Checks the message against `methods` before anything reads its arguments: arguments of another
// type are never decoded, nor converted to the expected one. Answers a call that does not match
// and returns false.
bool isCallOf(std::span<const DBusMethod> methods, const QDBusMessage& message,
              const QDBusConnection& connection);

// Answers a call of org.freedesktop.DBus.Properties from `properties`, the read-only properties
// of `interface`. Always true: the call is handled.
bool replyToProperties(const QDBusMessage& message, const QDBusConnection& connection,
                       const QString& interface, const QVariantMap& properties);

}  // namespace corvane::qt

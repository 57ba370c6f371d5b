/*
 * Checks D-Bus calls by method name and argument signature, and answers the standard Properties
 * interface from a fixed map. isCallOf takes the first entry whose name matches the member; when
 * the signature also matches it returns true, otherwise it sends the error reply itself and
 * returns false, so callers only return. replyToProperties runs that check first, then answers
 * GetAll with the whole map and Get with one value, and refuses Set.
 */
#include "platform/qt/DBusCalls.h"

#include <QDBusVariant>
#include <QLatin1String>

#include <array>

namespace corvane::qt {

namespace {

// Get takes two strings, GetAll one, and Set two strings and a variant.
constexpr std::array kPropertiesMethods{DBusMethod{"Get", "ss"}, DBusMethod{"GetAll", "s"},
                                        DBusMethod{"Set", "ssv"}};

}  // namespace

bool isCallOf(std::span<const DBusMethod> methods, const QDBusMessage& message,
              const QDBusConnection& connection) {
  const QString member = message.member();
  for (const DBusMethod& method : methods) {
    if (member != QLatin1String(method.name)) {
      continue;
    }
    const QString signature = message.signature();
    if (signature == QLatin1String(method.signature)) {
      return true;
    }
    // The first name match decides, so a wrong signature is refused without looking at later
    // entries.
    connection.send(message.createErrorReply(
        QDBusError::InvalidArgs, QStringLiteral("%1 takes (%2), not (%3)")
                                     .arg(member, QLatin1String(method.signature), signature)));
    return false;
  }
  connection.send(message.createErrorReply(
      QDBusError::UnknownMethod,
      QStringLiteral("no method %1 on %2").arg(member, message.interface())));
  return false;
}

bool replyToProperties(const QDBusMessage& message, const QDBusConnection& connection,
                       const QString& interface, const QVariantMap& properties) {
  if (!isCallOf(kPropertiesMethods, message, connection)) {
    // True even on refusal, because isCallOf has already answered.
    return true;
  }
  const QVariantList arguments = message.arguments();
  if (message.member() == QLatin1String("GetAll")) {
    connection.send(message.createReply(QVariant(properties)));
    return true;
  }
  // Only Get and Set get here, and both checked signatures start with two strings, so indexes 0
  // and 1 exist.
  const QString name = arguments.at(1).toString();
  if (arguments.at(0).toString() != interface || !properties.contains(name)) {
    connection.send(message.createErrorReply(QDBusError::UnknownProperty, name));
    return true;
  }
  if (message.member() == QLatin1String("Get")) {
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
    return true;
  }
  // Only Set is left here, so a property that exists is answered with PropertyReadOnly.
  connection.send(message.createErrorReply(QDBusError::PropertyReadOnly,
                                           QStringLiteral("properties are read-only")));
  return true;
}

}  // namespace corvane::qt

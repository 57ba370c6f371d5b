#pragma once

// Argument shapes no host sends, each of which once crashed the exported menu: the D-Bus tests
// send them on purpose, and the fuzz target puts arrays of them among what it sends.

#include <QDBusArgument>
#include <QDBusVariant>
#include <QMetaType>
#include <QString>

namespace corvane::qt::testing {

// A menu item id wrapped in a structure: "(i)".
struct WrappedId {
  int id = 0;
};

// A menu event whose id is wrapped: "((i)svu)".
struct WrappedIdEvent {
  WrappedId id;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};

// A menu event's fields in another order and of other types: "(vnss)".
struct OddEvent {
  QDBusVariant data;
  short number = 0;
  QString first;
  QString second;
};

QDBusArgument& operator<<(QDBusArgument& argument, const WrappedId& value);
const QDBusArgument& operator>>(const QDBusArgument& argument, WrappedId& value);
QDBusArgument& operator<<(QDBusArgument& argument, const WrappedIdEvent& value);
const QDBusArgument& operator>>(const QDBusArgument& argument, WrappedIdEvent& value);
QDBusArgument& operator<<(QDBusArgument& argument, const OddEvent& value);
const QDBusArgument& operator>>(const QDBusArgument& argument, OddEvent& value);

// Makes the shapes above, lists of them and "aai" known to Qt's D-Bus marshalling; once is
// enough, and again does no harm.
void registerOddDBusShapes();

}  // namespace corvane::qt::testing

Q_DECLARE_METATYPE(corvane::qt::testing::WrappedId)
Q_DECLARE_METATYPE(corvane::qt::testing::WrappedIdEvent)
Q_DECLARE_METATYPE(corvane::qt::testing::OddEvent)

/*
 * Marshals the test's unusual structures field by field in declaration order, each inside a D-Bus
 * structure, and registers them, lists of them and a list of int lists with Qt's D-Bus type
 * system. The writing and reading operators of each type mirror each other exactly, which the
 * marshalling needs to stay in step.
 */
#include "tests/support/OddDBusShapes.h"

#include <QDBusMetaType>
#include <QList>

namespace corvane::qt::testing {

QDBusArgument& operator<<(QDBusArgument& argument, const WrappedId& value) {
  argument.beginStructure();
  // The single int inside beginStructure and endStructure gives the signature (i) instead of a
  // plain i.
  argument << value.id;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, WrappedId& value) {
  argument.beginStructure();
  argument >> value.id;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const WrappedIdEvent& value) {
  argument.beginStructure();
  // value.id goes through the WrappedId operator above, so the first field nests as (i) inside the
  // outer structure.
  argument << value.id << value.eventId << value.data << value.timestamp;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, WrappedIdEvent& value) {
  argument.beginStructure();
  // The reads must match the writes field for field and type for type, or the argument falls out
  // of step.
  argument >> value.id >> value.eventId >> value.data >> value.timestamp;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const OddEvent& value) {
  argument.beginStructure();
  // A variant, a short (n) and two strings, in that order, give (vnss).
  argument << value.data << value.number << value.first << value.second;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, OddEvent& value) {
  argument.beginStructure();
  argument >> value.data >> value.number >> value.first >> value.second;
  argument.endStructure();
  return argument;
}

void registerOddDBusShapes() {
  // The function-local static runs the lambda once per process, and C++ makes that initialisation
  // thread-safe, so later calls register nothing.
  static const bool isRegistered = [] {
    qDBusRegisterMetaType<WrappedId>();
    qDBusRegisterMetaType<QList<WrappedId>>();
    qDBusRegisterMetaType<WrappedIdEvent>();
    qDBusRegisterMetaType<QList<WrappedIdEvent>>();
    qDBusRegisterMetaType<OddEvent>();
    qDBusRegisterMetaType<QList<OddEvent>>();
    // This registration gives the aai shape.
    qDBusRegisterMetaType<QList<QList<int>>>();
    return true;
  }();
  (void)isRegistered;
}

}  // namespace corvane::qt::testing

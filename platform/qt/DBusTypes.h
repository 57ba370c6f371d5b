#pragma once

// The structured D-Bus values of the status-notifier and exported-menu protocols, with their
// marshalling. registerDBusTypes() must run before any of them crosses the bus.

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace corvane::qt {

// One size of an icon: ARGB32 pixels, in network byte order, row by row.
struct IconPixmap {
  int width = 0;
  int height = 0;
  QByteArray bytes;
};
using IconPixmapList = QList<IconPixmap>;

// (icon name, icon pixmaps, title, description)
struct ToolTip {
  QString iconName;
  IconPixmapList pixmaps;
  QString title;
  QString description;
};

// A node of an exported menu's layout: (id, properties, children as variants).
struct MenuLayoutItem {
  int id = 0;
  QVariantMap properties;
  QList<MenuLayoutItem> children;
};

// (id, properties) and (id, names of removed properties).
struct MenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;
struct MenuItemPropertyNames {
  int id = 0;
  QStringList names;
};
using MenuItemPropertyNamesList = QList<MenuItemPropertyNames>;

// (id, event, data, timestamp)
struct MenuEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

// A key shortcut: each inner list is modifiers then the key ("Control", "q").
using MenuShortcut = QList<QStringList>;

void registerDBusTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& toolTip);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemPropertyNames& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemPropertyNames& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event);

}  // namespace corvane::qt

Q_DECLARE_METATYPE(corvane::qt::IconPixmap)
Q_DECLARE_METATYPE(corvane::qt::ToolTip)
Q_DECLARE_METATYPE(corvane::qt::MenuLayoutItem)
Q_DECLARE_METATYPE(corvane::qt::MenuItemProperties)
Q_DECLARE_METATYPE(corvane::qt::MenuItemPropertyNames)
Q_DECLARE_METATYPE(corvane::qt::MenuEvent)

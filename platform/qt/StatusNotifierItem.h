#pragma once

// The status item as desktop panels read it over D-Bus: a StatusNotifierItem
// (org.kde.StatusNotifierItem, with the Ayatana label); its menu is DBusMenuExporter's. Hosts pick
// up a change only from its signal, so every change is announced by the protocol's own signal and
// by nothing else. Any client on the session bus can call in: every call's signature is checked
// before its arguments are read, and a flood of clicks shows the menu once. Main thread only.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>

#include <functional>

#include "platform/qt/DBusTypes.h"

namespace corvane::qt {

class StatusNotifierItem final : public QDBusVirtualObject {
 public:
  struct Callbacks {
    // The icon in the sizes hosts ask for; called when a host reads it.
    std::function<IconPixmapList()> pixmaps;
    // A click that shows the menu (left click on some hosts, the context-menu request on others),
    // with the coordinates the host sent; at most one per event-loop turn, after the answer.
    std::function<void(int x, int y)> activate;
    // A host is about to read the tool tip: it may be brought up to date first, through
    // setToolTip, which then announces nothing, since the host reads the new one.
    std::function<void()> toolTipRead;
  };

  // `isItemMenu`: hosts open the exported menu on a left click rather than calling Activate.
  StatusNotifierItem(QDBusConnection connection, QString itemId, bool isItemMenu,
                     Callbacks itemCallbacks);

  // The label and its widest form; announced with XAyatanaNewLabel.
  void setLabel(const QString& label, const QString& guide);
  // The tool tip's title and its details; announced with NewToolTip only when they change.
  void setToolTip(const QString& title, const QString& description);
  // A new icon, found by `iconName` in `iconThemePath` and drawn by the pixmaps callback;
  // announced with NewIcon. An empty name: no icon.
  void setIcon(const QString& iconName, const QString& iconThemePath);

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
  [[nodiscard]] QString introspect(const QString& path) const override;

 private:
  [[nodiscard]] QVariantMap properties() const;
  void emitSignal(const char* name, const QVariantList& arguments = {});

  QDBusConnection bus;
  QString id;
  bool isMenu;
  Callbacks callbacks;
  bool isActivatePending = false;
  bool isToolTipBeingRead = false;
  QString toolTipTitle;
  QString toolTipDescription;
  QString label;
  QString guide;
  QString iconName;
  QString iconThemePath;
};

}  // namespace corvane::qt

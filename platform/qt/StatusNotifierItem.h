#pragma once

// The status item and its menu as desktop panels read them over D-Bus: a StatusNotifierItem
// (org.kde.StatusNotifierItem, with the Ayatana label) and the menu exported as
// com.canonical.dbusmenu. Hosts pick up a change only from its signal, so every change is
// announced by the protocol's own signal and by nothing else. Main thread only.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/AppKit.h"
#include "platform/qt/DBusTypes.h"

namespace corvane::qt {

class QtMenu;

inline constexpr char kItemPath[] = "/StatusNotifierItem";
inline constexpr char kMenuPath[] = "/MenuBar";

class StatusNotifierItem final : public QDBusVirtualObject {
 public:
  struct Callbacks {
    // The icon in the sizes hosts ask for; called when a host reads it.
    std::function<IconPixmapList()> pixmaps;
    // A click that shows the menu (left click on some hosts, the context-menu request on others).
    std::function<void()> activate;
  };

  StatusNotifierItem(QDBusConnection bus, QString id, Callbacks callbacks);

  // The label and its widest form, also the tool tip's title; announced with XAyatanaNewLabel and
  // NewToolTip.
  void setLabel(const QString& label, const QString& guide);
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
  Callbacks callbacks;
  QString label;
  QString guide;
  QString iconName;
  QString iconThemePath;
};

// The menu, exported: the panel's rows as disabled text items, then the menu's own items. Opening
// and closing reach the menu's delegate; a chosen item sends its action.
class DBusMenuExporter final : public QDBusVirtualObject {
 public:
  explicit DBusMenuExporter(QDBusConnection bus);
  ~DBusMenuExporter() override;

  // `menu` must outlive the exporter or be replaced first; null exports an empty menu.
  void setMenu(std::shared_ptr<QtMenu> menu);
  [[nodiscard]] bool isOpen() const { return isHostMenuOpen; }
  // The host went away, and the menu it showed with it: closes it, so that the next host's
  // opening is one.
  void hostGone();

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
  [[nodiscard]] QString introspect(const QString& path) const override;

 private:
  struct Node {
    int id;
    QVariantMap properties;
    // Index into the menu's items; -1 for the panel's rows.
    int itemIndex;
  };

  [[nodiscard]] std::vector<Node> build() const;
  [[nodiscard]] MenuLayoutItem layout(const std::vector<Node>& nodes, int parentId,
                                      const QStringList& names) const;
  // Runs the delegate's update, and with `isGlimpse` its opening too; true when what the host
  // holds is out of date.
  bool prepareToShow(bool isGlimpse);
  // While the host shows the menu, sends what changed since it last read it.
  void pushChanges();
  void handleEvent(int id, const QString& eventId);

  QDBusConnection bus;
  std::shared_ptr<QtMenu> menu;
  // The panel views followed, with the token that ends it.
  std::vector<std::pair<std::weak_ptr<appkit::View>, int>> followedViews;
  // The items as the host last received them.
  std::vector<Node> hostNodes;
  uint revision = 1;
  bool isHostMenuOpen = false;
  bool isNeedingUpdate = true;
};

}  // namespace corvane::qt

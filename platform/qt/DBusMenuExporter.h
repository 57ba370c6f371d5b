#pragma once

// The status item's menu as desktop panels read it over D-Bus, exported as
// com.canonical.dbusmenu. Hosts pick up a change only from its signal, so every change is
// announced by the protocol's own signal and by nothing else. Any client on the session bus can
// call in: every call's signature is checked before its arguments are read, and repeated asks
// cost at most one update of the menu per event-loop turn. Main thread only.
//
// The exporter answers and announces; its rooms do the rest: DBusMenuLayout builds the items and
// tells what changed, HostMenuFollower brings the delegate to what the host shows, ReadBudget
// bounds the reads, UpdateCoalescer holds back what is asked for again within one turn.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/AppKit.h"
#include "platform/qt/DBusMenuLayout.h"
#include "platform/qt/HostMenuFollower.h"
#include "platform/qt/ReadBudget.h"
#include "platform/qt/UpdateCoalescer.h"

namespace corvane::qt {

class QtMenu;

// The menu, exported: the panel's rows as disabled text items, then the menu's own items. What
// hosts read is the menu of now from the first read on: a read while the menu is closed first
// glimpses it (runs the delegate's update, which opens nothing). One opening of the host's menu
// is one opening of the delegate's, whatever the host says around it; a chosen item sends its
// action.
// Each client has a budget of reads of the whole menu, and all clients together one for the whole
// bus (ReadBudget); beyond either a client is told the limit is exceeded. A chosen item is a
// person's act: an item acts at most once per event-loop turn however often it is chosen in it,
// and not while its action is still running (a dialog it shows).
class DBusMenuExporter final : public QDBusVirtualObject {
 public:
  using Clock = ReadBudget::Clock;

  // `readClock`: the time that refills the clients' budgets.
  explicit DBusMenuExporter(QDBusConnection connection,
                            Clock readClock = std::chrono::steady_clock::now);
  ~DBusMenuExporter() override;

  // `menu` must outlive the exporter or be replaced first; null exports an empty menu.
  void setMenu(std::shared_ptr<QtMenu> menu);
  // The host went away, and the menu it showed with it: closes it, so that the next host's
  // opening is one.
  void hostGone();
  // The status item shows a new image or tint: the state may be new, and with it the number of
  // rows. Hosts that hold the layout hear of the rows of now before they next open the menu.
  void statusChanged();

  // Someone else shows the panel's rows (the item's tool tip) and is about to be read: a glimpse
  // brings them up to date, at most once per event-loop turn, and none while the menu is open.
  void glimpseForReader();

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
  [[nodiscard]] QString introspect(const QString& path) const override;

 private:
  using Nodes = DBusMenuLayout::Nodes;

  // Before a host shows the closed menu: the follower's update, then true when what the host
  // holds is out of date.
  bool prepareToShow(bool isOpening);
  // Sends hosts that hold the layout what changed since they last read it.
  void announce();
  void announceWhileOpen();
  void sendLayoutUpdated();
  void handleEvent(int id, const QString& eventId);
  void choose(int id);
  // The answers to the reads and to a group of events, each sent on `connection`.
  void answerGetLayout(const QDBusMessage& message, const QDBusConnection& connection);
  void answerGetGroupProperties(const QDBusMessage& message, const QDBusConnection& connection);
  void answerGetProperty(const QDBusMessage& message, const QDBusConnection& connection);
  void answerEventGroup(const QDBusMessage& message, const QDBusConnection& connection);
  // After a flood that was turned away, memory the allocator kept for its calls goes back to the
  // system.
  static void flushAfterFlood();

  QDBusConnection bus;
  ReadBudget readBudget;
  // Restarted at each refused read or repeated click; when it fires, the flood has ended.
  std::unique_ptr<QTimer> floodEnd;
  UpdateCoalescer choices;
  // Items whose action runs (it may show a dialog and run the event loop meanwhile).
  std::set<int> performingItems;
  std::shared_ptr<QtMenu> menu;
  // The panel views followed, with the token that ends it.
  std::vector<std::pair<std::weak_ptr<appkit::View>, int>> followedViews;
  DBusMenuLayout items;
  HostMenuFollower follower;
  NextTurnTask announceLater;
  // The items as the host last received them; empty until a host reads the layout.
  Nodes hostNodes;
  // The items as the host last measured them: at its last read of the layout, or when it was last
  // told to read it again.
  Nodes measuredNodes;
  uint revision = 1;
  // The host was told to read the layout again and has not yet.
  bool isNeedingUpdate = true;
};

}  // namespace corvane::qt

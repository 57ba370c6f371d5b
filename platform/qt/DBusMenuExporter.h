#pragma once

// The status item's menu as desktop panels read it over D-Bus, exported as
// com.canonical.dbusmenu. Hosts pick up a change only from its signal, so every change is
// announced by the protocol's own signal and by nothing else. Any client on the session bus can
// call in: every call's signature is checked before its arguments are read, and repeated asks
// cost at most one update of the menu per event-loop turn. Main thread only.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/AppKit.h"
#include "platform/qt/DBusTypes.h"

namespace corvane::qt {

class QtMenu;

// The menu, exported: the panel's rows as disabled text items, then the menu's own items. What
// hosts read is the menu of now from the first read on: a read while the menu is closed first
// glimpses it (runs the delegate's update, which opens nothing). One opening of the host's menu
// is one opening of the delegate's, whatever the host says around it; a chosen item sends its
// action.
// Reads of the whole menu cost more than anything else a client can ask for, so each client has
// a budget of them, far above what hosts read, and all clients together one for the whole bus;
// beyond either a client is told the limit is exceeded. A chosen item is a person's act: an item
// acts at most once per event-loop turn however often it is chosen in it, and not while its
// action is still running (a dialog it shows).
class DBusMenuExporter final : public QDBusVirtualObject {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Reads a client may make at once, and how many come back each second. Hosts read a few times
  // at each opening of the menu and at each change they are told of.
  static constexpr double kReadBurst = 100;
  static constexpr double kReadsPerSecond = 50;
  // The same for all clients together, however many connect. Its last part is kept for clients
  // that asked little lately (most of their own budget left), so that a panel is answered while
  // others flood.
  static constexpr double kBusReadBurst = 200;
  static constexpr double kBusReadsPerSecond = 100;
  static constexpr double kBusReadsKeptForFewReaders = 100;
  static constexpr double kFewReadersBudget = 80;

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
  struct Node {
    int id;
    QVariantMap properties;
    // Index into the menu's items; -1 for the panel's rows.
    int itemIndex;
  };

  [[nodiscard]] std::vector<Node> build();
  // The nodes, built again only when something they show changed since the last build.
  const std::vector<Node>& current();
  [[nodiscard]] MenuLayoutItem layout(const std::vector<Node>& nodes, int parentId,
                                      const QStringList& names) const;
  // True, once per event-loop turn, when no update of the menu ran in this turn yet.
  bool takeTurn();
  // Runs `task` once at the next turn however often it is asked for before then.
  void later(bool& isScheduled, void (DBusMenuExporter::*task)());
  // Before a host shows the closed menu: a glimpse, or, for a host that says nothing else of its
  // openings (`isOpening`), an opening around the answer. True when what the host holds is out of
  // date.
  bool prepareToShow(bool isOpening);
  // The menu is closed everywhere, so that a glimpse can update it.
  [[nodiscard]] bool canGlimpse() const;
  // The delegate's update, once per turn, for a read of the closed menu.
  void glimpseForRead();
  void glimpse();
  // Opens and closes the menu around one update and what it tells hosts.
  void openAroundAnswer();
  // Brings the delegate to the host's opening or closing.
  void followHost();
  // Sends hosts that hold the layout what changed since they last read it.
  void announce();
  void announceWhileOpen();
  void glimpseForHosts();
  void updateCheckMarks();
  void handleEvent(int id, const QString& eventId);
  // The answers to the reads and to a group of events, each sent on `connection`.
  void answerGetLayout(const QDBusMessage& message, const QDBusConnection& connection);
  void answerGetGroupProperties(const QDBusMessage& message, const QDBusConnection& connection);
  void answerGetProperty(const QDBusMessage& message, const QDBusConnection& connection);
  void answerEventGroup(const QDBusMessage& message, const QDBusConnection& connection);
  // True the first time `id` is chosen in this event-loop turn.
  bool chooseOncePerTurn(int id);
  // Takes one read from the budget of `sender` and from the bus's; false when either has none
  // left for it.
  bool takeRead(const QString& sender);
  // After a flood that was turned away, memory the allocator kept for its calls goes back to the
  // system.
  void flushAfterFlood();

  struct ReadBudget {
    double reads;
    std::chrono::steady_clock::time_point refilled;
  };

  QDBusConnection bus;
  Clock clock;
  // Only clients that read lately: a full budget is the same as none.
  std::map<QString, ReadBudget> readBudgets;
  ReadBudget busBudget;
  // Restarted at each refused read or repeated click; when it fires, the flood has ended.
  std::unique_ptr<QTimer> floodEnd;
  // Items chosen in this event-loop turn.
  std::set<int> chosenThisTurn;
  bool isChoiceTurnScheduled = false;
  // Items whose action runs (it may show a dialog and run the event loop meanwhile).
  std::set<int> performingItems;
  std::shared_ptr<QtMenu> menu;
  // The panel views followed, with the token that ends it.
  std::vector<std::pair<std::weak_ptr<appkit::View>, int>> followedViews;
  std::vector<Node> nodes;
  bool isBuildStale = true;
  // Items that have shown a check mark: they keep their toggle type, so that a check mark that
  // goes is a change of a property, not of the layout.
  std::set<const appkit::MenuItem*> checkableItems;
  // The items as the host last received them; empty until a host reads the layout.
  std::vector<Node> hostNodes;
  // The items as the host last measured them: at its last read of the layout, or when it was last
  // told to read it again.
  std::vector<Node> measuredNodes;
  uint revision = 1;
  // As the host says: it shows the menu.
  bool isHostMenuOpen = false;
  // As the delegate was told.
  bool isDelegateOpen = false;
  // Inside an opening around an answer.
  bool isOpeningAroundAnswer = false;
  // Something may have changed since the last glimpse.
  bool isGlimpseNeeded = true;
  // The host was told to read the layout again and has not yet.
  bool isNeedingUpdate = true;
  bool isCheckMarkStale = false;
  bool isTurnTaken = false;
  bool isAnnounceScheduled = false;
  bool isFollowScheduled = false;
  bool isGlimpseScheduled = false;
  bool isCheckMarkScheduled = false;
};

}  // namespace corvane::qt

#pragma once

// The exported menu's items as hosts read them: the panel's rows as disabled text items, then the
// menu's own items, and what hosts that hold one list of them must be told to hold another.
// Main thread only.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <set>
#include <vector>

#include "platform/AppKit.h"
#include "platform/qt/DBusTypes.h"

namespace corvane::qt {

class QtMenu;

class DBusMenuLayout final {
 public:
  struct Node {
    int id;
    QVariantMap properties;
    // Index into the menu's items; -1 for the panel's rows.
    int itemIndex;
  };
  using Nodes = std::vector<Node>;

  // What hosts that hold `before` are told so that they hold `after`.
  struct Changes {
    // The same items of the same kinds: properties can tell the change. Otherwise hosts read the
    // layout again.
    bool isSameShape = true;
    MenuItemPropertiesList updated;
    MenuItemPropertyNamesList removed;
    bool isCheckMarkChanged = false;
  };

  // Rows of the panel get ids from here on, the menu's items their index plus one.
  static constexpr int kFirstRowId = 1000;
  // Row items exported whatever the panel shows: more than any state has, the rows that follow
  // the reading (time left, the charge limit, the energy since the unplug) included.
  static constexpr std::size_t kRowSlots = 8;

  // The menu exported; null exports no items. Forgets which items have shown a check mark.
  // `menu` must outlive this or be replaced first.
  void setMenu(const QtMenu* menu);
  // Something the items show may have changed: the next `current` builds them again.
  void invalidate() { isBuildStale = true; }
  // The items, built again only when something they show changed since the last build.
  const Nodes& current();

  // The layout under `parentId` (0: the whole menu) with only the properties named (none: all).
  [[nodiscard]] static MenuLayoutItem layout(const Nodes& nodes, int parentId,
                                             const QStringList& names);
  [[nodiscard]] static bool contains(const Nodes& nodes, int id);
  [[nodiscard]] static bool isSame(const Nodes& a, const Nodes& b);
  [[nodiscard]] static Changes changes(const Nodes& before, const Nodes& after);
  // True when a text of `now` is longer than the same item's in `measured`, or the items differ.
  [[nodiscard]] static bool hasGrownText(const Nodes& measured, const Nodes& now);

 private:
  [[nodiscard]] Nodes build();

  const QtMenu* menu = nullptr;
  Nodes nodes;
  bool isBuildStale = true;
  // Items that have shown a check mark: they keep their toggle type, so that a check mark that
  // goes is a change of a property, not of the layout.
  std::set<const appkit::MenuItem*> checkableItems;
};

}  // namespace corvane::qt

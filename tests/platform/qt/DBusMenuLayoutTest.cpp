/*
 * Tests DBusMenuLayout's two comparisons of node lists. `changes()` reports whether a new list
 * keeps the old one's shape and, if it does, which item ids have updated or removed properties and
 * whether a check mark changed. `hasGrownText()` tells whether any label is now longer than the
 * one a host measured. Nodes come from three helpers that differ in their properties and in the
 * last value passed. Each case copies one base list, edits a single element, and runs in a table
 * under SCOPED_TRACE.
 */
#include "platform/qt/DBusMenuLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::qt {
namespace {

using Node = DBusMenuLayout::Node;
using Nodes = DBusMenuLayout::Nodes;

// A disabled item that is visible only when its label is non-empty, so row(1002, {}) is hidden and
// giving it text also flips "visible" to true.
Node row(int id, const QString& label) {
  return {id,
          {{QStringLiteral("label"), label},
           {QStringLiteral("enabled"), false},
           {QStringLiteral("visible"), !label.isEmpty()}},
          -1};
}

// A checkmark item whose toggle-state is the given state; flipping 0 to 1 is what the check-mark
// case expects to be reported.
Node toggle(int id, int state) {
  return {id,
          {{QStringLiteral("label"), QStringLiteral("Open at Login")},
           {QStringLiteral("enabled"), true},
           {QStringLiteral("toggle-type"), QStringLiteral("checkmark")},
           {QStringLiteral("toggle-state"), state}},
          0};
}

// Carries only label and enabled, so dropping "enabled" or adding "toggle-type" are the two edits
// made to it.
Node plain(int id, const QString& label) {
  return {id, {{QStringLiteral("label"), label}, {QStringLiteral("enabled"), true}}, 1};
}

// What hosts holding one list of items are told so that they hold another.
TEST(DBusMenuLayoutTest, ChangesAreToldAsPropertiesOnlyWhileTheItemsKeepTheirKinds) {
  // Three rows, the third hidden, then toggle id 1 and plain id 2; every case below is this list
  // with one edit.
  const Nodes before{row(1000, QStringLiteral("Mac  54.9 W")),
                     row(1001, QStringLiteral("Power Source: Battery  62%")), row(1002, {}),
                     toggle(1, 0), plain(2, QStringLiteral("Quit Corvane"))};
  // `updated` and `removed` hold ids in the order the changes report them; both are empty whenever
  // the shape differs.
  struct Case {
    std::string name;
    Nodes after;
    bool isSameShape;
    std::vector<int> updated;
    std::vector<int> removed;
    bool isCheckMarkChanged;
  };
  Nodes relabelled = before;
  relabelled[1] = row(1001, QStringLiteral("Power adapter can\u2019t keep up  62%"));
  Nodes rowShown = before;
  rowShown[2] = row(1002, QStringLiteral("Battery  -25.4 W"));
  Nodes checked = before;
  checked[3] = toggle(1, 1);
  Nodes propertyGone = before;
  // Expected as id 2 in both `updated` and `removed`, and the loop below checks that the removed
  // names are exactly "enabled".
  propertyGone[4].properties.remove(QStringLiteral("enabled"));
  Nodes kindChanged = before;
  // A toggle-type on a plain item makes it another kind, so the shape differs and no property
  // lists are expected.
  kindChanged[4].properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
  Nodes itemAdded = before;
  itemAdded.push_back(plain(3, QStringLiteral("Check for Updates\u2026")));
  const std::vector<Case> cases{
      {"nothing changed", before, true, {}, {}, false},
      {"a row's text", relabelled, true, {1001}, {}, false},
      {"a hidden row shown", rowShown, true, {1002}, {}, false},
      {"a check mark", checked, true, {1}, {}, true},
      {"a property gone", propertyGone, true, {2}, {2}, false},
      {"an item of another kind", kindChanged, false, {}, {}, false},
      {"an item more", itemAdded, false, {}, {}, false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Its result is compared field by field, with ids pulled out of the MenuItemProperties and
    // MenuItemPropertyNames lists.
    const DBusMenuLayout::Changes changes = DBusMenuLayout::changes(before, each.after);
    EXPECT_EQ(changes.isSameShape, each.isSameShape);
    std::vector<int> updated;
    for (const MenuItemProperties& item : changes.updated) {
      updated.push_back(item.id);
    }
    EXPECT_EQ(updated, each.updated);
    std::vector<int> removed;
    for (const MenuItemPropertyNames& item : changes.removed) {
      removed.push_back(item.id);
      // Holds for every case because propertyGone is the only one that drops a property.
      EXPECT_EQ(item.names, QStringList{QStringLiteral("enabled")});
    }
    EXPECT_EQ(removed, each.removed);
    EXPECT_EQ(changes.isCheckMarkChanged, each.isCheckMarkChanged);
  }
}

// Only a text longer than the host measured can be cut off by a menu that keeps its width.
TEST(DBusMenuLayoutTest, ATextHasGrownWhenItIsLongerThanTheOneMeasured) {
  // The texts a host is taken to have sized the menu for.
  const Nodes measured{row(1000, QStringLiteral("Mac  54.9 W")),
                       row(1001, QStringLiteral("Power Source: Battery  62%"))};
  struct Case {
    std::string name;
    Nodes now;
    bool hasGrown;
  };
  // "Mac  12.3 W" has as many characters as "Mac  54.9 W", so only the longer label and the
  // shorter list count as grown; a list with fewer items is reported as grown even though its one
  // text is unchanged.
  const std::vector<Case> cases{
      {"the same", measured, false},
      {"shorter",
       {row(1000, QStringLiteral("Mac  5.0 W")),
        row(1001, QStringLiteral("Power Source: Battery  62%"))},
       false},
      {"as long, other digits",
       {row(1000, QStringLiteral("Mac  12.3 W")),
        row(1001, QStringLiteral("Power Source: Battery  61%"))},
       false},
      {"longer",
       {row(1000, QStringLiteral("Mac  54.9 W")),
        row(1001, QStringLiteral("Power adapter can\u2019t keep up  62%"))},
       true},
      {"other items", {row(1000, QStringLiteral("Mac  54.9 W"))}, true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(DBusMenuLayout::hasGrownText(measured, each.now), each.hasGrown);
  }
}

}  // namespace
}  // namespace corvane::qt

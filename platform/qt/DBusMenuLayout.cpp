/*
 * Turns the menu into a flat list of nodes and compares such lists so that hosts can be told what
 * changed. build walks the menu's items: a hosting view expands into a block of disabled row items
 * with ids counted from kFirstRowId, and every other item becomes one node whose id is its index
 * plus one. current keeps that build until setMenu or invalidate marks it stale. The static
 * helpers take node lists from the caller, so an older list can be kept and compared with a newer
 * one. checkableItems outlives each build and is cleared only by setMenu.
 */
#include "platform/qt/DBusMenuLayout.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "platform/qt/QtHostingViews.h"
#include "platform/qt/QtMenu.h"

namespace corvane::qt {

namespace {

// Each underscore is doubled, so "Low_Power" goes out as "Low__Power" and hosts show a single
// literal underscore with no mnemonic.
QString menuLabel(const std::string& text) {
  // An underscore marks a mnemonic in exported menus; ours are literal.
  return QString::fromStdString(text).replace(QLatin1Char('_'), QLatin1String("__"));
}

QVariantMap separatorProperties() {
  return {{QStringLiteral("type"), QStringLiteral("separator")}};
}

}  // namespace

void DBusMenuLayout::setMenu(const QtMenu* newMenu) {
  // The set holds pointers to the old menu's items, so a new menu's items start with no remembered
  // check mark.
  checkableItems.clear();
  menu = newMenu;
  isBuildStale = true;
}

DBusMenuLayout::Nodes DBusMenuLayout::build() {
  Nodes built;
  if (menu == nullptr) {
    return built;
  }
  const auto items = menu->items();
  // Row ids keep counting across every hosting view in the menu: with eight slots the first view
  // takes 1000 to 1007 and a second starts at 1008.
  int rowId = kFirstRowId;
  for (std::size_t index = 0; index < items.size(); ++index) {
    const auto& item = items[index];
    const int itemIndex = static_cast<int>(index);
    if (const auto* view = dynamic_cast<const QtHostingView*>(item->view().get())) {
      std::vector<const swiftui::PanelRow*> rows;
      const std::vector<swiftui::PanelItem> content = view->content();
      for (const swiftui::PanelItem& panelItem : content) {
        if (const auto* row = std::get_if<swiftui::PanelRow>(&panelItem)) {
          rows.push_back(row);
        }
      }
      // A fixed number of row items, the unused ones hidden: hosts relabel and show items of an
      // open menu, but one that gains items while open keeps the size it opened with.
      const std::size_t slotCount = std::max(kRowSlots, rows.size());
      for (std::size_t slot = 0; slot < slotCount; ++slot) {
        // A hidden slot keeps its id with an empty label and visible false, so a change in the
        // number of rows changes properties, not the ids that changes() compares.
        const bool isUsed = slot < rows.size();
        // Two spaces stand in for the gap between the panel's columns.
        built.push_back(
            {rowId++,
             {{QStringLiteral("label"),
               isUsed ? menuLabel(rows[slot]->label + "  " + rows[slot]->value) : QString()},
              {QStringLiteral("enabled"), false},
              {QStringLiteral("visible"), isUsed}},
             -1});
      }
      // The hosting view gets no node of its own; its index is skipped, so the items after it
      // still get their index plus one.
      continue;
    }
    // The item at index 2 gets id 3; id 0 is left for the root that layout() builds.
    const int id = itemIndex + 1;
    if (item->isSeparatorItem()) {
      built.push_back({id, separatorProperties(), itemIndex});
      continue;
    }
    // An item with no action is exported disabled.
    QVariantMap properties{{QStringLiteral("label"), menuLabel(item->title())},
                           {QStringLiteral("enabled"), !item->action().empty()}};
    const bool isOn = item->state() == appkit::ControlState::on;
    // An item keeps the kind it had when a host first read it; hosts that read the layout only
    // once (xfce's sntray plugin) then follow its check mark as a property.
    const auto* qtItem = dynamic_cast<const QtMenuItem*>(item.get());
    // Once inserted an item stays in the set, so it keeps toggle-type "checkmark" when later off
    // and is exported with toggle-state 0.
    if (isOn || (qtItem != nullptr && qtItem->isStateBearing())) {
      checkableItems.insert(item.get());
    }
    if (checkableItems.contains(item.get())) {
      properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
      properties.insert(QStringLiteral("toggle-state"), isOn ? 1 : 0);
    }
    // A key equivalent "q" becomes the shortcut [["Control", "q"]].
    if (const std::string key = item->keyEquivalent(); !key.empty()) {
      properties.insert(QStringLiteral("shortcut"),
                        QVariant::fromValue(MenuShortcut{
                            {QStringLiteral("Control"), QString::fromStdString(key)}}));
    }
    built.push_back({id, properties, itemIndex});
  }
  return built;
}

// The reference stays valid until a later call rebuilds the nodes.
const DBusMenuLayout::Nodes& DBusMenuLayout::current() {
  if (isBuildStale) {
    nodes = build();
    isBuildStale = false;
  }
  return nodes;
}

// With names ["label"] each node keeps only its label and the root loses its children-display,
// since the filter applies to it too; a name a node lacks is skipped.
MenuLayoutItem DBusMenuLayout::layout(const Nodes& from, int parentId, const QStringList& names) {
  const auto filtered = [&](const QVariantMap& properties) {
    if (names.isEmpty()) {
      return properties;
    }
    QVariantMap kept;
    for (const QString& name : names) {
      if (properties.contains(name)) {
        kept.insert(name, properties.value(name));
      }
    }
    return kept;
  };
  // A nonzero parent yields that node alone, without children; an id not in `from` yields an empty
  // item carrying that id.
  if (parentId != 0) {
    for (const Node& node : from) {
      if (node.id == parentId) {
        return MenuLayoutItem{node.id, filtered(node.properties), {}};
      }
    }
    return MenuLayoutItem{parentId, {}, {}};
  }
  MenuLayoutItem root{
      0, filtered({{QStringLiteral("children-display"), QStringLiteral("submenu")}}), {}};
  for (const Node& node : from) {
    root.children.append(MenuLayoutItem{node.id, filtered(node.properties), {}});
  }
  return root;
}

bool DBusMenuLayout::contains(const Nodes& nodes, int id) {
  return std::any_of(nodes.begin(), nodes.end(), [&](const Node& node) { return node.id == id; });
}

// Compares ids and properties position by position, ignoring itemIndex; lists of different lengths
// are never the same.
bool DBusMenuLayout::isSame(const Nodes& a, const Nodes& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Node& x, const Node& y) {
    return x.id == y.id && x.properties == y.properties;
  });
}

DBusMenuLayout::Changes DBusMenuLayout::changes(const Nodes& before, const Nodes& after) {
  Changes changes;
  // Hosts make an item's kind once, when they read the layout: a new kind needs a new layout.
  const auto kind = [](const Node& node) {
    return std::pair(node.properties.value(QStringLiteral("type")),
                     node.properties.value(QStringLiteral("toggle-type")));
  };
  // This needs equal lengths, which is what makes the index-aligned loop below read `before`
  // within range.
  changes.isSameShape =
      std::equal(after.begin(), after.end(), before.begin(), before.end(),
                 [&](const Node& a, const Node& b) { return a.id == b.id && kind(a) == kind(b); });
  if (!changes.isSameShape) {
    // Updated and removed stay empty here: hosts are to read the whole layout again.
    return changes;
  }
  const QString toggleState = QStringLiteral("toggle-state");
  for (std::size_t index = 0; index < after.size(); ++index) {
    const Node& now = after[index];
    const Node& was = before[index];
    if (now.properties == was.properties) {
      continue;
    }
    // A toggle-state missing on both sides compares as equal, so items without a check mark never
    // set this.
    changes.isCheckMarkChanged =
        changes.isCheckMarkChanged ||
        now.properties.value(toggleState) != was.properties.value(toggleState);
    // The node's whole property map is sent, not only the properties that differ.
    changes.updated.append({now.id, now.properties});
    QStringList gone;
    // A key present before and missing now is listed for removal, e.g. a "shortcut" the item no
    // longer has.
    for (auto property = was.properties.begin(); property != was.properties.end(); ++property) {
      if (!now.properties.contains(property.key())) {
        gone.append(property.key());
      }
    }
    if (!gone.isEmpty()) {
      changes.removed.append({now.id, gone});
    }
  }
  return changes;
}

// Measured "12%" against now "100%" is 3 against 4 characters, so this is true; an equal or
// shorter label is false. A node without a label counts as length 0.
bool DBusMenuLayout::hasGrownText(const Nodes& measured, const Nodes& now) {
  const QString label = QStringLiteral("label");
  return !std::equal(now.begin(), now.end(), measured.begin(), measured.end(),
                     [&](const Node& a, const Node& b) {
                       return a.id == b.id && a.properties.value(label).toString().size() <=
                                                  b.properties.value(label).toString().size();
                     });
}

}  // namespace corvane::qt

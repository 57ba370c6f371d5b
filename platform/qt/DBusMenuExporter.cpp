#include "platform/qt/DBusMenuExporter.h"

#include <QApplication>
#include <QDBusMessage>
#include <QMetaObject>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "platform/qt/DBusCalls.h"
#include "platform/qt/QtHostingViews.h"
#include "platform/qt/QtMenu.h"

namespace corvane::qt {

namespace {

constexpr char kMenuInterface[] = "com.canonical.dbusmenu";

// Rows of the panel get ids from here on, the menu's items their index plus one.
constexpr int kFirstRowId = 1000;
// Row items exported whatever the panel shows: more than any state has, the rows that follow the
// reading (time left, the charge limit, the energy since the unplug) included.
constexpr std::size_t kRowSlots = 8;

// clang-format off
constexpr char kMenuIntrospection[] = R"xml(<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
    <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
    <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
    <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg name="ids" type="ai" direction="in"/><arg name="updatesNeeded" type="ai" direction="out"/>
    <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
</interface>
)xml";
// clang-format on

// A flood has ended when no read or click was turned away for this long.
constexpr std::chrono::milliseconds kQuietAfterFlood{500};

constexpr std::array kMenuMethods{
    DBusMethod{"GetLayout", "iias"},     DBusMethod{"GetGroupProperties", "aias"},
    DBusMethod{"GetProperty", "is"},     DBusMethod{"Event", "isvu"},
    DBusMethod{"EventGroup", "a(isvu)"}, DBusMethod{"AboutToShow", "i"},
    DBusMethod{"AboutToShowGroup", "ai"}};

QString menuLabel(const std::string& text) {
  // An underscore marks a mnemonic in exported menus; ours are literal.
  return QString::fromStdString(text).replace(QLatin1Char('_'), QLatin1String("__"));
}

QVariantMap separatorProperties() {
  return {{QStringLiteral("type"), QStringLiteral("separator")}};
}

}  // namespace

DBusMenuExporter::DBusMenuExporter(QDBusConnection connection, Clock readClock)
    : bus(std::move(connection)),
      clock(std::move(readClock)),
      busBudget{kBusReadBurst, clock()},
      floodEnd(std::make_unique<QTimer>()) {
  registerDBusTypes();
  floodEnd->setSingleShot(true);
  floodEnd->setInterval(kQuietAfterFlood);
  QObject::connect(floodEnd.get(), &QTimer::timeout, [this] { flushAfterFlood(); });
}

DBusMenuExporter::~DBusMenuExporter() {
  setMenu(nullptr);
}

void DBusMenuExporter::setMenu(std::shared_ptr<QtMenu> newMenu) {
  if (menu) {
    menu->onItemChanged = nullptr;
  }
  for (const auto& [followed, token] : followedViews) {
    if (const auto view = std::dynamic_pointer_cast<QtHostingView>(followed.lock())) {
      view->removeContentObserver(token);
    }
  }
  followedViews.clear();
  checkableItems.clear();
  menu = std::move(newMenu);
  isBuildStale = true;
  isGlimpseNeeded = true;
  isNeedingUpdate = true;
  ++revision;
  if (!menu) {
    return;
  }
  const auto changed = [this] {
    isBuildStale = true;
    // An opening around an answer tells hosts itself, once the update has run.
    if (isDelegateOpen && !isOpeningAroundAnswer) {
      later(isAnnounceScheduled, &DBusMenuExporter::announceWhileOpen);
    }
  };
  menu->onItemChanged = changed;
  for (const auto& item : menu->items()) {
    if (const auto view = std::dynamic_pointer_cast<QtHostingView>(item->view())) {
      followedViews.emplace_back(view, view->addContentObserver(changed));
    }
  }
}

std::vector<DBusMenuExporter::Node> DBusMenuExporter::build() {
  std::vector<Node> built;
  if (!menu) {
    return built;
  }
  const auto items = menu->items();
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
      continue;
    }
    const int id = itemIndex + 1;
    if (item->isSeparatorItem()) {
      built.push_back({id, separatorProperties(), itemIndex});
      continue;
    }
    QVariantMap properties{{QStringLiteral("label"), menuLabel(item->title())},
                           {QStringLiteral("enabled"), !item->action().empty()}};
    const bool isOn = item->state() == appkit::ControlState::on;
    // An item keeps the kind it had when a host first read it; hosts that read the layout only
    // once (xfce's sntray plugin) then follow its check mark as a property.
    const auto* qtItem = dynamic_cast<const QtMenuItem*>(item.get());
    if (isOn || (qtItem != nullptr && qtItem->isStateBearing())) {
      checkableItems.insert(item.get());
    }
    if (checkableItems.contains(item.get())) {
      properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
      properties.insert(QStringLiteral("toggle-state"), isOn ? 1 : 0);
    }
    if (const std::string key = item->keyEquivalent(); !key.empty()) {
      properties.insert(QStringLiteral("shortcut"),
                        QVariant::fromValue(MenuShortcut{
                            {QStringLiteral("Control"), QString::fromStdString(key)}}));
    }
    built.push_back({id, properties, itemIndex});
  }
  return built;
}

const std::vector<DBusMenuExporter::Node>& DBusMenuExporter::current() {
  if (isBuildStale) {
    nodes = build();
    isBuildStale = false;
  }
  return nodes;
}

MenuLayoutItem DBusMenuExporter::layout(const std::vector<Node>& from, int parentId,
                                        const QStringList& names) const {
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

bool DBusMenuExporter::takeTurn() {
  if (isTurnTaken) {
    return false;
  }
  isTurnTaken = true;
  // Posted now, so it runs after every call already queued for this turn.
  QMetaObject::invokeMethod(
      this, [this] { isTurnTaken = false; }, Qt::QueuedConnection);
  return true;
}

void DBusMenuExporter::later(bool& isScheduled, void (DBusMenuExporter::*task)()) {
  if (isScheduled) {
    return;
  }
  isScheduled = true;
  QMetaObject::invokeMethod(
      this,
      [this, &isScheduled, task] {
        isScheduled = false;
        (this->*task)();
      },
      Qt::QueuedConnection);
}

bool DBusMenuExporter::canGlimpse() const {
  // Our own popup shows the menu (opened by a click on the item): it is open, and stays so.
  return !isHostMenuOpen && !isDelegateOpen && menu && menu->delegate() != nullptr &&
         QApplication::activePopupWidget() == nullptr;
}

void DBusMenuExporter::glimpseForRead() {
  // A read is not an opening: panels read the closed menu many times a second around their own
  // registration and the item's changes, and an opening's update would take a sample each time.
  if (canGlimpse() && takeTurn()) {
    glimpse();
  }
}

void DBusMenuExporter::glimpse() {
  isGlimpseNeeded = false;
  isCheckMarkStale = false;
  menu->delegate()->menuNeedsUpdate(*menu);
  announce();
}

void DBusMenuExporter::openAroundAnswer() {
  appkit::MenuDelegate* delegate = menu->delegate();
  isGlimpseNeeded = false;
  isCheckMarkStale = false;
  isOpeningAroundAnswer = true;
  delegate->menuNeedsUpdate(*menu);
  isDelegateOpen = true;
  delegate->menuWillOpen(*menu);
  // Told before the answer that follows: such hosts read no layout after asking.
  announce();
  isDelegateOpen = false;
  delegate->menuDidClose(*menu);
  isOpeningAroundAnswer = false;
}

bool DBusMenuExporter::prepareToShow(bool isOpening) {
  // A menu the host shows stays as it opened: its update ran then, and a check mark that
  // changed under the pointer would show a state the person never chose.
  if (canGlimpse() && takeTurn()) {
    if (isOpening) {
      openAroundAnswer();
    } else {
      glimpse();
    }
  }
  const std::vector<Node>& now = current();
  const bool isSame = std::equal(
      now.begin(), now.end(), hostNodes.begin(), hostNodes.end(),
      [](const Node& a, const Node& b) { return a.id == b.id && a.properties == b.properties; });
  if (!isSame || isNeedingUpdate) {
    ++revision;
    return true;
  }
  return false;
}

void DBusMenuExporter::followHost() {
  if (!menu || menu->delegate() == nullptr) {
    return;
  }
  appkit::MenuDelegate* delegate = menu->delegate();
  if (isHostMenuOpen && !isDelegateOpen) {
    // Hosts that open and close at full speed get one opening per turn; the last word counts.
    if (!takeTurn()) {
      later(isFollowScheduled, &DBusMenuExporter::followHost);
      return;
    }
    delegate->menuNeedsUpdate(*menu);
    isCheckMarkStale = false;
    isDelegateOpen = true;
    delegate->menuWillOpen(*menu);
    announce();
  } else if (!isHostMenuOpen && isDelegateOpen) {
    isDelegateOpen = false;
    // Whatever happens while it is closed may change the rows the next read should show.
    isGlimpseNeeded = true;
    delegate->menuDidClose(*menu);
    if (isCheckMarkStale) {
      later(isCheckMarkScheduled, &DBusMenuExporter::updateCheckMarks);
    }
  }
}

void DBusMenuExporter::announceWhileOpen() {
  if (isDelegateOpen) {
    announce();
  }
}

void DBusMenuExporter::announce() {
  if (hostNodes.empty() || isNeedingUpdate) {
    return;
  }
  const std::vector<Node>& now = current();
  // Hosts make an item's kind once, when they read the layout: a new kind needs a new layout.
  const auto kind = [](const Node& node) {
    return std::pair(node.properties.value(QStringLiteral("type")),
                     node.properties.value(QStringLiteral("toggle-type")));
  };
  const bool isSameShape =
      std::equal(now.begin(), now.end(), hostNodes.begin(), hostNodes.end(),
                 [&](const Node& a, const Node& b) { return a.id == b.id && kind(a) == kind(b); });
  const auto sendLayoutUpdated = [this] {
    ++revision;
    isNeedingUpdate = true;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kMenuPath),
                                                     QString::fromLatin1(kMenuInterface),
                                                     QStringLiteral("LayoutUpdated"));
    signal.setArguments({revision, 0});
    bus.send(signal);
  };
  if (!isSameShape) {
    sendLayoutUpdated();
    return;
  }
  MenuItemPropertiesList updated;
  MenuItemPropertyNamesList removed;
  bool isCheckMarkChanged = false;
  for (std::size_t index = 0; index < now.size(); ++index) {
    const Node& after = now[index];
    const Node& before = hostNodes[index];
    if (after.properties == before.properties) {
      continue;
    }
    const QString toggleState = QStringLiteral("toggle-state");
    isCheckMarkChanged = isCheckMarkChanged || after.properties.value(toggleState) !=
                                                   before.properties.value(toggleState);
    updated.append({after.id, after.properties});
    QStringList gone;
    for (auto property = before.properties.begin(); property != before.properties.end();
         ++property) {
      if (!after.properties.contains(property.key())) {
        gone.append(property.key());
      }
    }
    if (!gone.isEmpty()) {
      removed.append({after.id, gone});
    }
  }
  if (updated.isEmpty()) {
    return;
  }
  hostNodes = now;
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kMenuPath),
                                                   QString::fromLatin1(kMenuInterface),
                                                   QStringLiteral("ItemsPropertiesUpdated"));
  signal.setArguments({QVariant::fromValue(updated), QVariant::fromValue(removed)});
  bus.send(signal);
  // Some hosts keep the check mark they read with the layout whatever they are told: they read
  // the layout again.
  if (isCheckMarkChanged) {
    sendLayoutUpdated();
    return;
  }
  // GTK hosts keep the width an open menu had when they measured its texts, and cut off a text
  // that grew since: told of a new layout, they measure again. What they hold stays current, so
  // the changes that follow still come as properties.
  const QString label = QStringLiteral("label");
  const bool isEveryTextMeasured =
      std::equal(now.begin(), now.end(), measuredNodes.begin(), measuredNodes.end(),
                 [&](const Node& a, const Node& b) {
                   return a.id == b.id && a.properties.value(label).toString().size() <=
                                              b.properties.value(label).toString().size();
                 });
  if (isDelegateOpen && !isOpeningAroundAnswer && !isEveryTextMeasured) {
    measuredNodes = now;
    ++revision;
    QDBusMessage nudge = QDBusMessage::createSignal(QString::fromLatin1(kMenuPath),
                                                    QString::fromLatin1(kMenuInterface),
                                                    QStringLiteral("LayoutUpdated"));
    nudge.setArguments({revision, 0});
    bus.send(nudge);
  }
}

void DBusMenuExporter::statusChanged() {
  if (isOpeningAroundAnswer || !menu) {
    return;
  }
  isGlimpseNeeded = true;
  if (!hostNodes.empty()) {
    // After the refresh that wrote the status item has ended: a glimpse runs one of its own.
    later(isGlimpseScheduled, &DBusMenuExporter::glimpseForHosts);
  }
}

void DBusMenuExporter::glimpseForHosts() {
  if (!isGlimpseNeeded || !canGlimpse()) {
    return;
  }
  if (!takeTurn()) {
    later(isGlimpseScheduled, &DBusMenuExporter::glimpseForHosts);
    return;
  }
  glimpse();
}

void DBusMenuExporter::glimpseForReader() {
  if (canGlimpse() && takeTurn()) {
    glimpse();
  }
}

void DBusMenuExporter::updateCheckMarks() {
  if (!isCheckMarkStale || isHostMenuOpen || isDelegateOpen || !menu ||
      menu->delegate() == nullptr) {
    return;
  }
  if (!takeTurn()) {
    later(isCheckMarkScheduled, &DBusMenuExporter::updateCheckMarks);
    return;
  }
  isCheckMarkStale = false;
  menu->delegate()->menuNeedsUpdate(*menu);
  announce();
}

void DBusMenuExporter::hostGone() {
  isHostMenuOpen = false;
  followHost();
}

void DBusMenuExporter::handleEvent(int id, const QString& eventId) {
  if (!menu) {
    return;
  }
  if (eventId == QLatin1String("opened") && id == 0) {
    isHostMenuOpen = true;
    followHost();
  } else if (eventId == QLatin1String("closed") && id == 0) {
    isHostMenuOpen = false;
    followHost();
  } else if (eventId == QLatin1String("clicked")) {
    const auto items = menu->items();
    if (id < 1 || id > static_cast<int>(items.size())) {
      return;
    }
    // A person chooses an item once; the same choice again within one turn, or while its action
    // still runs (its dialog is up), is a flood or a host repeating itself.
    if (performingItems.contains(id) || !chooseOncePerTurn(id)) {
      floodEnd->start();
      return;
    }
    // A chosen item closes the menu, whether or not the host says so (xfce's sntray plugin says
    // "opened" and never "closed").
    isHostMenuOpen = false;
    followHost();
    // Kept alive through the action, which may end the application or run a dialog; a copy, not a
    // reference into `items`.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const std::shared_ptr<appkit::MenuItem> item = items[static_cast<std::size_t>(id - 1)];
    performingItems.insert(id);
    sendAction(*item, menu->application());
    performingItems.erase(id);
    // The action may have changed what a check mark stands for: hosts that show the menu
    // without asking first see the new one, once the menu is closed.
    isCheckMarkStale = true;
    later(isCheckMarkScheduled, &DBusMenuExporter::updateCheckMarks);
  }
}

bool DBusMenuExporter::chooseOncePerTurn(int id) {
  if (!chosenThisTurn.insert(id).second) {
    return false;
  }
  if (!isChoiceTurnScheduled) {
    isChoiceTurnScheduled = true;
    // Posted now, so it runs after every call already queued for this turn.
    QMetaObject::invokeMethod(
        this,
        [this] {
          isChoiceTurnScheduled = false;
          chosenThisTurn.clear();
        },
        Qt::QueuedConnection);
  }
  return true;
}

bool DBusMenuExporter::takeRead(const QString& sender) {
  const auto now = clock();
  const auto refilledAt = [now](const ReadBudget& budget, double burst, double perSecond) {
    const std::chrono::duration<double> since = now - budget.refilled;
    return std::min(burst, budget.reads + std::max(0.0, since.count()) * perSecond);
  };
  const auto refilled = [&](const ReadBudget& budget) {
    return refilledAt(budget, kReadBurst, kReadsPerSecond);
  };
  // Bounded by the clients that read at full speed, however many come and go.
  constexpr std::size_t kKeptBeforePruning = 64;
  if (readBudgets.size() >= kKeptBeforePruning) {
    std::erase_if(readBudgets,
                  [&](const auto& entry) { return refilled(entry.second) >= kReadBurst; });
  }
  const auto [entry, isNew] = readBudgets.try_emplace(sender, ReadBudget{kReadBurst, now});
  ReadBudget& budget = entry->second;
  if (!isNew) {
    budget.reads = refilled(budget);
    budget.refilled = now;
  }
  busBudget.reads = refilledAt(busBudget, kBusReadBurst, kBusReadsPerSecond);
  busBudget.refilled = now;
  if (budget.reads < 1) {
    floodEnd->start();
    return false;
  }
  // A client that asked much lately leaves the bus's last reads to those that did not. What it
  // asks counts, answered or not: a client refused by the bus's budget is no less of a flood.
  const bool isFewReader = budget.reads >= kFewReadersBudget;
  budget.reads -= 1;
  const double busFloor = isFewReader ? 0 : kBusReadsKeptForFewReaders;
  if (busBudget.reads < busFloor + 1) {
    floodEnd->start();
    return false;
  }
  busBudget.reads -= 1;
  return true;
}

void DBusMenuExporter::flushAfterFlood() {
  // The replies and calls of a flood leave the allocator holding memory it no longer uses; the
  // program's rest is a few MB, so what it held for the flood would otherwise stay for good.
  ::malloc_trim(0);
}

void DBusMenuExporter::answerGetLayout(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
  const QVariantList arguments = message.arguments();
  const int parentId = arguments.at(0).toInt();
  // A read of the closed menu: what hosts size it from when they next open it.
  glimpseForRead();
  const std::vector<Node>& now = current();
  if (parentId != 0 &&
      std::none_of(now.begin(), now.end(), [&](const Node& node) { return node.id == parentId; })) {
    connection.send(message.createErrorReply(QDBusError::InvalidArgs,
                                             QStringLiteral("no item %1").arg(parentId)));
    return;
  }
  hostNodes = now;
  measuredNodes = now;
  isNeedingUpdate = false;
  const MenuLayoutItem root = layout(now, parentId, arguments.at(2).toStringList());
  connection.send(message.createReply({revision, QVariant::fromValue(root)}));
}

void DBusMenuExporter::answerGetGroupProperties(const QDBusMessage& message,
                                                const QDBusConnection& connection) {
  const QVariantList arguments = message.arguments();
  const QList<int> ids = qdbus_cast<QList<int>>(arguments.at(0));
  const QStringList names = arguments.at(1).toStringList();
  glimpseForRead();
  MenuItemPropertiesList result;
  for (const Node& node : current()) {
    if (ids.isEmpty() || ids.contains(node.id)) {
      result.append({node.id, layout({node}, node.id, names).properties});
    }
  }
  connection.send(message.createReply(QVariant::fromValue(result)));
}

void DBusMenuExporter::answerGetProperty(const QDBusMessage& message,
                                         const QDBusConnection& connection) {
  const QVariantList arguments = message.arguments();
  const int wanted = arguments.at(0).toInt();
  const QString name = arguments.at(1).toString();
  glimpseForRead();
  for (const Node& node : current()) {
    if (node.id == wanted && node.properties.contains(name)) {
      connection.send(
          message.createReply(QVariant::fromValue(QDBusVariant(node.properties.value(name)))));
      return;
    }
  }
  connection.send(message.createErrorReply(QDBusError::InvalidArgs, name));
}

void DBusMenuExporter::answerEventGroup(const QDBusMessage& message,
                                        const QDBusConnection& connection) {
  const QVariantList arguments = message.arguments();
  const MenuEventList events = qdbus_cast<MenuEventList>(arguments.at(0));
  connection.send(message.createReply(QVariant::fromValue(QList<int>{})));
  // However long the group, each item is chosen in it at most once: its cost is bounded by the
  // menu, not by the caller. Kept here too because an action's dialog runs turns of its own.
  std::set<int> chosen;
  for (const MenuEvent& event : events) {
    if (event.eventId == QLatin1String("clicked") && !chosen.insert(event.id).second) {
      floodEnd->start();
      continue;
    }
    handleEvent(event.id, event.eventId);
  }
}

bool DBusMenuExporter::handleMessage(const QDBusMessage& message,
                                     const QDBusConnection& connection) {
  if (message.interface() == QLatin1String(kPropertiesInterface)) {
    return replyToProperties(
        message, connection, QString::fromLatin1(kMenuInterface),
        {{QStringLiteral("Version"), QVariant::fromValue(3U)},
         {QStringLiteral("TextDirection"), QApplication::layoutDirection() == Qt::RightToLeft
                                               ? QStringLiteral("rtl")
                                               : QStringLiteral("ltr")},
         {QStringLiteral("Status"), QStringLiteral("normal")},
         {QStringLiteral("IconThemePath"), QStringList()}});
  }
  if (!message.interface().isEmpty() && message.interface() != QLatin1String(kMenuInterface)) {
    return false;
  }
  if (!isCallOf(kMenuMethods, message, connection)) {
    return true;
  }
  const QString member = message.member();
  // Refused before anything is read or built: the refusal must cost no more than the call.
  if ((member == QLatin1String("GetLayout") || member == QLatin1String("GetGroupProperties")) &&
      !takeRead(message.service())) {
    connection.send(message.createErrorReply(
        QDBusError::LimitsExceeded,
        QStringLiteral("more reads of the menu than a panel makes; try again in a second")));
    return true;
  }
  const QVariantList arguments = message.arguments();
  if (member == QLatin1String("GetLayout")) {
    answerGetLayout(message, connection);
    return true;
  }
  if (member == QLatin1String("GetGroupProperties")) {
    answerGetGroupProperties(message, connection);
    return true;
  }
  if (member == QLatin1String("GetProperty")) {
    answerGetProperty(message, connection);
    return true;
  }
  if (member == QLatin1String("Event")) {
    connection.send(message.createReply());
    handleEvent(arguments.at(0).toInt(), arguments.at(1).toString());
    return true;
  }
  if (member == QLatin1String("EventGroup")) {
    answerEventGroup(message, connection);
    return true;
  }
  // Hosts ask this at registration and around an "opened" that says when the menu opens
  // (GNOME, mate-panel, Plasma, the sntray plugins): the question alone is a read.
  if (member == QLatin1String("AboutToShow")) {
    const bool isChanged = arguments.at(0).toInt() == 0 && prepareToShow(false);
    connection.send(message.createReply(isChanged));
    return true;
  }
  // Hosts that ask in the group form announce their openings only so (xfce's indicator plugin,
  // waybar, with no "opened"): the menu then opens and closes around the answer, so that the rows
  // it shows are those of now, though they do not follow while it stays open.
  const bool isRoot = qdbus_cast<QList<int>>(arguments.at(0)).contains(0);
  const bool isChanged = isRoot && prepareToShow(true);
  connection.send(
      message.createReply({QVariant::fromValue(isChanged ? QList<int>{0} : QList<int>{}),
                           QVariant::fromValue(QList<int>{})}));
  return true;
}

QString DBusMenuExporter::introspect(const QString& /*path*/) const {
  return QString::fromLatin1(kMenuIntrospection);
}

}  // namespace corvane::qt

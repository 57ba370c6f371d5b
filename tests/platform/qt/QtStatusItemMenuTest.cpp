// The status item's menu as hosts read it, exported on the bus.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "src/PowerPanel.h"
#include "tests/platform/qt/StatusItemOnBusTest.h"

namespace corvane::qt::bustests {
namespace {

TEST_F(StatusItemOnBusTest, ExportedMenuShowsThePanelRowsASeparatorAndTheCommands) {
  makeItem();
  attachMenu();
  const MenuLayoutItem root = layout();
  EXPECT_EQ(root.id, 0);
  EXPECT_EQ(root.properties.value(QStringLiteral("children-display")).toString(),
            QStringLiteral("submenu"));
  QStringList expected = expectedRows();
  ASSERT_FALSE(expected.isEmpty());
  expected << QStringLiteral("--") << QStringLiteral("Open at Login")
           << QString::fromUtf8("Check for Updates\u2026") << QStringLiteral("--")
           << QStringLiteral("Quit Corvane");
  EXPECT_EQ(labelsOf(root), expected);

  const auto rows = static_cast<int>(expectedRows().size());
  for (int index = 0; index < rows; ++index) {
    EXPECT_EQ(root.children.at(index).properties.value(QStringLiteral("enabled")).toBool(), false);
  }
  const MenuLayoutItem& quit = root.children.last();
  EXPECT_TRUE(quit.properties.value(QStringLiteral("enabled")).toBool());
  EXPECT_EQ(qdbus_cast<MenuShortcut>(quit.properties.value(QStringLiteral("shortcut"))),
            (MenuShortcut{{QStringLiteral("Control"), QStringLiteral("q")}}));
  EXPECT_FALSE(childLabelled(root, QStringLiteral("Open at Login"))
                   .properties.contains(QStringLiteral("toggle-state")));
  // Rows the panel does not show now are there, hidden, for the states that show more.
  int hidden = 0;
  for (const MenuLayoutItem& child : root.children) {
    hidden += child.properties.value(QStringLiteral("visible"), true).toBool() ? 0 : 1;
  }
  EXPECT_GT(hidden, 0);
}

TEST_F(StatusItemOnBusTest, AboutToShowUpdatesAClosedMenuAndLeavesAnOpenOneAsItOpened) {
  makeItem();
  attachMenu();
  bool isLoginEnabled = false;
  delegate.onNeedsUpdate = [&] {
    openAtLogin->setState(isLoginEnabled ? appkit::ControlState::on : appkit::ControlState::off);
  };
  const auto toggleState = [&] {
    return childLabelled(layout(), QStringLiteral("Open at Login"))
        .properties.value(QStringLiteral("toggle-state"), 0)
        .toInt();
  };
  (void)layout();

  // Asked before it shows: the menu updates, and the host must read the check mark it gained.
  isLoginEnabled = true;
  delegate.calls.clear();
  QDBusMessage reply = menuCall(QStringLiteral("AboutToShow"), {0});
  ASSERT_EQ(reply.arguments().size(), 1);
  EXPECT_TRUE(reply.arguments().at(0).toBool());
  ASSERT_FALSE(delegate.calls.empty());
  EXPECT_EQ(delegate.calls.front(), "needsUpdate");
  const QVariantMap checked = childLabelled(layout(), QStringLiteral("Open at Login")).properties;
  EXPECT_EQ(checked.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("checkmark"));
  EXPECT_EQ(checked.value(QStringLiteral("toggle-state")).toInt(), 1);
  reply = menuCall(QStringLiteral("AboutToShow"), {0});
  EXPECT_FALSE(reply.arguments().at(0).toBool()) << "nothing new to read";

  // The host reports the menu open first, as mate-panel does, then asks: the update ran as it
  // opened and does not run again while it shows, whichever form the host asks in.
  isLoginEnabled = false;
  sendEvent(0, QStringLiteral("opened"));
  (void)layout();
  ASSERT_EQ(toggleState(), 0);
  isLoginEnabled = true;
  delegate.calls.clear();
  reply = menuCall(QStringLiteral("AboutToShow"), {0});
  EXPECT_FALSE(reply.arguments().at(0).toBool());
  reply = menuCall(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0})});
  ASSERT_EQ(reply.arguments().size(), 2);
  EXPECT_TRUE(qdbus_cast<QList<int>>(reply.arguments().at(0)).isEmpty());
  EXPECT_EQ(delegate.calls, std::vector<std::string>{});
  EXPECT_EQ(toggleState(), 0) << "the check mark changed while the menu showed";

  // Closed, the group form that other hosts use updates it as the single one does.
  sendEvent(0, QStringLiteral("closed"));
  delegate.calls.clear();
  reply = menuCall(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0})});
  ASSERT_EQ(reply.arguments().size(), 2);
  EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().at(0)), QList<int>{0});
  ASSERT_FALSE(delegate.calls.empty());
  EXPECT_EQ(delegate.calls.front(), "needsUpdate");
  EXPECT_EQ(toggleState(), 1);

  // The panel drew every one of these openings from the exported items: no view of ours showed.
  ASSERT_GE(delegate.viewsShownAtOpenings.size(), 2U);
  EXPECT_EQ(
      std::count(delegate.viewsShownAtOpenings.begin(), delegate.viewsShownAtOpenings.end(), true),
      0);
}

TEST_F(StatusItemOnBusTest, MenuShownWhenThePanelRestartsClosesAndTheNextPanelOpensItAgain) {
  makeItem();
  attachMenu();
  (void)layout();
  delegate.calls.clear();
  sendEvent(0, QStringLiteral("opened"));
  ASSERT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen"}));

  watcher->stop();
  ASSERT_TRUE(watcher->start());
  ASSERT_TRUE(processEventsUntil([&] { return watcher->registered.size() == 2; }));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen", "didClose"}));

  delegate.calls.clear();
  // The next panel reads the rows of now, which may have moved on since the menu closed: an
  // update, not an opening.
  (void)layout();
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate"}));
  delegate.calls.clear();
  sendEvent(0, QStringLiteral("opened"));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen"}));
  sendEvent(0, QStringLiteral("closed"));
  EXPECT_EQ(delegate.calls.back(), "didClose");
}

// xfce's indicator plugin and waybar say nothing of an opening but this question; other hosts
// ask the single form at registration and around an "opened", so that it alone is a read.
TEST_F(StatusItemOnBusTest, HostThatOnlyAsksBeforeShowingGetsTheRowsOfNow) {
  makeItem();
  attachMenu();
  PowerSample sample;
  sample.system = 12.3;
  sample.batteryLevel = 80;
  // The update shows what the item shows; an opening takes a new sample.
  PowerSample shown = sample;
  delegate.onNeedsUpdate = [&] {
    model.setSample(shown);
    model.setState(PowerState::battery());
  };
  delegate.onWillOpen = [&] {
    shown = sample;
    model.setSample(sample);
  };
  (void)layout();
  struct Case {
    QString method;
    QVariant root;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {QStringLiteral("AboutToShowGroup"),
       QVariant::fromValue(QList<int>{0}),
       {"needsUpdate", "willOpen", "didClose"}},
      {QStringLiteral("AboutToShow"), QVariant(0), {"needsUpdate"}},
  };
  for (const Case& testCase : cases) {
    const QString& method = testCase.method;
    SCOPED_TRACE(method.toStdString());
    delegate.calls.clear();
    menuSignals->clear();
    sample.system = *sample.system + 1;
    if (testCase.calls.size() == 1) {
      // A refresh while closed showed it on the item.
      shown = sample;
    }
    const QDBusMessage reply = menuCall(method, {testCase.root});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    // The host heard of the new rows before the answer.
    EXPECT_EQ(delegate.calls, testCase.calls);
    ASSERT_TRUE(processEventsUntil([&] { return !menuSignals->messages.empty(); }));
    EXPECT_EQ(menuSignals->names().front(), QStringLiteral("ItemsPropertiesUpdated"));
    const auto updated =
        qdbus_cast<MenuItemPropertiesList>(menuSignals->messages.front().arguments().at(0));
    const QString watts = QString::fromStdString(wattsText(sample.system, false));
    EXPECT_TRUE(std::any_of(updated.begin(), updated.end(), [&](const MenuItemProperties& row) {
      return row.properties.value(QStringLiteral("label")).toString().endsWith(watts);
    }));
    EXPECT_EQ(labelsOf(layout()).mid(0, expectedRows().size()), expectedRows());
    // Closed again: nothing follows until the next opening. A reply comes after every signal
    // sent before it.
    menuSignals->clear();
    sample.system = *sample.system + 1;
    model.setSample(sample);
    (void)layout();
    EXPECT_TRUE(menuSignals->messages.empty());
  }
}

TEST_F(StatusItemOnBusTest, RowsFollowThePanelWhileTheHostShowsTheMenuAndOnlyThen) {
  makeItem();
  attachMenu();
  PowerSample first;
  first.system = 12.3;
  first.batteryLevel = 80;
  (void)layout();
  // From now on the delegate's opening brings a new state, as a refresh can.
  delegate.calls.clear();
  delegate.onWillOpen = [&] {
    model.setSample(first);
    model.setState(PowerState::battery());
  };
  const auto rowIds = [&] {
    QList<int> ids;
    for (const MenuLayoutItem& child : layout().children) {
      ids.append(child.id);
    }
    return ids;
  };

  const auto rowsClosed = expectedRows().size();
  sendEvent(0, QStringLiteral("opened"));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen"}));
  EXPECT_EQ(tracking, std::vector<bool>{}) << "the exported menu is the host's, not a popup";
  // Opening wrote the model: the rows change in number, and still the host only relabels and
  // shows items, which an open menu follows, rather than reading a new layout.
  EXPECT_NE(expectedRows().size(), rowsClosed);
  // Texts that grew are measured anew only by a host that reads the layout again: it is told to,
  // after the new texts.
  ASSERT_TRUE(processEventsUntil(
      [&] { return menuSignals->names().contains(QStringLiteral("LayoutUpdated")); }));
  EXPECT_EQ(menuSignals->names(), (QStringList{QStringLiteral("ItemsPropertiesUpdated"),
                                               QStringLiteral("LayoutUpdated")}));
  EXPECT_EQ(labelsOf(layout()).mid(0, expectedRows().size()), expectedRows());
  const QList<int> idsBefore = rowIds();

  menuSignals->clear();
  PowerSample second = first;
  second.system = 14.6;
  model.setSample(second);
  ASSERT_TRUE(processEventsUntil([&] { return !menuSignals->messages.empty(); }));
  ASSERT_EQ(menuSignals->names(), QStringList{QStringLiteral("ItemsPropertiesUpdated")});
  const auto updated =
      qdbus_cast<MenuItemPropertiesList>(menuSignals->messages.front().arguments().at(0));
  ASSERT_FALSE(updated.isEmpty());
  QStringList updatedLabels;
  for (const MenuItemProperties& properties : updated) {
    EXPECT_TRUE(idsBefore.contains(properties.id));
    updatedLabels.append(properties.properties.value(QStringLiteral("label")).toString());
  }
  for (const QString& label : updatedLabels) {
    EXPECT_TRUE(expectedRows().contains(label)) << label.toStdString();
  }
  EXPECT_TRUE(updatedLabels.join(QLatin1Char('|')).contains(QStringLiteral("14.6 W")));

  sendEvent(0, QStringLiteral("closed"));
  EXPECT_EQ(delegate.calls.back(), "didClose");
  menuSignals->clear();
  second.system = 20.1;
  model.setSample(second);
  // A reply comes after every signal sent before it: none was.
  (void)menuCall(QStringLiteral("AboutToShow"), {1});
  EXPECT_TRUE(menuSignals->messages.empty());
}

// The rows the host holds as it shows them: the visible ones, with their labels.
QStringList visibleRows(const MenuLayoutItem& root, qsizetype slotCount) {
  QStringList rows;
  for (const MenuLayoutItem& child : root.children.mid(0, slotCount)) {
    if (child.properties.value(QStringLiteral("visible"), true).toBool()) {
      rows.append(child.properties.value(QStringLiteral("label")).toString());
    }
  }
  return rows;
}

TEST_F(StatusItemOnBusTest, FirstLayoutAHostReadsHoldsTheRowsAndCheckMarkOfNow) {
  makeItem();
  attachMenu();
  PowerSample sample;
  sample.system = 12.3;
  sample.adapter = 0.0;
  sample.battery = -12.3;
  sample.batteryLevel = 80;
  // The update writes the reading the item shows into the model, which had only ever seen its
  // initial values: the menu was never open.
  delegate.onNeedsUpdate = [&] {
    openAtLogin->setState(appkit::ControlState::on);
    model.setSample(sample);
    model.setState(PowerState::battery());
  };
  const MenuLayoutItem root = layout();
  ASSERT_EQ(expectedRows().size(), 5);
  EXPECT_EQ(visibleRows(root, 6), expectedRows());
  const QVariantMap checked = childLabelled(root, QStringLiteral("Open at Login")).properties;
  EXPECT_EQ(checked.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("checkmark"));
  EXPECT_EQ(checked.value(QStringLiteral("toggle-state")).toInt(), 1);
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate"})) << "a read opens nothing";
  EXPECT_EQ(tracking, std::vector<bool>{}) << "a glimpse shows nothing";
}

TEST_F(StatusItemOnBusTest, RowCountThatChangesWhileClosedReachesTheHostBeforeItOpens) {
  makeItem();
  attachMenu();
  PowerSample sample;
  sample.system = 12.3;
  sample.batteryLevel = 80;
  PowerState state = PowerState::battery();
  delegate.onNeedsUpdate = [&] {
    model.setSample(sample);
    model.setState(state);
  };
  item->button()->setImage(appKit->systemSymbolImage("battery.75percent"));
  // Which rows the host shows, by id, as it last read them.
  std::map<int, bool> shown;
  const auto read = [&] {
    MenuLayoutItem root = layout();
    shown.clear();
    for (const MenuLayoutItem& child : root.children.mid(0, 6)) {
      shown[child.id] = child.properties.value(QStringLiteral("visible"), true).toBool();
    }
    return root;
  };
  ASSERT_EQ(visibleRows(read(), 6).size(), 5);

  struct Step {
    std::string name;
    PowerState state;
    std::shared_ptr<appkit::Image> image;
    qsizetype rows;
  };
  const std::vector<Step> steps{
      {"battery gone", PowerState::noBattery(), nullptr, 1},
      {"battery back, charging", PowerState::charging(false),
       appKit->systemSymbolImage("bolt.fill"), 5},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // A refresh while the menu is closed shows a new state on the item; the model sees it at the
    // next update of the menu.
    state = step.state;
    delegate.calls.clear();
    menuSignals->clear();
    item->button()->setImage(step.image);
    ASSERT_TRUE(processEventsUntil(
        [&] { return menuSignals->names().contains(QStringLiteral("ItemsPropertiesUpdated")); }));
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate"}));
    const auto updated =
        qdbus_cast<MenuItemPropertiesList>(menuSignals->messages.front().arguments().at(0));
    for (const MenuItemProperties& properties : updated) {
      if (shown.contains(properties.id)) {
        shown[properties.id] =
            properties.properties.value(QStringLiteral("visible"), true).toBool();
      }
    }
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const auto& row) { return row.second; }),
              step.rows);
    EXPECT_FALSE(menuSignals->names().contains(QStringLiteral("LayoutUpdated")));
    EXPECT_EQ(visibleRows(read(), 6), expectedRows());
  }

  // Writes of the same kind again bring nothing new: no signal.
  menuSignals->clear();
  item->button()->setImage(appKit->systemSymbolImage("bolt.fill"));
  (void)layout();
  EXPECT_TRUE(menuSignals->messages.empty());
}

TEST_F(StatusItemOnBusTest, CheckMarkAClickChangedReachesHostsThatNeverAsk) {
  makeItem();
  attachMenu();
  bool isLoginEnabled = false;
  delegate.onNeedsUpdate = [&] {
    openAtLogin->setState(isLoginEnabled ? appkit::ControlState::on : appkit::ControlState::off);
  };
  RecordingTarget toggling;
  openAtLogin->setTarget(&toggling);
  const int id = childLabelled(layout(), QStringLiteral("Open at Login")).id;
  const auto click = [&] {
    // The action writes or removes the autostart entry; the host never asks before showing.
    isLoginEnabled = !isLoginEnabled;
    menuSignals->clear();
    // As xfce's sntray plugin does: the menu opens, an item is chosen, and it never says
    // "closed".
    sendEvent(0, QStringLiteral("opened"));
    sendEvent(id, QStringLiteral("clicked"));
    EXPECT_EQ(std::count(delegate.calls.begin(), delegate.calls.end(), "willOpen"),
              std::count(delegate.calls.begin(), delegate.calls.end(), "didClose"));
    EXPECT_TRUE(processEventsUntil(
        [&] { return menuSignals->names().contains(QStringLiteral("LayoutUpdated")); }));
    return childLabelled(layout(), QStringLiteral("Open at Login")).properties;
  };

  QVariantMap properties = click();
  EXPECT_EQ(properties.value(QStringLiteral("toggle-type")).toString(),
            QStringLiteral("checkmark"));
  EXPECT_EQ(properties.value(QStringLiteral("toggle-state")).toInt(), 1);
  // Off again: the item keeps its kind, so hosts that follow properties see the change as one.
  properties = click();
  EXPECT_EQ(menuSignals->names().value(0), QStringLiteral("ItemsPropertiesUpdated"));
  EXPECT_EQ(properties.value(QStringLiteral("toggle-type")).toString(),
            QStringLiteral("checkmark"));
  EXPECT_EQ(properties.value(QStringLiteral("toggle-state")).toInt(), 0);
}

// A host that reads the layout once, at registration, and follows only properties from then on
// must see the item as checkable even when it is off at that read.
TEST_F(StatusItemOnBusTest, AnItemTheProgramSetsOffIsCheckableFromTheFirstRead) {
  makeItem();
  attachMenu();
  delegate.onNeedsUpdate = [&] { openAtLogin->setState(appkit::ControlState::off); };
  const QVariantMap properties =
      childLabelled(layout(), QStringLiteral("Open at Login")).properties;
  EXPECT_EQ(properties.value(QStringLiteral("toggle-type")).toString(),
            QStringLiteral("checkmark"));
  EXPECT_EQ(properties.value(QStringLiteral("toggle-state")).toInt(), 0);
  // Items whose state nobody sets stay plain.
  EXPECT_FALSE(childLabelled(layout(), QStringLiteral("Quit Corvane"))
                   .properties.contains(QStringLiteral("toggle-type")));
}

TEST_F(StatusItemOnBusTest, ChosenItemsSendTheirActionsAndQuitEndsTheApplication) {
  makeItem();
  attachMenu();
  const MenuLayoutItem root = layout();
  sendEvent(childLabelled(root, QStringLiteral("Open at Login")).id, QStringLiteral("clicked"));
  sendEvent(childLabelled(root, QString::fromUtf8("Check for Updates\u2026")).id,
            QStringLiteral("clicked"));
  EXPECT_EQ(target.actions, (std::vector<std::string>{"toggleOpenAtLogin", "checkForUpdates"}));
  EXPECT_EQ(application.terminateCalls, 0);
  // A panel row chooses nothing.
  sendEvent(root.children.at(0).id, QStringLiteral("clicked"));
  EXPECT_EQ(target.actions.size(), 2U);
  sendEvent(root.children.last().id, QStringLiteral("clicked"));
  EXPECT_EQ(application.terminateCalls, 1);
}

}  // namespace
}  // namespace corvane::qt::bustests

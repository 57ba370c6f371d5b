// The status item's tool tip as hosts read it: the title, then every row the panel shows.

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QStringList>

#include <cstdint>
#include <string>

#include "src/PowerPanel.h"
#include "tests/platform/qt/StatusItemOnBusTest.h"

namespace corvane::qt::bustests {
namespace {

class StatusItemToolTipTest : public StatusItemOnBusTest {
 protected:
  ToolTip toolTip() { return qdbus_cast<ToolTip>(itemProperty(QStringLiteral("ToolTip"))); }

  // The panel's rows as the tool tip lists them: the blank row left out.
  QStringList rowLines() {
    QStringList lines;
    for (const QString& row : expectedRows()) {
      if (!row.trimmed().isEmpty()) {
        lines.append(row.trimmed());
      }
    }
    return lines;
  }

  // Counts the item's NewToolTip signals received so far; a property read answers after every
  // signal sent before it.
  int newToolTips() {
    (void)itemProperty(QStringLiteral("Id"));
    return static_cast<int>(itemSignals->names().count(QStringLiteral("NewToolTip")));
  }
};

TEST_F(StatusItemToolTipTest, TheToolTipHoldsTheTitleTheStateAndEveryRowOfThePanel) {
  makeItem();
  attachMenu();
  PowerSample sample;
  sample.system = 12.3;
  sample.adapter = 0;
  sample.battery = -12.3;
  sample.batteryLevel = 85;
  model.setSample(sample);
  model.setState(PowerState::battery());
  item->button()->setTitle("12.3 W");
  ASSERT_TRUE(
      processEventsUntil([&] { return toolTip().description.contains(QStringLiteral("85")); }));
  const ToolTip tip = toolTip();
  EXPECT_EQ(tip.title, QStringLiteral("12.3 W"));
  EXPECT_EQ(tip.description.split(QLatin1Char('\n')), rowLines());
  // The state in words is the panel's status row.
  EXPECT_TRUE(tip.description.contains(QStringLiteral("Power Source: Battery")));
  EXPECT_EQ(rowLines().size(), 4);

  // A change of the panel reaches the tool tip, announced once.
  itemSignals->clear();
  sample.batteryLevel = 84;
  model.setSample(sample);
  ASSERT_TRUE(processEventsUntil([&] { return newToolTips() >= 1; }));
  EXPECT_EQ(newToolTips(), 1);
  EXPECT_TRUE(toolTip().description.contains(QStringLiteral("84")));
}

TEST_F(StatusItemToolTipTest, NothingNewAnnouncesNothing) {
  makeItem();
  attachMenu();
  item->button()->setTitle("5.0 W");
  ASSERT_TRUE(processEventsUntil([&] { return newToolTips() >= 1; }));
  itemSignals->clear();
  // Reads, the same title again, the same sample again: the text stays, so no signal.
  for (int round = 0; round < 5; ++round) {
    (void)toolTip();
    item->button()->setTitle("5.0 W");
    model.setSample(model.sample());
  }
  EXPECT_EQ(newToolTips(), 0);
  item->button()->setTitle("5.1 W");
  ASSERT_TRUE(processEventsUntil([&] { return newToolTips() >= 1; }));
  EXPECT_EQ(toolTip().title, QStringLiteral("5.1 W"));
  EXPECT_EQ(newToolTips(), 1);
}

// Hosts read every property again on a new icon (Plasma). A read of the tool tip after a new
// title brings the rows up to the shown reading by updating the closed menu, which opens nothing
// and takes no sample; the reads after it find the rows current and update nothing more.
TEST_F(StatusItemToolTipTest, AReadAfterANewTitleUpdatesTheRowsOnceAndOpensNothing) {
  remakeAppKit([](QtAppKitConfig& changed) {
    changed.commandLineOfForTesting = [](std::uint32_t) { return QStringLiteral("plasmashell"); };
  });
  makeItem();
  attachMenu();
  int updates = 0;
  int openings = 0;
  delegate.onNeedsUpdate = [&] {
    // The shown reading, as the application fills the rows of its closed menu.
    ++updates;
    PowerSample sample;
    sample.system = 11.0;
    model.setSample(sample);
  };
  delegate.onWillOpen = [&] { ++openings; };
  item->button()->setTitle("11.0 W");
  for (int read = 0; read < 5; ++read) {
    (void)testing::callAndWait(*host, [&] {
      QDBusMessage call = QDBusMessage::createMethodCall(
          service, QStringLiteral("/StatusNotifierItem"),
          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
      call.setArguments({kItemInterface});
      return call;
    }());
  }
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(openings, 0);
  EXPECT_EQ(toolTip().title, QStringLiteral("11.0 W"));
  EXPECT_TRUE(toolTip().description.contains(QStringLiteral("11.0 W")));
}

}  // namespace
}  // namespace corvane::qt::bustests

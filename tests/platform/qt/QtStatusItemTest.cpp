// The status item on the bus: its registration with the panel's watcher and its label.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusObjectPath>

#include "tests/platform/qt/StatusItemOnBusTest.h"

namespace corvane::qt::bustests {
namespace {

// The item registers under a bus name built from the process id, so with pid 4242 the name begins
// org.kde.StatusNotifierItem-4242-. It points hosts at its menu on /MenuBar.
TEST_F(StatusItemOnBusTest, RegistersWithTheWatcherAndAgainWhenOneAppears) {
  makeItem();
  EXPECT_TRUE(service.startsWith(
      QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid())));
  EXPECT_EQ(itemProperty(QStringLiteral("ItemIsMenu")).toBool(), false);
  EXPECT_EQ(itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
            QStringLiteral("/MenuBar"));
  EXPECT_EQ(itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));

  // The panel restarts: its watcher goes and comes back, and the item registers again.
  watcher->stop();
  ASSERT_TRUE(watcher->start());
  // The count reaches two: one registration when the item was made, and one when the restarted
  // watcher appears, under the same name.
  ASSERT_TRUE(processEventsUntil([&] { return watcher->registered.size() == 2; }));
  EXPECT_EQ(watcher->registered.last(), service);
}

TEST_F(StatusItemOnBusTest, ItemMadeBeforeAnyWatcherRegistersWhenOneStarts) {
  // The watcher is stopped before the item exists, and starting it brings exactly one
  // registration.
  watcher->stop();
  item = appKit->statusItem(appkit::kVariableStatusItemLength);
  ASSERT_TRUE(watcher->start());
  ASSERT_TRUE(processEventsUntil([&] { return watcher->registered.size() == 1; }));
}

TEST_F(StatusItemOnBusTest, TitleWriteAnnouncesTheLabelWithItsGuideAndTheToolTip) {
  makeItem();
  appkit::StatusBarButton* button = item->button();
  ASSERT_NE(button, nullptr);
  struct Case {
    std::string title;
    QString guide;
  };
  // The guide writes each digit and each figure space as 8 and keeps the rest. So 12.3 W gives
  // 88.8 W, one figure space before 5.0 W gives 88.8 W, and two give 888.8 W.
  const Case cases[] = {
      {"\u2007\u2007\u2013 W", QStringLiteral("88\u2013 W")},
      {"12.3 W", QStringLiteral("88.8 W")},
      {"\u20075.0 W", QStringLiteral("88.8 W")},
      {"\u2007\u20075.0 W", QStringLiteral("888.8 W")},
      {"123.4 W", QStringLiteral("888.8 W")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    itemSignals->clear();
    button->setTitle(c.title);
    // A title write sends exactly two signals: first the label, carrying the title and the guide,
    // then the tool tip, whose title is the same text.
    ASSERT_TRUE(awaitItemSignals(2));
    EXPECT_EQ(itemSignals->names(),
              (QStringList{QStringLiteral("XAyatanaNewLabel"), QStringLiteral("NewToolTip")}));
    const QString title = QString::fromStdString(c.title);
    EXPECT_EQ(itemSignals->messages.front().arguments(), (QVariantList{title, c.guide}));
    EXPECT_EQ(itemProperty(QStringLiteral("XAyatanaLabel")).toString(), title);
    EXPECT_EQ(itemProperty(QStringLiteral("XAyatanaLabelGuide")).toString(), c.guide);
    EXPECT_EQ(qdbus_cast<ToolTip>(itemProperty(QStringLiteral("ToolTip"))).title, title);
    EXPECT_EQ(button->title(), c.title);
  }
}

TEST_F(StatusItemOnBusTest, WritesThatShowNothingNewSendNothing) {
  makeItem();
  appkit::StatusBarButton* button = item->button();
  // Font and image position writes change the button but announce nothing, so after the title
  // write the first signal seen is the label's.
  itemSignals->clear();
  button->setFont(appKit->monospacedDigitSystemFont(13, appkit::FontWeight::regular));
  button->setImagePosition(appkit::ImagePosition::imageLeading);
  EXPECT_EQ(button->imagePosition(), appkit::ImagePosition::imageLeading);
  EXPECT_TRUE(button->font().has_value());
  // Signals keep their order: the label's comes first only if nothing went before it.
  button->setTitle("1.0 W");
  ASSERT_TRUE(awaitItemSignals(1));
  EXPECT_EQ(itemSignals->names().front(), QStringLiteral("XAyatanaNewLabel"));
}

}  // namespace
}  // namespace corvane::qt::bustests

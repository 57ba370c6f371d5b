// The application's panel with what it keeps beside the reading, driven through the refresh cycle
// on the emulated MacBook and a virtual clock: the panel's own rows come first and unchanged, then
// the time left, the charge limit and the last hour.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/AppDelegate.h"
#include "tests/src/AppDelegateFixture.h"

namespace corvane::testing {
namespace {

// 3000 mAh of 5000 at 12 V: 36 Wh of 60.
void setStoredCharge(Shell& shell, std::optional<std::int64_t> chargeLimit) {
  auto& battery = shell.mac.battery();
  battery.set("AppleRawCurrentCapacity", integer(3000));
  battery.set("AppleRawMaxCapacity", integer(5000));
  if (chargeLimit) {
    battery.set("ChargeLimit", integer(*chargeLimit));
  } else {
    battery.remove("ChargeLimit");
  }
}

std::vector<PanelItem> panelContent(Shell& shell) {
  return shell.hostingViews.rootViews.at(0)->content();
}

// The row labelled `label`, if the panel shows one.
std::optional<PanelRow> rowLabelled(Shell& shell, const std::string& label) {
  for (const PanelItem& item : panelContent(shell)) {
    if (const auto* row = std::get_if<PanelRow>(&item); row != nullptr && row->label == label) {
      return *row;
    }
  }
  return std::nullopt;
}

TEST(PanelAdditions, ThePanelsOwnRowsComeFirstAndUnchanged) {
  Shell shell;
  shell.set(charging(24));
  setStoredCharge(shell, std::nullopt);
  AppDelegate& delegate = shell.launch();
  shell.appKit.openMenu();
  (void)shell.refreshTimesUntil(5);

  const std::vector<PanelItem> own =
      PowerPanel(delegate.model(), shell.platform.words.computer).content();
  const std::vector<PanelItem> shown = panelContent(shell);
  ASSERT_GT(shown.size(), own.size());
  EXPECT_EQ(std::vector<PanelItem>(shown.begin(), shown.begin() + std::ssize(own)), own);
  // Set apart by a divider, the graph last.
  EXPECT_TRUE(std::holds_alternative<PanelDivider>(shown[own.size()]));
  EXPECT_TRUE(std::holds_alternative<swiftui::PanelGraph>(shown.back()));
}

// A scripted discharge and charge, a sample a second: the time shows once the average has
// settled, and starts settling again at the plug change.
TEST(PanelAdditions, TimeLeftSettlesAndStartsAgainAfterAPlugChange) {
  Shell shell;
  shell.set(onBattery(12));
  setStoredCharge(shell, 80);
  shell.launch();
  shell.appKit.openMenu();

  (void)shell.refreshTimesUntil(58);
  EXPECT_FALSE(rowLabelled(shell, "Time to Empty"));
  (void)shell.refreshTimesUntil(62);
  ASSERT_TRUE(rowLabelled(shell, "Time to Empty"));
  EXPECT_EQ(rowLabelled(shell, "Time to Empty")->value, "3 hr, 0 min");

  // Plugged in: 24 W into a battery that stops at 80 %, 48 Wh: half an hour, once settled.
  shell.set(charging(24));
  setStoredCharge(shell, 80);
  (void)shell.refreshTimesUntil(70);
  EXPECT_FALSE(rowLabelled(shell, "Time to Empty"));
  EXPECT_FALSE(rowLabelled(shell, "Time to Full"));
  (void)shell.refreshTimesUntil(130);
  ASSERT_TRUE(rowLabelled(shell, "Time to Full"));
  EXPECT_EQ(rowLabelled(shell, "Time to Full")->value, "30 min");
}

TEST(PanelAdditions, OnHoldTheChargeLimitSaysWhyAndTheStatusLineStays) {
  Shell shell;
  shell.set(onHold());
  setStoredCharge(shell, 80);
  shell.launch();
  shell.appKit.openMenu();
  (void)shell.refreshTimesUntil(3);
  EXPECT_TRUE(rowLabelled(shell, "Charging On Hold"));
  EXPECT_TRUE(rowLabelled(shell, "Held at 80 % by the charge limit"));

  // Without a limit, nothing is said of one.
  setStoredCharge(shell, std::nullopt);
  (void)shell.refreshTimesUntil(6);
  EXPECT_TRUE(rowLabelled(shell, "Charging On Hold"));
  EXPECT_FALSE(rowLabelled(shell, "Held at 80 % by the charge limit"));

  // Charging again: the limit is no reason for anything.
  shell.set(charging(24));
  setStoredCharge(shell, 80);
  (void)shell.refreshTimesUntil(9);
  EXPECT_FALSE(rowLabelled(shell, "Held at 80 % by the charge limit"));
}

}  // namespace
}  // namespace corvane::testing

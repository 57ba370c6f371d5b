// Notifications about a battery that drains on external power: what they say, worked out from
// the readings, and when the application posts them: once per entry into the displayed assisted
// state, never while it lasts, and not again before it has been left for a minute.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/PowerNotifications.h"
#include "tests/src/AppDelegateFixture.h"

namespace corvane {
namespace {

using foundation::Locale;
using testing::assisted;
using testing::charging;
using testing::onBattery;
using testing::Shell;
using testing::Situation;
using usernotifications::NotificationId;

const Locale kEnglish{"en_US.UTF-8"};
const Locale kGerman{"de_DE.UTF-8"};
const Locale kEgyptianArabic{"ar_EG.UTF-8"};

const std::string kCannotKeepUp = "Power adapter can\u2019t keep up";
const std::string kDrains = "On external power, but the battery drains";

PowerSample onExternalPower(std::optional<double> system, double battery,
                            std::optional<std::int64_t> ratedWatts) {
  PowerSample sample;
  sample.system = system;
  sample.adapter = system ? std::optional<double>(*system + battery) : std::nullopt;
  sample.battery = battery;
  sample.batteryLevel = 64;
  sample.isExternalPowerConnected = true;
  if (ratedWatts) {
    sample.adapterRating = AdapterRating{*ratedWatts, 20.0};
  }
  return sample;
}

TEST(DrainNotification, SaysWhyWithTheNumbers) {
  struct Case {
    const char* name;
    PowerSample sample;
    DrainCause cause;
    std::string title;
    std::string body;
  };
  const Case cases[] = {
      {"the computer draws more than the rating", onExternalPower(62.0, -17.0, 45),
       DrainCause::adapterCannotKeepUp, kCannotKeepUp, "rated 45 W; the computer draws 62 W"},
      // The recorded M2 Max: a 100 W charger attached, nothing coming in, 5.8443 W drawn from the
      // battery. The adapter is not what falls short.
      {"recorded adapter attached but not delivering",
       [] {
         PowerSample sample = onExternalPower(5.8443, -5.8443, 100);
         sample.adapter = 0.0;
         return sample;
       }(),
       DrainCause::drainingOnExternalPower, kDrains,
       "the battery supplies 6 W; the computer draws 6 W"},
      {"no rating known", onExternalPower(42.0, -12.0, std::nullopt),
       DrainCause::drainingOnExternalPower, kDrains,
       "the battery supplies 12 W; the computer draws 42 W"},
      {"no draw known", onExternalPower(std::nullopt, -3.4, 45),
       DrainCause::drainingOnExternalPower, kDrains, "the battery supplies 3 W"},
      // Compared as written: "rated 45 W; the computer draws 45 W" would contradict itself.
      {"a draw that rounds to the rating", onExternalPower(45.4, -2.0, 45),
       DrainCause::drainingOnExternalPower, kDrains,
       "the battery supplies 2 W; the computer draws 45 W"},
      {"a draw that rounds above the rating", onExternalPower(45.6, -2.0, 45),
       DrainCause::adapterCannotKeepUp, kCannotKeepUp, "rated 45 W; the computer draws 46 W"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(drainCause(testCase.sample), testCase.cause);
    const usernotifications::Notification notification =
        drainNotification(testCase.sample, kEnglish, kEnglish);
    EXPECT_EQ(notification.title, testCase.title);
    EXPECT_EQ(notification.body, testCase.body);
  }
}

TEST(DrainNotification, NumbersInTheirLocaleTextsInTheirLanguage) {
  const PowerSample sample = onExternalPower(62.0, -17.0, 45);

  const auto arabicDigits = drainNotification(sample, kEgyptianArabic, kEnglish);
  EXPECT_EQ(arabicDigits.body, "rated \u0664\u0665 W; the computer draws \u0666\u0662 W");

  const auto german = drainNotification(sample, kGerman, kGerman);
  EXPECT_EQ(german.title, "Netzteil kommt nicht nach");
  EXPECT_NE(german.body.find("45"), std::string::npos);
  EXPECT_NE(german.body.find("62"), std::string::npos);
  EXPECT_EQ(german.body.find("rated"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// When the application posts.
// ---------------------------------------------------------------------------------------------

// The emulated machine's assisted situation with a 30 W adapter: 12 W from the battery, 30 W
// from the adapter, 42 W drawn.
Situation assistedBeyondRating(double batteryWatts = -12) {
  return assisted(batteryWatts);
}

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.mac.battery().set("AdapterDetails", iokit::PropertyValue{iokit::PropertyDictionary{
                                                  {"Watts", testing::integer(30)},
                                                  {"AdapterVoltage", testing::integer(15000)}}});
    shell.set(charging());
    shell.launch();
    shell.stopPolling();
  }

  // One committed refresh in `situation` at `seconds` after the start.
  void refreshAt(double seconds, const Situation& situation) {
    shell.at(seconds);
    shell.set(situation);
    shell.sampleNow();
  }

  std::vector<testing::FakeUserNotifications::Post>& posts() {
    return shell.userNotifications.posts;
  }

  Shell shell;
};

TEST_F(Notifications, OnceAtTheSecondAssistedSampleAndNeverWhileItLasts) {
  refreshAt(1, assistedBeyondRating());
  EXPECT_TRUE(posts().empty()) << "the first assisted sample is not displayed yet";
  refreshAt(2, assistedBeyondRating());
  ASSERT_EQ(posts().size(), 1U);
  EXPECT_EQ(posts()[0].notification.title, kCannotKeepUp);
  EXPECT_EQ(posts()[0].notification.body, "rated 30 W; the computer draws 42 W");
  EXPECT_EQ(posts()[0].replacing, std::nullopt);
  shell.userNotifications.answer();

  // Ten minutes in the state, the load changing every second.
  for (int second = 3; second < 600; ++second) {
    refreshAt(second, assistedBeyondRating(-10.0 - second % 7));
  }
  EXPECT_EQ(posts().size(), 1U);
}

TEST_F(Notifications, AgainOnlyOnceTheStateHasBeenLeftForAMinute) {
  struct Case {
    const char* name;
    // From the first refresh outside the state to the refresh that displays it again.
    double leftFor;
    bool isNotified;
  };
  const Case cases[] = {
      {"back at once", 1, false},           {"half a minute", 30, false},
      {"just under a minute", 59.5, false}, {"a minute", 60, true},
      {"ten minutes", 600, true},
  };
  double now = 0;
  refreshAt(now += 1, assistedBeyondRating());
  refreshAt(now += 1, assistedBeyondRating());
  ASSERT_EQ(posts().size(), 1U);
  shell.userNotifications.answer();
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const std::size_t before = posts().size();
    refreshAt(now += 1, charging());
    const double left = now;
    refreshAt(left + testCase.leftFor - 0.5, assistedBeyondRating());
    refreshAt(now = left + testCase.leftFor, assistedBeyondRating());
    ASSERT_EQ(posts().size(), before + (testCase.isNotified ? 1 : 0));
    if (testCase.isNotified) {
      // The service's id of the first: the new one takes its place rather than stacking.
      EXPECT_EQ(posts().back().replacing, std::optional<NotificationId>(1));
    }
    shell.userNotifications.answer();
    refreshAt(now += 1, assistedBeyondRating());
  }
}

TEST_F(Notifications, ASwitchingAdapterNotifiesOnceWhileItNeverRestsAMinute) {
  double now = 0;
  for (int round = 0; round < 40; ++round) {
    refreshAt(now += 1, assistedBeyondRating());
    refreshAt(now += 1, assistedBeyondRating());
    refreshAt(now += 30, charging());
  }
  EXPECT_EQ(posts().size(), 1U);
}

TEST_F(Notifications, NoOtherStateNotifies) {
  // A day without the assisted state on display: on battery, charging, full, on hold, and a
  // single assisted sample, which the debounce never shows.
  double now = 0;
  for (const Situation& situation :
       {onBattery(12), onBattery(80), charging(), testing::charged(), testing::onHold(),
        assistedBeyondRating(), charging(), onBattery(5)}) {
    refreshAt(now += 5, situation);
  }
  for (int minute = 0; minute < 60; ++minute) {
    refreshAt(now += 30, charging());
    refreshAt(now += 1, assistedBeyondRating());
    refreshAt(now += 29, testing::onHold());
  }
  EXPECT_TRUE(posts().empty());
}

TEST_F(Notifications, WithoutAServiceNothingIsReplacedLater) {
  shell.userNotifications.isRunning = false;
  refreshAt(1, assistedBeyondRating());
  refreshAt(2, assistedBeyondRating());
  ASSERT_EQ(posts().size(), 1U);
  shell.userNotifications.answer();

  // The service starts; the next entry shows a notification of its own.
  shell.userNotifications.isRunning = true;
  refreshAt(3, charging());
  refreshAt(100, assistedBeyondRating());
  refreshAt(101, assistedBeyondRating());
  ASSERT_EQ(posts().size(), 2U);
  EXPECT_EQ(posts()[1].replacing, std::nullopt);
}

TEST_F(Notifications, ABatteryDrainingBelowTheRatingSaysSo) {
  // 8 W drawn by the computer, which a 30 W adapter could give, yet 5 W come from the battery.
  const Situation draining{true, -5.0, 3.0, 50, false, false};
  refreshAt(1, draining);
  refreshAt(2, draining);
  ASSERT_EQ(posts().size(), 1U);
  EXPECT_EQ(posts()[0].notification.title, kDrains);
  EXPECT_EQ(posts()[0].notification.body, "the battery supplies 5 W; the computer draws 8 W");
}

}  // namespace
}  // namespace corvane

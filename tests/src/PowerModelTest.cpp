/*
 * Tests how PowerModel stores a PowerSample and a PowerState as two separately observed
 * properties, and which ObservationTracker evaluations a write reaches. Each test registers an
 * evaluation closure, which runs at once and reads the model, together with a callback that counts
 * or re-runs it; a later write fires the callback only if the evaluation read the written
 * property. Sample writes always notify, even when the sample is equal. State writes notify only
 * when the state differs, and the slow flag of charging counts as a difference. A silent equal
 * write leaves the registration armed for the next real change.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/Observation.h"
#include "src/PowerPanel.h"

namespace corvane {
namespace {

using observation::ObservationTracker;

// Every reading is present and differs from the default sample, so storing it is a real change.
// The values are consistent: the 30 W adapter supplies the 12.3 W system draw plus the 17.7 W
// going into the battery. A later test expects to read back the 12.3.
PowerSample chargingSample() {
  PowerSample sample;
  sample.system = 12.3;
  sample.adapter = 30.0;
  sample.battery = 17.7;
  sample.batteryLevel = 85;
  sample.isExternalPowerConnected = true;
  sample.isCharging = true;
  sample.adapterRating = AdapterRating{.watts = 96, .volts = 20.0};
  return sample;
}

TEST(PowerModel, StartsWithAnAllAbsentSampleAndNoBattery) {
  const PowerModel model;
  const PowerSample sample = model.sample();
  EXPECT_FALSE(sample.system.has_value());
  EXPECT_FALSE(sample.adapter.has_value());
  EXPECT_FALSE(sample.battery.has_value());
  EXPECT_FALSE(sample.batteryLevel.has_value());
  EXPECT_FALSE(sample.adapterRating.has_value());
  EXPECT_FALSE(sample.isExternalPowerConnected);
  EXPECT_FALSE(sample.isCharging);
  EXPECT_FALSE(sample.isFullyCharged);
  EXPECT_FALSE(sample.isSlowCharging);
  // The model's state starts as noBattery without any setState, matching the all-absent sample
  // above.
  EXPECT_EQ(model.state(), PowerState::noBattery());
}

// Each case writes once into a model holding `before`, watched by an evaluation that read both
// properties, as the panel's does.
struct WriteCase {
  const char* name;
  PowerState before;
  // The single mutation the case performs on a model already holding `before`.
  std::function<void(PowerModel&)> write;
  // True when exactly one notification is expected; otherwise none may arrive.
  bool isNotified;
};

TEST(PowerModel, NotifiesEverySampleWriteAndOnlyStateChanges) {
  // The first case writes back the stored sample unchanged and still expects a notification,
  // because sample writes are not compared. State writes are compared, including the slow flag:
  // charging(false) and charging(true) count as different states.
  const WriteCase cases[] = {
      {"sample equal to the stored one", PowerState::noBattery(),
       [](PowerModel& model) { model.setSample(model.sample()); }, true},
      {"sample with new readings", PowerState::noBattery(),
       [](PowerModel& model) { model.setSample(chargingSample()); }, true},
      {"noBattery over noBattery", PowerState::noBattery(),
       [](PowerModel& model) { model.setState(PowerState::noBattery()); }, false},
      {"charging over charging", PowerState::charging(false),
       [](PowerModel& model) { model.setState(PowerState::charging(false)); }, false},
      {"slow charging over charging", PowerState::charging(false),
       [](PowerModel& model) { model.setState(PowerState::charging(true)); }, true},
      {"charging over slow charging", PowerState::charging(true),
       [](PowerModel& model) { model.setState(PowerState::charging(false)); }, true},
      {"battery over battery", PowerState::battery(),
       [](PowerModel& model) { model.setState(PowerState::battery()); }, false},
      {"assisted over battery", PowerState::battery(),
       [](PowerModel& model) { model.setState(PowerState::assisted()); }, true},
      {"onHold over charged", PowerState::charged(),
       [](PowerModel& model) { model.setState(PowerState::onHold()); }, true},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    PowerModel model;
    // The starting state is stored before tracking begins, so this setup write is never counted.
    model.setState(c.before);
    // The evaluation reads both properties, so whichever property the case writes, only the
    // equality rule decides whether the callback fires.
    ObservationTracker tracker;
    int notifications = 0;
    tracker.track(
        [&] {
          (void)model.sample();
          (void)model.state();
        },
        [&] { ++notifications; });

    c.write(model);

    // At most one notification is expected for a single write.
    EXPECT_EQ(notifications, c.isNotified ? 1 : 0);
  }
}

TEST(PowerModel, NotifiesOnlyEvaluationsThatReadTheWrittenProperty) {
  PowerModel model;
  ObservationTracker sampleReader;
  ObservationTracker stateReader;
  int sampleNotifications = 0;
  int stateNotifications = 0;
  // The two trackers each read one property, so the test can tell which reader a write reaches.
  sampleReader.track([&] { return model.sample(); }, [&] { ++sampleNotifications; });
  stateReader.track([&] { return model.state(); }, [&] { ++stateNotifications; });

  model.setSample(chargingSample());
  EXPECT_EQ(sampleNotifications, 1);
  EXPECT_EQ(stateNotifications, 0);

  // The sample reader is registered again after its notification. The following state write then
  // shows that a reader of the sample alone stays silent, not merely that an already-fired
  // registration does.
  sampleReader.track([&] { return model.sample(); }, [&] { ++sampleNotifications; });
  model.setState(PowerState::charging(false));
  EXPECT_EQ(sampleNotifications, 1);
  EXPECT_EQ(stateNotifications, 1);
}

TEST(PowerModel, TheNotifiedEvaluationReadsTheWrittenValues) {
  PowerModel model;
  ObservationTracker tracker;
  std::optional<double> seenSystem;
  std::optional<PowerState> seenState;
  // The evaluation passes itself as its own change callback, so every notification re-runs it,
  // records the current values and registers again. It is a std::function declared before its body
  // so the lambda can refer to itself by reference.
  std::function<void()> evaluate = [&] {
    tracker.track(
        [&] {
          seenSystem = model.sample().system;
          seenState = model.state();
        },
        evaluate);
  };
  evaluate();

  model.setSample(chargingSample());
  EXPECT_EQ(seenSystem, 12.3);
  // A sample write does not derive a new state: the state read back is still the initial
  // noBattery.
  EXPECT_EQ(seenState, PowerState::noBattery());

  model.setState(PowerState::charging(false));
  EXPECT_EQ(seenState, PowerState::charging(false));
}

TEST(PowerModel, AnEqualStateStoredSilentlyLeavesTheEvaluationWaiting) {
  PowerModel model;
  model.setState(PowerState::battery());
  ObservationTracker tracker;
  int notifications = 0;
  tracker.track([&] { return model.state(); }, [&] { ++notifications; });

  model.setState(PowerState::battery());
  EXPECT_EQ(notifications, 0);
  // The tracker is still armed after the equal write, so the assisted state stored next reaches it
  // and counts exactly once.
  EXPECT_TRUE(tracker.isTracking());

  model.setState(PowerState::assisted());
  EXPECT_EQ(notifications, 1);
}

}  // namespace
}  // namespace corvane

#pragma once

// One application on fakes, for the tests of the application delegate: the emulated MacBook as
// its machine, a virtual clock and run loop, recording doubles of everything the user sees, and
// the power situations the tests put the machine in.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/EmulatedMacBook.h"
#include "src/AppDelegate.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/RecordingIOKit.h"
#include "tests/support/VirtualRunLoop.h"

namespace corvane::testing {

inline constexpr double kStart = 1024.0;
inline constexpr double kVolts = 12.0;

inline const std::string kFigureSpace = "\u2007";

inline iokit::PropertyValue flag(bool value) {
  return iokit::PropertyValue{value};
}
inline iokit::PropertyValue integer(std::int64_t value) {
  return iokit::PropertyValue{value};
}

// The emulated machine in one of the power situations, with the battery current that gives
// `batteryWatts` (positive into the battery) at 12 V.
struct Situation {
  bool isExternal = true;
  double batteryWatts = 0;
  std::optional<double> adapterWatts = 30.0;
  std::int64_t level = 50;
  bool isCharging = false;
  bool isFull = false;
};

inline Situation charging(double watts = 24) {
  return {true, watts, 60.0, 50, true, false};
}
inline Situation assisted(double watts = -12) {
  return {true, watts, 30.0, 50, false, false};
}
inline Situation charged() {
  return {true, 0, 8.0, 100, false, true};
}
inline Situation onHold() {
  return {true, 0, 8.0, 80, false, false};
}
inline Situation onBattery(double draw, std::int64_t level = 50) {
  return {false, -draw, std::nullopt, level, false, false};
}

// The machine and the time the fakes are handed, so that they exist before the fakes do.
struct ShellMachine {
  explicit ShellMachine(sim::MacBookHardware hardware)
      : mac(hardware), recordingIOKit(mac.iokit()), hasBattery(hardware.hasBattery) {}

  sim::EmulatedMacBook mac;
  RecordingIOKit recordingIOKit;
  VirtualRunLoop runLoop{kStart};
  bool hasBattery;
};

class Shell : public ShellMachine, public FakePlatform {
 public:
  explicit Shell(sim::MacBookHardware hardware = {}, bool hasButton = true)
      : ShellMachine(hardware),
        FakePlatform(runLoop, runLoop, recordingIOKit, sim::EmulatedMacBook::words()) {
    appKit.hasButton = hasButton;
    fileManager.existing.insert("/Applications");
    fileManager.existing.insert("/Applications/Corvane.app");
  }

  void set(const Situation& situation) {
    auto& battery = mac.battery();
    battery.set("ExternalConnected", flag(situation.isExternal));
    battery.set("IsCharging", flag(situation.isCharging));
    battery.set("FullyCharged", flag(situation.isFull));
    battery.set("CurrentCapacity", integer(situation.level));
    mac.setReading(sim::EmulatedMacBook::kBatteryVoltageKey, kVolts * 1000);
    mac.setReading(sim::EmulatedMacBook::kBatteryCurrentKey,
                   std::round(situation.batteryWatts / kVolts * 1000));
    mac.setReading(sim::EmulatedMacBook::kAdapterPowerKey, situation.adapterWatts);
    // The registry's own battery readings agree, for machines whose SMC can't be read.
    battery.set("Voltage", integer(static_cast<std::int64_t>(kVolts * 1000)));
    battery.set(
        "InstantAmperage",
        integer(static_cast<std::int64_t>(std::round(situation.batteryWatts / kVolts * 1000))));
  }

  // Battery readings that give exactly `draw` watts on battery: 10 V and whole milliamperes.
  void setExactDraw(double draw) {
    mac.battery().set("ExternalConnected", flag(false));
    mac.battery().set("CurrentCapacity", integer(50));
    mac.setReading(sim::EmulatedMacBook::kBatteryVoltageKey, 10'000);
    mac.setReading(sim::EmulatedMacBook::kBatteryCurrentKey, -std::round(draw * 100));
  }

  AppDelegate& make() {
    delegate = std::make_shared<AppDelegate>(platform);
    return *delegate;
  }

  AppDelegate& launch() {
    if (!delegate) {
      make();
    }
    delegate->applicationDidFinishLaunching();
    return *delegate;
  }

  // Ends the poll chain, so that a test can take samples at the times it chooses.
  void stopPolling() {
    for (const auto& added : runLoop.added) {
      added.timer->invalidate();
    }
  }

  void at(double secondsAfterStart) { runLoop.advanceTo(kStart + secondsAfterStart); }

  // A poll at `secondsAfterStart`, as the poll timer makes it, with the chain stopped before and
  // after: a sample only when the SMC frame changed or a second has passed since the last.
  void pollAt(double secondsAfterStart) {
    stopPolling();
    at(secondsAfterStart);
    foundation::TimerTarget& target = *delegate;
    target.timerFired(*runLoop.added.back().timer);
    stopPolling();
  }

  // A sample now, through the input that always takes one: the menu opens, as a panel that draws
  // the exported menu itself opens it (so that the panel's view is not sized), and closes again.
  // The menu must be closed.
  void sampleNow() {
    appKit.openMenu(false);
    appKit.closeMenu();
  }

  // Every sample reads the battery's charge once; without a battery, the SMC's system power.
  [[nodiscard]] std::size_t samplesTaken() const {
    if (!hasBattery) {
      const std::vector<std::string> reads = recordingIOKit.smcReads();
      return static_cast<std::size_t>(std::count(reads.begin(), reads.end(), "PSTR"));
    }
    const auto& fetches = recordingIOKit.propertyFetches;
    return static_cast<std::size_t>(std::count(fetches.begin(), fetches.end(), "CurrentCapacity"));
  }

  // The times (seconds after start) of every sample while time runs on to `end`.
  std::vector<double> refreshTimesUntil(double end) {
    std::vector<double> times;
    std::size_t counted = samplesTaken();
    while (const auto next = runLoop.nextFireTime()) {
      if (*next > kStart + end) {
        break;
      }
      runLoop.advanceTo(*next);
      if (samplesTaken() != counted) {
        counted = samplesTaken();
        times.push_back(runLoop.now().secondsSinceBoot() - kStart);
      }
    }
    return times;
  }

  FakeButton& button() { return appKit.lastStatusItem->fakeButton; }
  std::vector<ButtonWrite>& writes() { return button().writes; }
  std::vector<std::shared_ptr<appkit::MenuItem>> menuItems() {
    return appKit.lastStatusItem->menu()->items();
  }
  FakeView& panelView() { return *hostingViews.made.at(0); }

  std::shared_ptr<AppDelegate> delegate;
};

}  // namespace corvane::testing

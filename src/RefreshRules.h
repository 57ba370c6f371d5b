#pragma once

// The rules of the refresh cycle, apart from whoever runs it (the panel's delegate, the meter
// without a panel): which poll of the SMC frame calls for a sample, which sample is shown and
// which is held back after a plug change, when the assisted state shows, and how long the title
// keeps room for a third integer digit. Pure: plain values in (times, frames, samples), plain
// values out; no platform, no timers, no allocation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Foundation.h"
#include "src/PowerSample.h"

namespace corvane {

class PowerMeter;

// The values of the two SMC keys that tell new data apart ("PDTR", then "B0AC"), as a list that
// is empty before the first poll; an element is absent when its read failed. Fixed storage, so
// that a poll allocates nothing.
class SMCFrame {
 public:
  // The empty list.
  SMCFrame() = default;
  SMCFrame(std::optional<double> adapterPower, std::optional<double> batteryCurrent)
      : values{adapterPower, batteryCurrent}, count(2) {}

  [[nodiscard]] std::size_t size() const { return count; }
  [[nodiscard]] const std::optional<double>& operator[](std::size_t index) const {
    return values[index];
  }

 private:
  std::array<std::optional<double>, 2> values{};
  std::size_t count = 0;
};

// Same length and, position by position, both absent or both present and equal as numbers: NaN
// differs even from itself, +0 equals -0.
[[nodiscard]] bool framesEqual(const SMCFrame& a, const SMCFrame& b);

// The frame a poll reads from the meter's SMC, adapter first; both absent without an SMC.
[[nodiscard]] SMCFrame readFrame(PowerMeter& meter);

class RefreshRules {
 public:
  // Between a refresh and the next poll.
  static constexpr foundation::TimeInterval kPauseAfterRefresh = 0.9;
  // Between polls that found nothing new.
  static constexpr foundation::TimeInterval kPollInterval = 0.05;
  static constexpr foundation::TimeInterval kPollTolerance = 0.01;
  // A refresh at least this often, whatever the SMC frame does.
  static constexpr foundation::TimeInterval kLongestRefreshInterval = 1.0;
  // How long a sample after a plug change is held back while the SMC frame stays the same.
  static constexpr foundation::TimeInterval kPlugChangeHold = 2.0;
  // The smallest draw that shows with three integer digits at one decimal, and how long the
  // title keeps room for them after it.
  static constexpr double kWideTitleWatts = 99.95;
  static constexpr foundation::TimeInterval kWideTitleWindow = 60.0;

  // A poll at `now` read `frame`. True when it calls for a sample: the frame differs from the
  // one of the last poll that called for one, or no sample was taken in the last second; the
  // frame is then the one later polls are compared with. False leaves every rule as it was.
  [[nodiscard]] bool pollCallsForSample(foundation::Date now, const SMCFrame& frame);

  // A sample taken at `now`, whatever asked for it (a poll, the launch, an opening of the menu).
  // True when it is committed: it becomes the shown sample and moves the displayed state and the
  // wide title. False when it is held back: its plugged-in state differs from the shown sample's
  // while the frame the hold started with is unchanged, for less than kPlugChangeHold since the
  // hold started; a held sample moves nothing but the time of the last sample.
  [[nodiscard]] bool commitSample(foundation::Date now, const PowerSample& sample);

  // The last committed sample; empty before the first.
  [[nodiscard]] const std::optional<PowerSample>& shownSample() const { return shown; }
  // The state the status item and the panel show: the committed sample's, except that the
  // assisted state shows only from its second committed sample in a row (the first keeps the
  // state before it). No battery before the first commit.
  [[nodiscard]] PowerState displayedState() const { return displayed; }
  // Whether the title keeps room for three integer digits at `now`: until kWideTitleWindow after
  // the last committed sample that drew kWideTitleWatts or more.
  [[nodiscard]] bool isTitleWide(foundation::Date now) const { return now < wideUntil; }
  // Whether a sample is being held back after a plug change.
  [[nodiscard]] bool isHolding() const { return heldFrame.has_value(); }
  // When the last sample was taken, committed or held; the distant past before the first.
  [[nodiscard]] foundation::Date lastSampleTime() const { return lastSample; }

 private:
  // The frame of the last poll that called for a sample.
  SMCFrame lastFrame;
  foundation::Date lastSample = foundation::Date::distantPast();
  std::optional<PowerSample> shown;
  // The frame the hold started with, while one lasts.
  std::optional<SMCFrame> heldFrame;
  foundation::Date heldSince = foundation::Date::distantPast();
  std::int64_t assistedSamples = 0;
  PowerState displayed = PowerState::noBattery();
  foundation::Date wideUntil = foundation::Date::distantPast();
};

}  // namespace corvane

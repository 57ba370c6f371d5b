/*
 * Decides, from plain times and SMC frames, when a poll asks for a new sample and whether that
 * sample is committed or held back. pollCallsForSample stores the frame each time it answers yes.
 * commitSample compares the hold's starting frame with that stored frame, so a held sample can
 * only be released by a later poll that said yes. commitSample also keeps the count of assisted
 * samples in a row and the wide-title deadline.
 */
#include "src/RefreshRules.h"

#include "src/PowerMeter.h"
#include "src/SMC.h"

namespace corvane {

namespace {

// Two absent readings are equal, while one absent and one present never are.
bool readingsEqual(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) {
    return false;
  }
  // Plain floating-point equality: NaN differs from itself, +0 equals -0.
  return !a.has_value() || *a == *b;
}

}  // namespace

bool framesEqual(const SMCFrame& a, const SMCFrame& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t index = 0; index < a.size(); ++index) {
    if (!readingsEqual(a[index], b[index])) {
      return false;
    }
  }
  return true;
}

SMCFrame readFrame(PowerMeter& meter) {
  if (!meter.smc) {
    return {std::nullopt, std::nullopt};
  }
  // In this order: the adapter's reading first.
  const std::optional<double> adapter = meter.smc->read("PDTR");
  const std::optional<double> batteryCurrent = meter.smc->read("B0AC");
  return {adapter, batteryCurrent};
}

bool RefreshRules::pollCallsForSample(foundation::Date now, const SMCFrame& frame) {
  // An unchanged frame suppresses a sample only while less than a second has passed since the last
  // sample, committed or held. For example, with the last sample at 10.0, the same frame at 10.95
  // gives false and at 11.0 gives true.
  if (framesEqual(frame, lastFrame) &&
      now.timeIntervalSince(lastSample) < kLongestRefreshInterval) {
    return false;
  }
  // The frame moves only on true, so later polls are compared with the frame that last led to a
  // sample, not with the previous poll's frame.
  lastFrame = frame;
  return true;
}

bool RefreshRules::commitSample(foundation::Date now, const PowerSample& sample) {
  lastSample = now;

  if (shown && shown->isExternalPowerConnected != sample.isExternalPowerConnected) {
    // The first held sample fixes the frame and the start time, and later held samples keep them,
    // so the two-second hold runs from the first one.
    if (!heldFrame) {
      heldFrame = lastFrame;
      heldSince = now;
    }
    // A new frame is new data about the plug too: the hold ends with it.
    if (framesEqual(*heldFrame, lastFrame) && now.timeIntervalSince(heldSince) < kPlugChangeHold) {
      return false;
    }
  }

  // Reached on a commit, including when the plug state matches the shown sample again, which drops
  // any hold in progress.
  heldFrame.reset();
  shown = sample;

  const PowerState state = sample.state();
  if (state == PowerState::assisted()) {
    ++assistedSamples;
    // The first assisted sample leaves the display as it was. For example, samples battery,
    // assisted, assisted display battery, battery, assisted.
    if (assistedSamples >= 2) {
      displayed = state;
    }
  } else {
    assistedSamples = 0;
    displayed = state;
  }

  // An absent draw never widens the title, and each wide sample pushes the deadline to now plus 60
  // s.
  if (sample.system && *sample.system >= kWideTitleWatts) {
    wideUntil = now.addingTimeInterval(kWideTitleWindow);
  }
  return true;
}

}  // namespace corvane

#pragma once

// What an update check found, and how it is shown: the terms between the feed updater, which
// checks, and the window that tells the user.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/qt/housekeeping/ReleaseFeed.h"

namespace corvane::qt {

struct CheckResult {
  // updatedBySystem: a package's copy, which the system's own updates replace; noFeed: a copy
  // whose bundle names no release feed, updated only by getting a newer copy.
  enum class Outcome : std::uint8_t { updateAvailable, upToDate, failed, updatedBySystem, noFeed };
  Outcome outcome = Outcome::failed;
  // The newest release, when it is newer than the running version.
  std::optional<Release> release;
  // Why the check failed, for the user, in one sentence; empty otherwise.
  std::string failureReason;
  // updatedBySystem: Corvane's page in the desktop's software centre, where one that opens such
  // pages is installed.
  std::optional<std::string> softwareCenterPage;
};

// How a result comes up: `standard` in front, with the focus, as for a check the user asked for;
// `gentle` without taking the focus from what the user is doing.
enum class Reminder : std::uint8_t { standard, gentle };

// Shows a check's result to the user: the application's name, the running version, the result.
using ResultPresenter = std::function<void(const CheckResult& result, Reminder reminder)>;

}  // namespace corvane::qt

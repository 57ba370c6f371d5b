#pragma once

// The update framework's stand-in: it reads a feed of releases and tells the user about a newer
// one. It never downloads, installs or runs anything. Main thread, with a Qt application object.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Foundation.h"
#include "platform/Updater.h"
#include "platform/qt/housekeeping/ReleaseFeed.h"

namespace corvane::qt {

struct CheckResult {
  enum class Outcome : std::uint8_t { updateAvailable, upToDate, failed };
  Outcome outcome = Outcome::failed;
  // The newest release, when it is newer than the running version.
  std::optional<Release> release;
  // Why the check failed, for the user; empty otherwise.
  std::string failureReason;
};

// What a feed of text `feedText` means for `currentVersion`: its newest release whose version
// parses is offered when it is newer than `currentVersion`; a release whose version does not
// parse is never offered, and neither is anything when `currentVersion` does not parse.
[[nodiscard]] CheckResult evaluateFeed(std::string_view feedText, std::string_view currentVersion);

// Fetches the text at `address` and calls `done` once, later, on the main thread, with the text
// or, when it fails, empty and why.
using FeedDelivery = std::function<void(std::optional<std::string> text, std::string failure)>;
using FeedFetch = std::function<void(const std::string& address, FeedDelivery done)>;

// What one fetch may take. A body larger than `largestBody` is refused as soon as it is announced
// or has arrived that far, and the transfer is aborted; so is one during which nothing arrives for
// `inactivity`, and one still running after `deadline`, however steadily a server trickles.
struct TransferLimits {
  std::int64_t largestBody = 4 * 1024 * 1024;
  std::chrono::milliseconds inactivity{30000};
  std::chrono::milliseconds deadline{120000};
};

// Fetches with Qt Network: "https:" addresses over the network, "file:" addresses and absolute
// paths from the local file system (a regular file within the limit only); every other scheme
// fails.
[[nodiscard]] FeedFetch networkFeedFetch();
// The same with other limits, and plain "http:" too, for a test server on this machine.
[[nodiscard]] FeedFetch networkFeedFetchForTesting(TransferLimits limits);

// Shows a check's result to the user: the application's name, the running version, the result.
using ResultPresenter = std::function<void(const CheckResult& result)>;

// The controller's own small window: "Corvane 1.3 is available" with its notes and a link to its
// page, "Corvane is up to date", or why the check failed. Not modal; a later result replaces it.
[[nodiscard]] ResultPresenter resultWindow(std::string applicationName);

class FeedUpdater final : public updater::Updater {
 public:
  // Scheduled checks run every 24 hours, the first one a minute after the start.
  static constexpr foundation::TimeInterval kFirstScheduledCheckDelay = 60;
  static constexpr foundation::TimeInterval kScheduledCheckInterval = 24 * 60 * 60;

  // `feedAddress`: from the bundle's description; empty when none is configured. `runLoop` runs
  // the scheduled checks. Every reference must outlive the controllers made.
  FeedUpdater(std::optional<std::string> feedAddress, std::string currentVersion,
              foundation::RunLoop& runLoop, FeedFetch fetch, ResultPresenter present);

  // A started controller checks on its schedule and, when a check finds a newer release, tells
  // the delegate before it shows it; a user-initiated check shows every result.
  [[nodiscard]] std::unique_ptr<updater::UpdaterController> makeController(
      bool startsUpdater, updater::UserDriverDelegate* userDriverDelegate) override;

 private:
  std::optional<std::string> feedAddress;
  std::string currentVersion;
  foundation::RunLoop& runLoop;
  FeedFetch fetch;
  ResultPresenter present;
};

}  // namespace corvane::qt

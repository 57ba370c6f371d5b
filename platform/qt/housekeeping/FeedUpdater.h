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
#include "platform/qt/housekeeping/FeedTransfer.h"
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

// Fetches "https:" addresses over the network, "file:" addresses and absolute paths from the
// local file system (a regular file within the limit only); every other scheme fails. The network
// part comes from kFeedTransferLibrary in `executableFolder`, loaded at the first network fetch;
// where it cannot be loaded, that fetch fails as a network failure does.
[[nodiscard]] FeedFetch networkFeedFetch(const std::string& executableFolder);
// The same with other limits, and plain "http:" too, for a test server on this machine.
[[nodiscard]] FeedFetch networkFeedFetchForTesting(TransferLimits limits,
                                                   const std::string& executableFolder);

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

  // `address`: from the bundle's description; empty when none is configured. `scheduler` runs
  // the scheduled checks. Every reference must outlive the controllers made.
  FeedUpdater(std::optional<std::string> address, std::string runningVersion,
              foundation::RunLoop& scheduler, FeedFetch feedFetch, ResultPresenter presenter);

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

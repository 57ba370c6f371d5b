#pragma once

// The update framework's stand-in: it reads a feed of releases and tells the user about a newer
// one. It never downloads, installs or runs anything. Main thread, with a Qt application object.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Foundation.h"
#include "platform/Updater.h"
#include "platform/qt/housekeeping/CheckResult.h"
#include "platform/qt/housekeeping/FeedTransfer.h"
#include "platform/qt/housekeeping/SoftwareCenter.h"

namespace corvane::qt {

// What a feed of text `feedText` means for `currentVersion`: its newest release whose version
// parses is offered when it is newer than `currentVersion`; a release whose version does not
// parse is never offered, and neither is anything when `currentVersion` does not parse.
[[nodiscard]] CheckResult evaluateFeed(std::string_view feedText, std::string_view currentVersion);

// Fetches "https:" addresses over the network, "file:" addresses and absolute paths from the
// local file system (a regular file within the limit only); every other scheme fails. The network
// part comes from kFeedTransferLibrary in `executableFolder`, loaded at the first network fetch;
// where it cannot be loaded, that fetch fails as a network failure does. Its time limits run on
// `timers`, which must outlive the fetch.
[[nodiscard]] FeedFetch networkFeedFetch(const std::string& executableFolder,
                                         foundation::RunLoop& timers);
// The same with other limits, and plain "http:" too, for a test server on this machine.
[[nodiscard]] FeedFetch networkFeedFetchForTesting(TransferLimits limits,
                                                   const std::string& executableFolder,
                                                   foundation::RunLoop& timers);

class FeedUpdater final : public updater::Updater {
 public:
  // Scheduled checks run every 24 hours, the first one a minute after the start.
  static constexpr foundation::TimeInterval kFirstScheduledCheckDelay = 60;
  static constexpr foundation::TimeInterval kScheduledCheckInterval = 24 * 60 * 60;

  // Where this copy's updates come from: `installation`, and for a portable copy `address`, the
  // feed its bundle's description names (none when the build named none). For a package's copy,
  // `softwareCenterPage` is offered where `hasSoftwareCenter` answers true at the check.
  struct Source {
    Installation installation = Installation::portable;
    std::optional<std::string> address;
    std::string softwareCenterPage;
    std::function<bool()> hasSoftwareCenter;
  };

  // `scheduler` runs the scheduled checks. Every reference must outlive the controllers made.
  FeedUpdater(Source source, std::string runningVersion, foundation::RunLoop& scheduler,
              FeedFetch feedFetch, ResultPresenter presenter);

  // A started controller of a portable copy with a feed checks on its schedule and, when a check
  // finds a newer release, tells the delegate before it shows it; a scheduled check shows it as a
  // gentle reminder when the delegate supports those, else as a standard one. A user-initiated
  // check shows every result, in front. A package's copy and a copy without a feed fetch nothing: a
  // user-initiated check says where their updates come from.
  [[nodiscard]] std::unique_ptr<updater::UpdaterController> makeController(
      bool startsUpdater, updater::UserDriverDelegate* userDriverDelegate) override;

 private:
  Source updateSource;
  std::string currentVersion;
  foundation::RunLoop& runLoop;
  FeedFetch fetch;
  ResultPresenter present;
};

}  // namespace corvane::qt

#pragma once

// The update framework's stand-in: it reads a feed of releases and tells the user about a newer
// one. It never downloads, installs or runs anything. Main thread, with a Qt application object.
//
// The feed is an appcast-style RSS 2.0 document: one <item> per release in its <channel>, the
// release's version in the item's <version> element or its <enclosure>'s `version` attribute,
// whatever their namespace (`shortVersionString` likewise for the text shown), its date in
// <pubDate>, its notes in <description> and its page in <link>.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Foundation.h"
#include "platform/Updater.h"

namespace corvane::qt {

struct Release {
  std::string version;
  // The version as shown to people; the version itself when the feed gives none.
  std::string displayVersion;
  std::string date;
  std::string notes;
  std::string pageAddress;
  friend bool operator==(const Release&, const Release&) = default;
};

// The releases of an appcast, in feed order; empty when the text is not such a feed (not XML, no
// channel, or an item without a version). A feed without items has no releases.
[[nodiscard]] std::optional<std::vector<Release>> parseFeed(std::string_view xml);

// Orders two version texts: runs of digits compare as numbers, other runs as text, a missing
// part counts as less ("1.2" < "1.2.1"); negative, zero or positive like strcmp.
[[nodiscard]] int compareVersions(std::string_view left, std::string_view right);

struct CheckResult {
  enum class Outcome : std::uint8_t { updateAvailable, upToDate, failed };
  Outcome outcome = Outcome::failed;
  // The newest release, when it is newer than the running version.
  std::optional<Release> release;
  // Why the check failed, for the user; empty otherwise.
  std::string failureReason;
};

// What a feed of text `feedText` (or the failure to get one) means for `currentVersion`.
[[nodiscard]] CheckResult evaluateFeed(std::string_view feedText, std::string_view currentVersion);

// Fetches the text at `address` and calls `done` once, later, on the main thread, with the text
// or, when it fails, empty and why.
using FeedDelivery = std::function<void(std::optional<std::string> text, std::string failure)>;
using FeedFetch = std::function<void(const std::string& address, FeedDelivery done)>;

// Fetches with Qt Network: "https:" addresses over the network, "file:" addresses and absolute
// paths from the local file system; every other scheme fails.
[[nodiscard]] FeedFetch networkFeedFetch();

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

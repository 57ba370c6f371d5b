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

// How the running copy was installed, told by where its program lies (a path with links
// resolved): under /opt or /usr it came with a package, which the system updates; anywhere else
// it is a portable copy, such as one in ~/Applications.
enum class Installation : std::uint8_t { package, portable };
[[nodiscard]] Installation installationOf(std::string_view executablePath);

// Whether a desktop entry in one of `applicationFolders` opens "appstream:" addresses, as a
// software centre does: named in the folder's mimeinfo.cache, or in an entry's MimeType.
[[nodiscard]] bool hasAppStreamHandler(const std::vector<std::string>& applicationFolders);
// The same for the folders where this desktop keeps its application entries.
[[nodiscard]] bool desktopHasAppStreamHandler();
// The page of the application `identifier` in the desktop's software centre.
[[nodiscard]] std::string softwareCenterPageOf(std::string_view identifier);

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

// How a result comes up: `standard` in front, with the focus, as for a check the user asked for;
// `gentle` without taking the focus from what the user is doing.
enum class Reminder : std::uint8_t { standard, gentle };

// Shows a check's result to the user: the application's name, the running version, the result.
using ResultPresenter = std::function<void(const CheckResult& result, Reminder reminder)>;

// Opens an address with the desktop's handler for it.
using AddressOpener = std::function<void(const std::string& address)>;
// The desktop's own: QDesktopServices.
[[nodiscard]] AddressOpener desktopAddressOpener();

// The controller's own small window: "Corvane 1.3 is available" with its notes and a link to its
// page, "Corvane is up to date", why the check failed, or where this copy's updates come from,
// with a button that opens the software centre's page through `openAddress` where there is
// one. Not modal; a later result replaces it. A gentle one is shown without being activated.
[[nodiscard]] ResultPresenter resultWindow(std::string applicationName, AddressOpener openAddress);

// The translation of an English text of the catalogs, as localizedString gives it.
using TextLookup = std::function<std::string(std::string_view english)>;
// The same window with the translation of its one format text, the headline of a newer release,
// given by `lookUp`: for tests of a catalog whose translation of it is broken.
[[nodiscard]] ResultPresenter resultWindowForTesting(std::string applicationName,
                                                     AddressOpener openAddress, TextLookup lookUp);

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

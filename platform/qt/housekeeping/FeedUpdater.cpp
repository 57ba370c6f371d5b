/*
 * Checks a feed of releases for one newer than the running copy and shows what it found.
 * `FeedUpdater` holds the source, version, fetch and presenter; each `makeController` builds a
 * `FeedController` from copies of them. A check first decides by installation and feed address
 * whether to fetch at all, then passes the fetched text to `evaluateFeed` and the result to the
 * presenter. The fetch that `networkFeedFetch` returns reads local paths directly and loads the
 * network library with `dlopen` only at the first http(s) fetch. Its early failures and local
 * reads are posted through `QTimer::singleShot`, so `done` never runs inside the fetch call.
 */
#include "platform/qt/housekeeping/FeedUpdater.h"

#include <QString>
#include <QTimer>
#include <QUrl>

#include <dlfcn.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/files/RegularFile.h"
#include "platform/qt/housekeeping/ReleaseFeed.h"

namespace corvane::qt {

namespace {

// Only the outcome and reason are set; `release` and `softwareCenterPage` stay empty.
CheckResult failure(std::string reason) {
  CheckResult result;
  result.outcome = CheckResult::Outcome::failed;
  result.failureReason = std::move(reason);
  return result;
}

// Holds its own copies of the source, version, fetch and presenter; only the run loop and the
// delegate are borrowed.
class FeedController final : public updater::UpdaterController {
 public:
  FeedController(const FeedUpdater::Source& source, const std::string& runningVersion,
                 foundation::RunLoop& runLoop, const FeedFetch& feedFetch,
                 const ResultPresenter& presenter, bool startsUpdater,
                 updater::UserDriverDelegate* userDriverDelegate)
      : updateSource(source),
        currentVersion(runningVersion),
        fetch(feedFetch),
        present(presenter),
        delegate(userDriverDelegate) {
    // Only a portable copy with a feed has anything to look for on a schedule.
    if (!startsUpdater || updateSource.installation == Installation::package ||
        !updateSource.address) {
      // Here `first` and `daily` stay null, so the destructor skips them and only user-initiated
      // checks ever run.
      return;
    }
    // Timer callbacks check `isAlive` through a weak pointer, so a callback that fires after the
    // controller is gone does nothing.
    std::weak_ptr<bool> alive = isAlive;
    auto scheduled = [this, alive] {
      if (!alive.expired()) {
        check(false);
      }
    };
    // The first check comes 60 s after construction, and the repeating timer counts from
    // construction too: checks at 60 s, 86400 s, 172800 s and so on.
    first = runLoop.makeTimer(FeedUpdater::kFirstScheduledCheckDelay, false, scheduled);
    runLoop.addTimer(first, foundation::RunLoopMode::defaultMode);
    daily = runLoop.makeTimer(FeedUpdater::kScheduledCheckInterval, true, scheduled);
    runLoop.addTimer(daily, foundation::RunLoopMode::defaultMode);
  }

  // Invalidating the timers ends scheduled checks; destroying `isAlive` with the object makes any
  // fetch still running find it expired.
  ~FeedController() override {
    for (const auto& timer : {first, daily}) {
      if (timer) {
        timer->invalidate();
      }
    }
  }

  FeedController(const FeedController&) = delete;
  FeedController& operator=(const FeedController&) = delete;

  // Only this entry point is user-initiated; the timers call `check(false)`.
  void checkForUpdates() override { check(true); }

 private:
  void check(bool isUserInitiated) {
    // A package's copy never fetches; a scheduled check of it shows nothing.
    if (updateSource.installation == Installation::package) {
      if (isUserInitiated) {
        CheckResult result;
        result.outcome = CheckResult::Outcome::updatedBySystem;
        // `hasSoftwareCenter` may be empty and is asked at each check, so a software centre
        // installed after start is offered.
        if (updateSource.hasSoftwareCenter && updateSource.hasSoftwareCenter()) {
          result.softwareCenterPage = updateSource.softwareCenterPage;
        }
        present(result, Reminder::standard);
      }
      return;
    }
    if (!updateSource.address) {
      if (isUserInitiated) {
        CheckResult result;
        result.outcome = CheckResult::Outcome::noFeed;
        present(result, Reminder::standard);
      }
      return;
    }
    std::weak_ptr<bool> alive = isAlive;
    // The transfer's reason is ignored here; the user gets the localized sentence below.
    fetch(*updateSource.address, [this, alive, isUserInitiated](
                                     std::optional<std::string> feedText,
                                     const std::string& /*failureReason*/) {
      // The controller was destroyed while the fetch ran; `this` must not be touched.
      if (alive.expired()) {
        return;
      }
      // The transfer's own reason is English and technical: the user gets the one sentence.
      CheckResult result = feedText ? evaluateFeed(*feedText, currentVersion)
                                    : failure(foundation::localizedString(
                                          "The update information couldn\u2019t be loaded."));
      const bool isNewer = result.outcome == CheckResult::Outcome::updateAvailable;
      // Only an update found on the schedule comes unasked, and only the application knows whether
      // it may then wait behind what the user is doing.
      const Reminder reminder = isNewer && !isUserInitiated && delegate != nullptr &&
                                        delegate->supportsGentleScheduledUpdateReminders()
                                    ? Reminder::gentle
                                    : Reminder::standard;
      // The delegate hears of the update before the window appears, for scheduled and
      // user-initiated checks alike.
      if (isNewer && delegate != nullptr) {
        delegate->standardUserDriverWillHandleShowingUpdate(
            true, updater::UpdateItem{result.release->version, result.release->displayVersion},
            updater::UserUpdateStage::notDownloaded);
      }
      // A scheduled check speaks up only when it has something new.
      if (isNewer || isUserInitiated) {
        // A scheduled check that finds nothing new, or fails, shows nothing.
        present(result, reminder);
      }
    });
  }

  FeedUpdater::Source updateSource;
  std::string currentVersion;
  FeedFetch fetch;
  ResultPresenter present;
  updater::UserDriverDelegate* delegate;
  std::shared_ptr<foundation::Timer> first;
  std::shared_ptr<foundation::Timer> daily;
  // Fetches that finish after the controller went find it expired.
  std::shared_ptr<bool> isAlive = std::make_shared<bool>(true);
};

// `readRegularFile` is bounded by `largestBody`. Error 0 is success, `EFBIG` means too large,
// `EINVAL` and `EISDIR` mean not a file, and any other error gives `strerror`'s text. Delivery is
// posted with a zero delay, so `done` runs after this returns, as a network fetch's would.
void readLocalFeed(const QString& path, std::int64_t largestBody, FeedDelivery done) {
  const files::FileContents contents =
      files::readRegularFile(path.toStdString(), static_cast<std::size_t>(largestBody));
  std::optional<std::string> feedText;
  std::string reason;
  switch (contents.error) {
    case 0:
      feedText = contents.text;
      break;
    case EFBIG:
      reason = "the feed is too large";
      break;
    case EINVAL:
    case EISDIR:
      reason = "the feed is not a file";
      break;
    default:
      reason = std::strerror(contents.error);
  }
  QTimer::singleShot(0, [done = std::move(done), feedText, reason] { done(feedText, reason); });
}

// The network part of the fetch from the library in `folder`; empty where it cannot be loaded.
// The library stays loaded: the fetch it made runs its code.
std::optional<FeedFetch> loadTransfer(const std::string& folder, const TransferLimits& limits,
                                      foundation::RunLoop& timers) {
  const std::string path = folder + "/" + kFeedTransferLibrary;
  // `RTLD_NOW` resolves every symbol at load, so a missing dependency fails here rather than
  // mid-fetch; `RTLD_LOCAL` keeps the library's symbols out of later lookups.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return std::nullopt;
  }
  // dlsym answers a data pointer; POSIX lets it be converted to the function it points to.
  auto* make = reinterpret_cast<MakeFeedTransfer>(dlsym(library, kMakeFeedTransferSymbol));
  if (make == nullptr) {
    // Without the entry point the library has no use, so it is unloaded again.
    dlclose(library);
    return std::nullopt;
  }
  FeedFetch transfer;
  // The entry point fills `transfer`; its limits and timers are the ones this fetch was built
  // with.
  make(&limits, &timers, &transfer);
  if (!transfer) {
    return std::nullopt;
  }
  return transfer;
}

// The loaded transfer is cached in `network` and shared by every copy of the returned fetch. A
// failed load leaves it empty, so the next network fetch tries to load the library again.
FeedFetch boundedFetch(TransferLimits limits, bool allowsPlainHttp, std::string libraryFolder,
                       foundation::RunLoop& timers) {
  // Loaded at the first download, not at start: most runs never fetch anything, and the network
  // stack is costly to bring up.
  auto network = std::make_shared<FeedFetch>();
  return [network, limits, allowsPlainHttp, libraryFolder = std::move(libraryFolder), &timers](
             const std::string& address, FeedDelivery done) {
    const QString given = QString::fromStdString(address);
    const QUrl url = given.startsWith(u'/') ? QUrl::fromLocalFile(given) : QUrl(given);
    if (url.isLocalFile()) {
      readLocalFeed(url.toLocalFile(), limits.largestBody, std::move(done));
      return;
    }
    // Any other scheme fails, "ftp:" for one, and so does "http:" unless plain http is allowed.
    if (url.scheme() != u"https" && !(allowsPlainHttp && url.scheme() == u"http")) {
      QTimer::singleShot(0,
                         [done = std::move(done)] { done(std::nullopt, "not an https address"); });
      return;
    }
    if (!*network) {
      if (auto loaded = loadTransfer(libraryFolder, limits, timers)) {
        *network = std::move(*loaded);
      } else {
        QTimer::singleShot(0, [done = std::move(done)] {
          done(std::nullopt, "the network support could not be loaded");
        });
        return;
      }
    }
    (*network)(address, std::move(done));
  };
}

}  // namespace

// `parseFeed` failing gives a failed result with its own sentence, unlike a failed load.
CheckResult evaluateFeed(std::string_view feedText, std::string_view currentVersion) {
  const auto releases = parseFeed(feedText);
  if (!releases) {
    return failure(foundation::localizedString("The update information couldn\u2019t be read."));
  }
  CheckResult result;
  result.outcome = CheckResult::Outcome::upToDate;
  const std::optional<Version> current = Version::parse(currentVersion);
  const Release* newest = nullptr;
  std::optional<Version> newestVersion;
  for (const Release& release : *releases) {
    const auto version = Version::parse(release.version);
    // A release whose version does not parse is skipped. The strictly greater test keeps the first
    // of equal versions.
    if (version && (!newestVersion || *version > *newestVersion)) {
      newest = &release;
      newestVersion = version;
    }
  }
  // When the running version does not parse, the result is `upToDate` even if the feed lists
  // releases.
  if (current && newest != nullptr && *newestVersion > *current) {
    result.outcome = CheckResult::Outcome::updateAvailable;
    result.release = *newest;
  }
  return result;
}

FeedFetch networkFeedFetch(const std::string& executableFolder, foundation::RunLoop& timers) {
  // Default limits and https only.
  return boundedFetch(TransferLimits{}, false, executableFolder, timers);
}

FeedFetch networkFeedFetchForTesting(TransferLimits limits, const std::string& executableFolder,
                                     foundation::RunLoop& timers) {
  // Plain http is allowed here, for a test server on this machine.
  return boundedFetch(limits, true, executableFolder, timers);
}

FeedUpdater::FeedUpdater(Source source, std::string runningVersion, foundation::RunLoop& scheduler,
                         FeedFetch feedFetch, ResultPresenter presenter)
    : updateSource(std::move(source)),
      currentVersion(std::move(runningVersion)),
      runLoop(scheduler),
      fetch(std::move(feedFetch)),
      present(std::move(presenter)) {}

std::unique_ptr<updater::UpdaterController> FeedUpdater::makeController(
    bool startsUpdater, updater::UserDriverDelegate* userDriverDelegate) {
  // Every controller gets copies of the updater's members, except the run loop, which it borrows.
  return std::make_unique<FeedController>(updateSource, currentVersion, runLoop, fetch, present,
                                          startsUpdater, userDriverDelegate);
}

}  // namespace corvane::qt

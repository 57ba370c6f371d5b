#include "platform/qt/housekeeping/FeedUpdater.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <dlfcn.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "platform/files/RegularFile.h"

namespace corvane::qt {

namespace {

CheckResult failure(std::string reason) {
  CheckResult result;
  result.outcome = CheckResult::Outcome::failed;
  result.failureReason = std::move(reason);
  return result;
}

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
      return;
    }
    std::weak_ptr<bool> alive = isAlive;
    auto scheduled = [this, alive] {
      if (!alive.expired()) {
        check(false);
      }
    };
    first = runLoop.makeTimer(FeedUpdater::kFirstScheduledCheckDelay, false, scheduled);
    runLoop.addTimer(first, foundation::RunLoopMode::defaultMode);
    daily = runLoop.makeTimer(FeedUpdater::kScheduledCheckInterval, true, scheduled);
    runLoop.addTimer(daily, foundation::RunLoopMode::defaultMode);
  }

  ~FeedController() override {
    for (const auto& timer : {first, daily}) {
      if (timer) {
        timer->invalidate();
      }
    }
  }

  FeedController(const FeedController&) = delete;
  FeedController& operator=(const FeedController&) = delete;

  void checkForUpdates() override { check(true); }

 private:
  void check(bool isUserInitiated) {
    if (updateSource.installation == Installation::package) {
      if (isUserInitiated) {
        CheckResult result;
        result.outcome = CheckResult::Outcome::updatedBySystem;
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
    fetch(*updateSource.address, [this, alive, isUserInitiated](
                                     std::optional<std::string> feedText,
                                     const std::string& /*failureReason*/) {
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
      if (isNewer && delegate != nullptr) {
        delegate->standardUserDriverWillHandleShowingUpdate(
            true, updater::UpdateItem{result.release->version, result.release->displayVersion},
            updater::UserUpdateStage::notDownloaded);
      }
      // A scheduled check speaks up only when it has something new.
      if (isNewer || isUserInitiated) {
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
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return std::nullopt;
  }
  // dlsym answers a data pointer; POSIX lets it be converted to the function it points to.
  auto* make = reinterpret_cast<MakeFeedTransfer>(dlsym(library, kMakeFeedTransferSymbol));
  if (make == nullptr) {
    dlclose(library);
    return std::nullopt;
  }
  FeedFetch transfer;
  make(&limits, &timers, &transfer);
  if (!transfer) {
    return std::nullopt;
  }
  return transfer;
}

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

Installation installationOf(std::string_view executablePath) {
  for (const std::string_view prefix : {"/opt/", "/usr/"}) {
    if (executablePath.substr(0, prefix.size()) == prefix) {
      return Installation::package;
    }
  }
  return Installation::portable;
}

namespace {

constexpr std::string_view kAppStreamHandler = "x-scheme-handler/appstream";

// Whether the list `value` of a MimeType key ("a;b;") names the "appstream:" handler.
// Far above any desktop entry or the index of a folder of them, far below what would hurt to hold.
constexpr std::size_t kLargestApplicationIndex = std::size_t{4} * 1024 * 1024;

bool namesAppStreamHandler(std::string_view value) {
  while (!value.empty()) {
    const auto end = value.find(';');
    if (value.substr(0, end) == kAppStreamHandler) {
      return true;
    }
    if (end == std::string_view::npos) {
      break;
    }
    value.remove_prefix(end + 1);
  }
  return false;
}

// The value of the first line of `text` that starts with `key` followed by "=", if any.
std::optional<std::string_view> valueOf(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace

bool hasAppStreamHandler(const std::vector<std::string>& applicationFolders) {
  for (const std::string& folder : applicationFolders) {
    // The index the desktop database keeps of the folder's handlers.
    const files::FileContents cache =
        files::readRegularFile(folder + "/mimeinfo.cache", kLargestApplicationIndex);
    if (cache.error == 0) {
      const auto handlers = valueOf(cache.text, kAppStreamHandler);
      if (handlers && !handlers->empty()) {
        return true;
      }
    }
    // A folder whose index is missing or stale: the entries themselves.
    const QStringList entries =
        QDir(QString::fromStdString(folder)).entryList({QStringLiteral("*.desktop")}, QDir::Files);
    for (const QString& entry : entries) {
      const files::FileContents contents =
          files::readRegularFile(folder + "/" + entry.toStdString(), kLargestApplicationIndex);
      if (contents.error != 0) {
        continue;
      }
      if (const auto types = valueOf(contents.text, "MimeType");
          types && namesAppStreamHandler(*types)) {
        return true;
      }
    }
  }
  return false;
}

bool desktopHasAppStreamHandler() {
  std::vector<std::string> folders;
  for (const QString& folder :
       QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
    folders.push_back(folder.toStdString());
  }
  return hasAppStreamHandler(folders);
}

std::string softwareCenterPageOf(std::string_view identifier) {
  return "appstream://" + std::string(identifier);
}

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
    if (version && (!newestVersion || *version > *newestVersion)) {
      newest = &release;
      newestVersion = version;
    }
  }
  if (current && newest != nullptr && *newestVersion > *current) {
    result.outcome = CheckResult::Outcome::updateAvailable;
    result.release = *newest;
  }
  return result;
}

FeedFetch networkFeedFetch(const std::string& executableFolder, foundation::RunLoop& timers) {
  return boundedFetch(TransferLimits{}, false, executableFolder, timers);
}

FeedFetch networkFeedFetchForTesting(TransferLimits limits, const std::string& executableFolder,
                                     foundation::RunLoop& timers) {
  return boundedFetch(limits, true, executableFolder, timers);
}

AddressOpener desktopAddressOpener() {
  return [](const std::string& address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
  };
}

namespace {

// The headline of a newer release, with its version.
// xgettext:c-format
constexpr std::string_view kUpdateAvailable =
    foundation::localizableText("Corvane %s is available");

void showAs(QDialog* dialog, Reminder reminder) {
  if (reminder == Reminder::gentle) {
    // It waits to be noticed: the keyboard stays with whatever the user is typing into.
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    dialog->show();
    return;
  }
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

}  // namespace

ResultPresenter resultWindow(std::string applicationName, AddressOpener openAddress) {
  return resultWindowForTesting(
      std::move(applicationName), std::move(openAddress),
      [](std::string_view english) { return foundation::localizedString(english); });
}

ResultPresenter resultWindowForTesting(std::string applicationName, AddressOpener openAddress,
                                       TextLookup lookUp) {
  auto window = std::make_shared<QPointer<QDialog>>();
  return [window, applicationName = std::move(applicationName),
          openAddress = std::move(openAddress),
          lookUp = std::move(lookUp)](const CheckResult& result, Reminder reminder) {
    if (*window) {
      (*window)->close();
      (*window)->deleteLater();
    }
    auto* dialog = new QDialog();
    dialog->setObjectName(QStringLiteral("updateResult"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QString::fromStdString(applicationName));
    auto* layout = new QVBoxLayout(dialog);
    auto* headline = new QLabel(dialog);
    headline->setObjectName(QStringLiteral("headline"));
    headline->setTextFormat(Qt::PlainText);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    layout->addWidget(headline);
    auto* body = new QLabel(dialog);
    body->setObjectName(QStringLiteral("body"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    layout->addWidget(body);

    switch (result.outcome) {
      case CheckResult::Outcome::updateAvailable: {
        const Release& release = *result.release;
        // A translation whose conversion doesn't fit the version shows the English headline
        // rather than a stray conversion or a missing version.
        const foundation::FormatValue version = release.displayVersion;
        headline->setText(QString::fromStdString(foundation::formattedTranslation(
            kUpdateAvailable, lookUp(kUpdateAvailable), std::span(&version, 1))));
        body->setText(QString::fromStdString(release.notes));
        const QUrl page(QString::fromStdString(release.pageAddress));
        if (page.isValid() && (page.scheme() == u"https" || page.scheme() == u"http")) {
          auto* link = new QLabel(dialog);
          link->setObjectName(QStringLiteral("link"));
          link->setTextFormat(Qt::RichText);
          link->setOpenExternalLinks(true);
          link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                            .arg(page.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                 QString::fromStdString(foundation::localizedString("Release page"))
                                     .toHtmlEscaped()));
          layout->addWidget(link);
        }
        break;
      }
      case CheckResult::Outcome::upToDate:
        headline->setText(
            QString::fromStdString(foundation::localizedString("Corvane is up to date")));
        body->setVisible(false);
        break;
      case CheckResult::Outcome::failed:
        headline->setText(QString::fromStdString(
            foundation::localizedString("Corvane couldn\u2019t check for updates")));
        body->setText(QString::fromStdString(result.failureReason));
        break;
      case CheckResult::Outcome::updatedBySystem:
        headline->setText(QString::fromStdString(foundation::localizedString(
            "Corvane is updated together with the rest of the system.")));
        body->setVisible(false);
        break;
      case CheckResult::Outcome::noFeed:
        headline->setText(QString::fromStdString(foundation::localizedString(
            "Updates to this copy of Corvane come from where you got it.")));
        body->setVisible(false);
        break;
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (result.outcome == CheckResult::Outcome::updatedBySystem && result.softwareCenterPage &&
        openAddress) {
      auto* open = new QPushButton(
          QString::fromStdString(foundation::localizedString("Open in Software Center")), dialog);
      open->setObjectName(QStringLiteral("softwareCenter"));
      QObject::connect(open, &QPushButton::clicked, dialog,
                       [dialog, openAddress, page = *result.softwareCenterPage] {
                         openAddress(page);
                         dialog->accept();
                       });
      buttons->addWidget(open);
    }
    auto* close =
        new QPushButton(QString::fromStdString(foundation::localizedString("OK")), dialog);
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    *window = dialog;
    showAs(dialog, reminder);
  };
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
  return std::make_unique<FeedController>(updateSource, currentVersion, runLoop, fetch, present,
                                          startsUpdater, userDriverDelegate);
}

}  // namespace corvane::qt

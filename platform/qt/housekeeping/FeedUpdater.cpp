#include "platform/qt/housekeeping/FeedUpdater.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/xdg/FileText.h"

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
  FeedController(const std::optional<std::string>& feedAddress, const std::string& currentVersion,
                 foundation::RunLoop& runLoop, const FeedFetch& fetch,
                 const ResultPresenter& present, bool startsUpdater,
                 updater::UserDriverDelegate* delegate)
      : feedAddress(feedAddress),
        currentVersion(currentVersion),
        fetch(fetch),
        present(present),
        delegate(delegate) {
    if (!startsUpdater) {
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
    if (!feedAddress) {
      if (isUserInitiated) {
        present(failure(foundation::localizedString("No update source is configured.")));
      }
      return;
    }
    std::weak_ptr<bool> alive = isAlive;
    fetch(*feedAddress, [this, alive, isUserInitiated](std::optional<std::string> feedText,
                                                       std::string failureReason) {
      if (alive.expired()) {
        return;
      }
      CheckResult result = feedText
                               ? evaluateFeed(*feedText, currentVersion)
                               : failure(foundation::localizedString(
                                             "The update information couldn\u2019t be loaded.") +
                                         (failureReason.empty() ? "" : " " + failureReason));
      const bool isNewer = result.outcome == CheckResult::Outcome::updateAvailable;
      if (isNewer && delegate != nullptr) {
        delegate->standardUserDriverWillHandleShowingUpdate(
            true, updater::UpdateItem{result.release->version, result.release->displayVersion},
            updater::UserUpdateStage::notDownloaded);
      }
      // A scheduled check speaks up only when it has something new.
      if (isNewer || isUserInitiated) {
        present(result);
      }
    });
  }

  std::optional<std::string> feedAddress;
  std::string currentVersion;
  FeedFetch fetch;
  ResultPresenter present;
  updater::UserDriverDelegate* delegate;
  std::shared_ptr<foundation::Timer> first;
  std::shared_ptr<foundation::Timer> daily;
  // Fetches that finish after the controller went find it expired.
  std::shared_ptr<bool> isAlive = std::make_shared<bool>(true);
};

// Why a fetch that we stopped failed; empty while it runs or when the network ended it.
struct Transfer {
  QByteArray body;
  std::string stopReason;
  bool isDone = false;
};

// Ends `reply` with `reason`, once; the finished signal follows and reports it.
void stop(QNetworkReply* reply, Transfer& transfer, std::string reason) {
  if (transfer.stopReason.empty()) {
    transfer.stopReason = std::move(reason);
  }
  reply->abort();
}

void readLocalFeed(const QString& path, std::int64_t largestBody, FeedDelivery done) {
  const xdg::FileContents contents =
      xdg::readFileText(path.toStdString(), static_cast<std::size_t>(largestBody));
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

FeedFetch boundedFetch(TransferLimits limits, bool allowsPlainHttp) {
  // Made at the first download, not at start: most runs never fetch anything, and the network
  // stack is costly to bring up.
  auto network = std::make_shared<std::unique_ptr<QNetworkAccessManager>>();
  return [network, limits, allowsPlainHttp](const std::string& address, FeedDelivery done) {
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
      *network = std::make_unique<QNetworkAccessManager>();
      // Qt's transfer timeout restarts with every byte: the inactivity limit, not a deadline.
      (*network)->setTransferTimeout(static_cast<int>(limits.inactivity.count()));
    }
    QNetworkReply* reply = (*network)->get(QNetworkRequest(url));
    // Qt reads from the socket only as far as this buffer, so a fast server can't fill the
    // memory between two reads of ours.
    reply->setReadBufferSize(64 * 1024);
    auto transfer = std::make_shared<Transfer>();
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply,
                     [reply, transfer] { stop(reply, *transfer, "the server took too long"); });
    deadline->start(limits.deadline);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer, limits] {
      const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
      if (announced.isValid() && announced.toLongLong() > limits.largestBody) {
        stop(reply, *transfer, "the feed is too large");
      }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, limits] {
      if (!transfer->stopReason.empty()) {
        return;
      }
      transfer->body += reply->read(limits.largestBody + 1 - transfer->body.size());
      if (transfer->body.size() > limits.largestBody) {
        stop(reply, *transfer, "the feed is too large");
      }
    });
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [reply, transfer, limits, done = std::move(done)] {
          reply->deleteLater();
          if (transfer->isDone) {
            return;
          }
          transfer->isDone = true;
          if (!transfer->stopReason.empty()) {
            done(std::nullopt, transfer->stopReason);
            return;
          }
          if (reply->error() != QNetworkReply::NoError) {
            done(std::nullopt, reply->errorString().toStdString());
            return;
          }
          transfer->body += reply->read(limits.largestBody + 1 - transfer->body.size());
          if (transfer->body.size() > limits.largestBody) {
            done(std::nullopt, "the feed is too large");
            return;
          }
          done(transfer->body.toStdString(), {});
        });
  };
}

}  // namespace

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

FeedFetch networkFeedFetch() {
  return boundedFetch(TransferLimits{}, false);
}

FeedFetch networkFeedFetchForTesting(TransferLimits limits) {
  return boundedFetch(limits, true);
}

ResultPresenter resultWindow(std::string applicationName) {
  auto window = std::make_shared<QPointer<QDialog>>();
  return [window, applicationName = std::move(applicationName)](const CheckResult& result) {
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
        // xgettext:c-format
        const std::string format = foundation::localizedString("Corvane %s is available");
        std::string title = format;
        if (const auto at = format.find("%s"); at != std::string::npos) {
          title.replace(at, 2, release.displayVersion);
        }
        headline->setText(QString::fromStdString(title));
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
    }
    auto* close =
        new QPushButton(QString::fromStdString(foundation::localizedString("OK")), dialog);
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    *window = dialog;
    dialog->show();
  };
}

FeedUpdater::FeedUpdater(std::optional<std::string> feedAddress, std::string currentVersion,
                         foundation::RunLoop& runLoop, FeedFetch fetch, ResultPresenter present)
    : feedAddress(std::move(feedAddress)),
      currentVersion(std::move(currentVersion)),
      runLoop(runLoop),
      fetch(std::move(fetch)),
      present(std::move(present)) {}

std::unique_ptr<updater::UpdaterController> FeedUpdater::makeController(
    bool startsUpdater, updater::UserDriverDelegate* userDriverDelegate) {
  return std::make_unique<FeedController>(feedAddress, currentVersion, runLoop, fetch, present,
                                          startsUpdater, userDriverDelegate);
}

}  // namespace corvane::qt

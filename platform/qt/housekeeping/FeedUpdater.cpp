#include "platform/qt/housekeeping/FeedUpdater.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace corvane::qt {

namespace {

// Feeds are a few kilobytes; anything far larger is not one.
constexpr qint64 kLargestFeed = 4 * 1024 * 1024;

std::string text(const QStringView view) {
  return view.toString().trimmed().toStdString();
}

// One <item>'s release; empty when it names no version.
std::optional<Release> readItem(QXmlStreamReader& reader) {
  Release release;
  std::string shortVersion;
  while (reader.readNextStartElement()) {
    const QStringView name = reader.name();
    if (name == u"version") {
      release.version = text(reader.readElementText(QXmlStreamReader::SkipChildElements));
    } else if (name == u"shortVersionString") {
      shortVersion = text(reader.readElementText(QXmlStreamReader::SkipChildElements));
    } else if (name == u"pubDate") {
      release.date = text(reader.readElementText(QXmlStreamReader::SkipChildElements));
    } else if (name == u"description") {
      release.notes = text(reader.readElementText(QXmlStreamReader::IncludeChildElements));
    } else if (name == u"link") {
      release.pageAddress = text(reader.readElementText(QXmlStreamReader::SkipChildElements));
    } else if (name == u"enclosure") {
      for (const QXmlStreamAttribute& attribute : reader.attributes()) {
        if (attribute.name() == u"version" && release.version.empty()) {
          release.version = text(attribute.value());
        } else if (attribute.name() == u"shortVersionString" && shortVersion.empty()) {
          shortVersion = text(attribute.value());
        }
      }
      reader.skipCurrentElement();
    } else {
      reader.skipCurrentElement();
    }
  }
  if (release.version.empty()) {
    return std::nullopt;
  }
  release.displayVersion = shortVersion.empty() ? release.version : shortVersion;
  return release;
}

CheckResult failure(std::string reason) {
  CheckResult result;
  result.outcome = CheckResult::Outcome::failed;
  result.failureReason = std::move(reason);
  return result;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The runs of digits and of other characters in `version`, separators dropped.
std::vector<std::string_view> versionParts(std::string_view version) {
  std::vector<std::string_view> parts;
  std::size_t index = 0;
  while (index < version.size()) {
    if (version[index] == '.' || version[index] == '-' || version[index] == '_' ||
        version[index] == '+' || version[index] == ' ') {
      ++index;
      continue;
    }
    const bool digits = isDigit(version[index]);
    std::size_t end = index;
    while (end < version.size() && isDigit(version[end]) == digits && version[end] != '.' &&
           version[end] != '-' && version[end] != '_' && version[end] != '+' &&
           version[end] != ' ') {
      ++end;
    }
    parts.push_back(version.substr(index, end - index));
    index = end;
  }
  return parts;
}

int compareParts(std::string_view left, std::string_view right) {
  if (!left.empty() && !right.empty() && isDigit(left.front()) && isDigit(right.front())) {
    // Numbers of any length: without leading zeros, the longer is larger.
    const auto trim = [](std::string_view digits) {
      while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
      }
      return digits;
    };
    left = trim(left);
    right = trim(right);
    if (left.size() != right.size()) {
      return left.size() < right.size() ? -1 : 1;
    }
  }
  const int order = left.compare(right);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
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

}  // namespace

std::optional<std::vector<Release>> parseFeed(std::string_view xml) {
  QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
  if (!reader.readNextStartElement() || reader.name() != u"rss") {
    return std::nullopt;
  }
  bool hasChannel = false;
  std::vector<Release> releases;
  while (reader.readNextStartElement()) {
    if (reader.name() != u"channel") {
      reader.skipCurrentElement();
      continue;
    }
    hasChannel = true;
    while (reader.readNextStartElement()) {
      if (reader.name() != u"item") {
        reader.skipCurrentElement();
        continue;
      }
      auto release = readItem(reader);
      if (!release) {
        return std::nullopt;
      }
      releases.push_back(std::move(*release));
    }
  }
  // Reading on to the end catches what is not well-formed after the last element read.
  while (!reader.atEnd()) {
    reader.readNext();
  }
  if (reader.hasError() || !hasChannel) {
    return std::nullopt;
  }
  return releases;
}

int compareVersions(std::string_view left, std::string_view right) {
  const auto leftParts = versionParts(left);
  const auto rightParts = versionParts(right);
  const std::size_t common = std::min(leftParts.size(), rightParts.size());
  for (std::size_t index = 0; index < common; ++index) {
    if (const int order = compareParts(leftParts[index], rightParts[index]); order != 0) {
      return order;
    }
  }
  if (leftParts.size() == rightParts.size()) {
    return 0;
  }
  return leftParts.size() < rightParts.size() ? -1 : 1;
}

CheckResult evaluateFeed(std::string_view feedText, std::string_view currentVersion) {
  const auto releases = parseFeed(feedText);
  if (!releases) {
    return failure(foundation::localizedString("The update information couldn\u2019t be read."));
  }
  CheckResult result;
  result.outcome = CheckResult::Outcome::upToDate;
  const auto newest = std::max_element(
      releases->begin(), releases->end(),
      [](const Release& a, const Release& b) { return compareVersions(a.version, b.version) < 0; });
  if (newest != releases->end() && compareVersions(newest->version, currentVersion) > 0) {
    result.outcome = CheckResult::Outcome::updateAvailable;
    result.release = *newest;
  }
  return result;
}

FeedFetch networkFeedFetch() {
  // Made at the first download, not at start: most runs never fetch anything, and the network
  // stack is costly to bring up.
  auto network = std::make_shared<std::unique_ptr<QNetworkAccessManager>>();
  return [network](const std::string& address, FeedDelivery done) {
    const QString given = QString::fromStdString(address);
    const QUrl url = given.startsWith(u'/') ? QUrl::fromLocalFile(given) : QUrl(given);
    if (url.isLocalFile()) {
      QFile file(url.toLocalFile());
      std::optional<std::string> feedText;
      std::string reason;
      if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString().toStdString();
      } else {
        const QByteArray bytes = file.read(kLargestFeed + 1);
        if (bytes.size() > kLargestFeed) {
          reason = "the feed is too large";
        } else {
          feedText = bytes.toStdString();
        }
      }
      QTimer::singleShot(0, [done = std::move(done), feedText, reason] { done(feedText, reason); });
      return;
    }
    if (url.scheme() != u"https") {
      QTimer::singleShot(0,
                         [done = std::move(done)] { done(std::nullopt, "not an https address"); });
      return;
    }
    if (!*network) {
      *network = std::make_unique<QNetworkAccessManager>();
      (*network)->setTransferTimeout(30000);
    }
    QNetworkRequest request(url);
    QNetworkReply* reply = (*network)->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
      reply->deleteLater();
      if (reply->error() != QNetworkReply::NoError) {
        done(std::nullopt, reply->errorString().toStdString());
        return;
      }
      const QByteArray bytes = reply->read(kLargestFeed + 1);
      if (bytes.size() > kLargestFeed) {
        done(std::nullopt, "the feed is too large");
        return;
      }
      done(bytes.toStdString(), {});
    });
  };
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

#include "platform/qt/housekeeping/FeedTransfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <utility>

namespace corvane::qt {

namespace {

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

FeedFetch boundedTransfer(TransferLimits limits) {
  // Made at the first download: the network stack is costly to bring up.
  auto network = std::make_shared<std::unique_ptr<QNetworkAccessManager>>();
  return [network, limits](const std::string& address, FeedDelivery done) {
    if (!*network) {
      *network = std::make_unique<QNetworkAccessManager>();
      // Qt's transfer timeout restarts with every byte: the inactivity limit, not a deadline.
      (*network)->setTransferTimeout(static_cast<int>(limits.inactivity.count()));
    }
    QNetworkReply* reply = (*network)->get(QNetworkRequest(QUrl(QString::fromStdString(address))));
    // Qt reads from the socket only as far as this buffer, so a fast server can't fill the
    // memory between two reads of ours.
    reply->setReadBufferSize(qint64{64} * 1024);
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

}  // namespace corvane::qt

extern "C" __attribute__((visibility("default"))) void corvaneMakeFeedTransfer(
    const corvane::qt::TransferLimits* limits, corvane::qt::FeedFetch* fetch) {
  *fetch = corvane::qt::boundedTransfer(*limits);
}

// The program finds the entry point by name, with the header's type: this keeps the two in step.
[[maybe_unused]] static constexpr corvane::qt::MakeFeedTransfer kEntryPoint =
    corvaneMakeFeedTransfer;

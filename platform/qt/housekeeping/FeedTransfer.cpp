#include "platform/qt/housekeeping/FeedTransfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <utility>

namespace corvane::qt {

namespace {

struct Transfer {
  QByteArray body;
  // Why a fetch that we stopped failed; empty while it runs or when the network ended it.
  std::string stopReason;
  bool isDone = false;
  std::shared_ptr<foundation::Timer> deadline;
  // Started again whenever something arrives.
  std::shared_ptr<foundation::Timer> inactivity;
};

// Ends `reply` with `reason`, once; the finished signal follows and reports it.
void stop(QNetworkReply* reply, Transfer& transfer, std::string reason) {
  if (transfer.stopReason.empty()) {
    transfer.stopReason = std::move(reason);
  }
  reply->abort();
}

foundation::TimeInterval secondsOf(std::chrono::milliseconds duration) {
  return std::chrono::duration<foundation::TimeInterval>(duration).count();
}

// A timer of `timers` that stops the transfer with `reason` after `duration`, unless it is over.
// Common modes: a transfer runs out while a menu is open too.
std::shared_ptr<foundation::Timer> stopAfter(foundation::RunLoop& timers,
                                             std::chrono::milliseconds duration,
                                             QNetworkReply* reply,
                                             const std::shared_ptr<Transfer>& transfer,
                                             const char* reason) {
  std::weak_ptr<Transfer> stopped = transfer;
  auto timer = timers.makeTimer(secondsOf(duration), false,
                                [reply = QPointer<QNetworkReply>(reply), stopped, reason] {
                                  const auto running = stopped.lock();
                                  if (reply && running && !running->isDone) {
                                    stop(reply, *running, reason);
                                  }
                                });
  timers.addTimer(timer, foundation::RunLoopMode::common);
  return timer;
}

void restartInactivity(foundation::RunLoop& timers, const TransferLimits& limits,
                       QNetworkReply* reply, const std::shared_ptr<Transfer>& transfer) {
  if (transfer->inactivity) {
    transfer->inactivity->invalidate();
  }
  transfer->inactivity =
      stopAfter(timers, limits.inactivity, reply, transfer, "the server stopped sending");
}

void endTimers(Transfer& transfer) {
  for (const auto& timer : {transfer.deadline, transfer.inactivity}) {
    if (timer) {
      timer->invalidate();
    }
  }
}

FeedFetch boundedTransfer(TransferLimits limits, foundation::RunLoop& timers) {
  // Made at the first download: the network stack is costly to bring up.
  auto network = std::make_shared<std::unique_ptr<QNetworkAccessManager>>();
  return [network, limits, &timers](const std::string& address, FeedDelivery done) {
    if (!*network) {
      *network = std::make_unique<QNetworkAccessManager>();
    }
    QNetworkReply* reply = (*network)->get(QNetworkRequest(QUrl(QString::fromStdString(address))));
    // Qt reads from the socket only as far as this buffer, so a fast server can't fill the
    // memory between two reads of ours.
    reply->setReadBufferSize(qint64{64} * 1024);
    auto transfer = std::make_shared<Transfer>();
    // Both limits run on the run loop's clock rather than Qt's own transfer timeout, which
    // restarts with every byte and so is no deadline.
    transfer->deadline =
        stopAfter(timers, limits.deadline, reply, transfer, "the server took too long");
    restartInactivity(timers, limits, reply, transfer);
    QObject::connect(
        reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer, limits, &timers] {
          restartInactivity(timers, limits, reply, transfer);
          const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
          if (announced.isValid() && announced.toLongLong() > limits.largestBody) {
            stop(reply, *transfer, "the feed is too large");
          }
        });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, limits, &timers] {
      if (!transfer->stopReason.empty()) {
        return;
      }
      restartInactivity(timers, limits, reply, transfer);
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
          endTimers(*transfer);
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
    const corvane::qt::TransferLimits* limits, corvane::foundation::RunLoop* timers,
    corvane::qt::FeedFetch* fetch) {
  *fetch = corvane::qt::boundedTransfer(*limits, *timers);
}

// The program finds the entry point by name, with the header's type: this keeps the two in step.
[[maybe_unused]] static constexpr corvane::qt::MakeFeedTransfer kEntryPoint =
    corvaneMakeFeedTransfer;

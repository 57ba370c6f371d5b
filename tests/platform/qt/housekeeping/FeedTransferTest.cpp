/*
 * Tests the network feed fetch from networkFeedFetchForTesting against LocalServer, a loopback web
 * server whose answer each test scripts. Sockets run on Qt's real event loop. The transfer's time
 * limits run on a VirtualRunLoop the test advances by hand, so the inactivity limit and the
 * deadline are hit at exact virtual times. The cases cover a whole body under either framing, the
 * size limit however the body is framed, and servers too slow or silent to finish.
 */
#include "platform/qt/housekeeping/FeedTransfer.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/housekeeping/FeedUpdater.h"
#include "tests/platform/qt/housekeeping/FeedServer.h"
#include "tests/platform/qt/housekeeping/FeedTexts.h"
#include "tests/support/VirtualRunLoop.h"

namespace corvane::qt {
namespace {

using feedserver::fetchNow;
using feedserver::header;
using feedserver::kTestLimits;
using feedserver::LocalServer;
using feedtexts::feed;
using feedtexts::item;

// Writes `piece` to `socket` every `interval` until the client goes.
void keepWriting(QTcpSocket* socket, const QByteArray& piece, std::chrono::milliseconds interval) {
  // Parented to the socket, the timer is destroyed with it, which ends the writing.
  auto* timer = new QTimer(socket);
  QObject::connect(timer, &QTimer::timeout, socket, [socket, piece] {
    // Only as fast as the client takes it, so that the server itself stays small.
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1 << 20) {
      socket->write(piece);
    }
  });
  timer->start(interval);
}

TEST(NetworkFeedFetch, ABodyWithinTheLimitArrivesWhole) {
  const std::string text = feed({item("1.3")});
  const QByteArray body(text.data(), static_cast<qsizetype>(text.size()));
  // A body framed by its length and one ended by closing the connection must both arrive.
  for (const QByteArray& framing :
       {QByteArray("Content-Length: ") + QByteArray::number(body.size()) + "\r\n",
        QByteArray("Connection: close\r\n")}) {
    SCOPED_TRACE(framing.toStdString());
    LocalServer server([&](QTcpSocket* socket) {
      socket->write(header(framing) + body);
      socket->disconnectFromHost();
    });
    // This test never advances the virtual clock.
    corvane::testing::VirtualRunLoop timers;
    const auto [fetched, failure] =
        fetchNow(networkFeedFetchForTesting(kTestLimits, CORVANE_FEED_TRANSFER_FOLDER, timers),
                 server.address());
    EXPECT_EQ(fetched, text);
    EXPECT_EQ(failure, "");
  }
}

TEST(NetworkFeedFetch, TheSizeLimitHoldsWhileTheBodyArrives) {
  struct Case {
    const char* name;
    std::function<void(QTcpSocket*)> respond;
  };
  // kTestLimits sets largestBody to 64 * 1024 = 65536 bytes.
  const auto limit = kTestLimits.largestBody;
  const Case cases[] = {
      {"one byte more than the limit",
       [&](QTcpSocket* socket) {
         // 65537 bytes, announced and sent at once, pass the limit by one.
         socket->write(header("Content-Length: " + QByteArray::number(limit + 1) + "\r\n") +
                       QByteArray(limit + 1, 'x'));
       }},
      {"a gigabyte announced, sent slowly",
       [&](QTcpSocket* socket) {
         socket->write(header("Content-Length: 1073741824\r\n"));
         keepWriting(socket, QByteArray(1024, 'x'), std::chrono::milliseconds(100));
       }},
      {"an endless chunked body",
       [&](QTcpSocket* socket) {
         socket->write(header("Transfer-Encoding: chunked\r\n"));
         // Chunk size 4000 is hexadecimal for 0x4000 = 16384 bytes: four chunks reach 65536, and a
         // fifth passes it.
         keepWriting(socket, "4000\r\n" + QByteArray(0x4000, 'x') + "\r\n",
                     std::chrono::milliseconds(1));
       }},
      {"an endless body without a length",
       [&](QTcpSocket* socket) {
         socket->write(header("Connection: close\r\n"));
         // Without a length or chunking, the body runs until the connection closes, which never
         // happens here.
         keepWriting(socket, QByteArray(0x4000, 'x'), std::chrono::milliseconds(1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalServer server(c.respond);
    corvane::testing::VirtualRunLoop timers;
    const auto [fetched, failure] =
        fetchNow(networkFeedFetchForTesting(kTestLimits, CORVANE_FEED_TRANSFER_FOLDER, timers),
                 server.address());
    EXPECT_EQ(fetched, std::nullopt);
    // Every shape ends with the same failure text and no feed text.
    EXPECT_EQ(failure, "the feed is too large");
    // The transfer is ended, not left to run on.
    EXPECT_TRUE(testing::processEventsUntil([&] { return server.closed > 0; }, 5));
  }
}

// Whether one of the transfer's timers is due `seconds` after `start`: the transfer waits until
// then.
bool waitsUntil(const corvane::testing::VirtualRunLoop& timers, foundation::Date start,
                double seconds) {
  // A match is within 1e-6 second; a timer whose isValid is false is skipped.
  return std::any_of(timers.added.begin(), timers.added.end(), [&](const auto& added) {
    return added.timer->isValid() &&
           std::abs(added.timer->fireDate().timeIntervalSince(start) - seconds) < 1e-6;
  });
}

TEST(NetworkFeedFetch, ASlowServerCantHoldACheckOpen) {
  // What the server writes, in seconds on the test's clock after the request.
  struct Write {
    double at;
    QByteArray bytes;
  };
  struct Case {
    const char* name;
    std::vector<Write> writes;
    std::string failure;
    double endsAt;
  };
  const QByteArray announced = header("Content-Length: 1000\r\n");
  // The header comes at 0.1 s, then one byte every 0.1 s from 0.2 s to 4.0 s. That is 39 of the
  // 1000 announced bytes, with no gap near the 1 s inactivity limit.
  std::vector<Write> trickle{{0.1, announced}};
  for (int step = 2; step <= 40; ++step) {
    trickle.push_back({0.1 * step, "x"});
  }
  // With kTestLimits, these are 1.0 and 2.5 seconds.
  const double inactivity = std::chrono::duration<double>(kTestLimits.inactivity).count();
  const double deadline = std::chrono::duration<double>(kTestLimits.deadline).count();
  const Case cases[] = {
      {"silent after the request", {}, "the server stopped sending", inactivity},
      {"silent after the header",
       {{0.5, announced}},
       "the server stopped sending",
       0.5 + inactivity},
      // Each byte restarts the inactivity limit; only the deadline ends this.
      {"one byte at a time, never idle for long", trickle, "the server took too long", deadline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    corvane::testing::VirtualRunLoop timers;
    QTcpSocket* connection = nullptr;
    // The server keeps the socket and answers nothing; the test writes to it at the times each
    // case sets.
    LocalServer server([&](QTcpSocket* socket) { connection = socket; });
    const FeedFetch fetch =
        networkFeedFetchForTesting(kTestLimits, CORVANE_FEED_TRANSFER_FOLDER, timers);
    const foundation::Date start = timers.now();
    std::optional<double> endedAt;
    std::optional<std::string> fetched;
    std::string failure;
    fetch(server.address(), [&](std::optional<std::string> text, std::string reason) {
      fetched = std::move(text);
      failure = std::move(reason);
      endedAt = timers.now().timeIntervalSince(start);
    });
    // Writes need the server's socket, which exists only once the fetch has connected.
    ASSERT_TRUE(testing::processEventsUntil([&] { return connection != nullptr; }));
    for (const Write& write : c.writes) {
      // The clock moves to the write's time first, firing any limit due before it; once the fetch
      // has ended, the remaining writes are dropped.
      timers.advanceTo(start.secondsSinceBoot() + write.at);
      if (endedAt) {
        break;
      }
      connection->write(write.bytes);
      connection->flush();
      // The client has taken the bytes once it waits for more from now on.
      ASSERT_TRUE(testing::processEventsUntil(
          [&] { return endedAt || waitsUntil(timers, start, write.at + inactivity); }));
    }
    // After the scripted writes, pending timers fire in order until one ends the fetch.
    while (!endedAt) {
      const auto next = timers.nextFireTime();
      // If no timer is left while the fetch is unfinished, it would wait forever.
      ASSERT_TRUE(next.has_value());
      timers.advanceTo(*next);
    }
    // Worked case: silent after the header, the last activity is at 0.5 s, so the 1 s inactivity
    // limit ends the fetch at 1.5 s.
    EXPECT_NEAR(*endedAt, c.endsAt, 1e-6);
    EXPECT_EQ(fetched, std::nullopt);
    EXPECT_EQ(failure, c.failure);
    // The transfer is ended, not left to run on.
    EXPECT_TRUE(testing::processEventsUntil([&] { return server.closed > 0; }));
  }
}

}  // namespace
}  // namespace corvane::qt

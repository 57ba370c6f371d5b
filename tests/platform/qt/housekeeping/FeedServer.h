#pragma once

// A web server on this machine for the tests of the feed's network fetch, and a fetch that waits
// for its answer.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/qt/housekeeping/FeedTransfer.h"
#include "tests/support/DesktopBus.h"

namespace corvane::qt::feedserver {

// Runs the event loop until the fetch has answered; the answer comes from the event loop.
inline std::pair<std::optional<std::string>, std::string> fetchNow(const FeedFetch& fetch,
                                                                   const std::string& address) {
  bool isDone = false;
  std::pair<std::optional<std::string>, std::string> answer;
  fetch(address, [&](std::optional<std::string> text, std::string failure) {
    answer = {std::move(text), std::move(failure)};
    isDone = true;
  });
  EXPECT_FALSE(isDone);
  EXPECT_TRUE(corvane::qt::testing::processEventsUntil([&] { return isDone; }, 30));
  return answer;
}

// A web server on this machine that answers each request with `respond`, which gets the
// connection and may keep writing to it later.
class LocalServer {
 public:
  explicit LocalServer(std::function<void(QTcpSocket*)> answer) : respond(std::move(answer)) {
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { ++closed; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          request += socket->readAll();
          if (!hasAnswered && request.contains("\r\n\r\n")) {
            hasAnswered = true;
            this->respond(socket);
          }
        });
      }
    });
  }

  [[nodiscard]] std::string address() const {
    return "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/appcast.xml";
  }

  QTcpServer server;
  std::function<void(QTcpSocket*)> respond;
  QByteArray request;
  bool hasAnswered = false;
  int closed = 0;
};

inline QByteArray header(const QByteArray& lines) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n" + lines + "\r\n";
}

// Limits small enough for a test; the time limits run on the test's virtual clock.
inline constexpr TransferLimits kTestLimits{
    std::int64_t{64} * 1024, std::chrono::milliseconds(1000), std::chrono::milliseconds(2500)};

}  // namespace corvane::qt::feedserver

#pragma once

// How many reads of the exported menu each client, and all clients together, may make. Reads of
// the whole menu cost more than anything else a client can ask for, so each client has a budget
// of them, far above what hosts read, and the bus one for all clients together; a read beyond
// either is refused. Main thread only.

#include <QString>

#include <chrono>
#include <functional>
#include <map>

namespace corvane::qt {

class ReadBudget final {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Reads a client may make at once, and how many come back each second. Hosts read a few times
  // at each opening of the menu and at each change they are told of.
  static constexpr double kReadBurst = 100;
  static constexpr double kReadsPerSecond = 50;
  // The same for all clients together, however many connect. Its last part is kept for clients
  // that asked little lately (most of their own budget left), so that a panel is answered while
  // others flood.
  static constexpr double kBusReadBurst = 200;
  static constexpr double kBusReadsPerSecond = 100;
  static constexpr double kBusReadsKeptForFewReaders = 100;
  static constexpr double kFewReadersBudget = 80;
  // Clients remembered before those whose budget is full again are forgotten: the memory kept is
  // bounded by the clients that read at full speed, however many come and go.
  static constexpr std::size_t kKeptBeforePruning = 64;

  // `clock`: the time that refills the budgets.
  explicit ReadBudget(Clock clock);

  // Takes one read from the budget of `sender` and from the bus's; false when either has none
  // left for it. A refused read still counts against the client that asked.
  bool take(const QString& sender);
  // The clients whose budget is remembered (not full).
  [[nodiscard]] std::size_t clientsRemembered() const { return clients.size(); }

 private:
  struct Bucket {
    double reads;
    std::chrono::steady_clock::time_point refilled;
  };

  Clock clock;
  // Only clients that read lately: a full budget is the same as none.
  std::map<QString, Bucket> clients;
  Bucket bus;
};

}  // namespace corvane::qt

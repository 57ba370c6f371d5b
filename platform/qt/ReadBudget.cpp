#include "platform/qt/ReadBudget.h"

#include <algorithm>
#include <utility>

namespace corvane::qt {

ReadBudget::ReadBudget(Clock readClock)
    : clock(std::move(readClock)), bus{kBusReadBurst, clock()} {}

bool ReadBudget::take(const QString& sender) {
  const auto now = clock();
  const auto refilledAt = [now](const Bucket& budget, double burst, double perSecond) {
    const std::chrono::duration<double> since = now - budget.refilled;
    return std::min(burst, budget.reads + std::max(0.0, since.count()) * perSecond);
  };
  const auto refilled = [&](const Bucket& budget) {
    return refilledAt(budget, kReadBurst, kReadsPerSecond);
  };
  if (clients.size() >= kKeptBeforePruning) {
    std::erase_if(clients, [&](const auto& entry) { return refilled(entry.second) >= kReadBurst; });
  }
  const auto [entry, isNew] = clients.try_emplace(sender, Bucket{kReadBurst, now});
  Bucket& budget = entry->second;
  if (!isNew) {
    budget.reads = refilled(budget);
    budget.refilled = now;
  }
  bus.reads = refilledAt(bus, kBusReadBurst, kBusReadsPerSecond);
  bus.refilled = now;
  if (budget.reads < 1) {
    return false;
  }
  // A client that asked much lately leaves the bus's last reads to those that did not. What it
  // asks counts, answered or not: a client refused by the bus's budget is no less of a flood.
  const bool isFewReader = budget.reads >= kFewReadersBudget;
  budget.reads -= 1;
  const double busFloor = isFewReader ? 0 : kBusReadsKeptForFewReaders;
  if (bus.reads < busFloor + 1) {
    return false;
  }
  bus.reads -= 1;
  return true;
}

}  // namespace corvane::qt

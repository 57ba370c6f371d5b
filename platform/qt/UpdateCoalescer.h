#pragma once

// Holding back repeated updates of the exported menu: what clients ask for many times within one
// event-loop turn, or what changes many times in it, is done once. A turn ends when the calls
// already queued for it have run: what these post runs after them. Main thread only.

#include <QObject>

#include <functional>
#include <set>
#include <utility>

namespace corvane::qt {

// One update per event-loop turn.
class UpdateCoalescer final {
 public:
  // `context`: the object whose posted calls end the turn; it outlives this.
  explicit UpdateCoalescer(QObject* turnContext) : context(turnContext) {}

  // True, once per event-loop turn, when no update ran in this turn yet.
  bool takeTurn();
  // True the first time `id` is chosen in this event-loop turn.
  bool chooseOncePerTurn(int id);

 private:
  QObject* context;
  bool isTurnTaken = false;
  std::set<int> chosenThisTurn;
  bool isChoiceTurnScheduled = false;
};

// A task that runs once at the next event-loop turn however often it is asked for before then.
class NextTurnTask final {
 public:
  // `context`: the object the call is posted to; it outlives this.
  NextTurnTask(QObject* turnContext, std::function<void()> work)
      : context(turnContext), task(std::move(work)) {}

  void schedule();

 private:
  QObject* context;
  std::function<void()> task;
  bool isScheduled = false;
};

}  // namespace corvane::qt

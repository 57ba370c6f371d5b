#include "platform/qt/UpdateCoalescer.h"

#include <QMetaObject>

namespace corvane::qt {

bool UpdateCoalescer::takeTurn() {
  if (isTurnTaken) {
    return false;
  }
  isTurnTaken = true;
  // Posted now, so it runs after every call already queued for this turn.
  QMetaObject::invokeMethod(
      context, [this] { isTurnTaken = false; }, Qt::QueuedConnection);
  return true;
}

bool UpdateCoalescer::chooseOncePerTurn(int id) {
  if (!chosenThisTurn.insert(id).second) {
    return false;
  }
  if (!isChoiceTurnScheduled) {
    isChoiceTurnScheduled = true;
    // Posted now, so it runs after every call already queued for this turn.
    QMetaObject::invokeMethod(
        context,
        [this] {
          isChoiceTurnScheduled = false;
          chosenThisTurn.clear();
        },
        Qt::QueuedConnection);
  }
  return true;
}

void NextTurnTask::schedule() {
  if (isScheduled) {
    return;
  }
  isScheduled = true;
  QMetaObject::invokeMethod(
      context,
      [this] {
        isScheduled = false;
        task();
      },
      Qt::QueuedConnection);
}

}  // namespace corvane::qt

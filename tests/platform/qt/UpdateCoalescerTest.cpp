/*
 * Checks UpdateCoalescer's two per-turn gates and NextTurnTask against Qt's event loop. A gate
 * answers true only on its first call in a turn, and chooseOncePerTurn does so for each item
 * separately. A task scheduled any number of times runs once, when queued calls next run. Each
 * test ends a turn with processEvents.
 */
#include "platform/qt/UpdateCoalescer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

namespace corvane::qt {
namespace {

// A turn ends when the calls already queued for it have run.
void nextTurn() {
  QCoreApplication::processEvents();
}

TEST(UpdateCoalescerTest, OneTurnIsTakenOncePerEventLoopTurn) {
  QObject context;
  UpdateCoalescer turns(&context);
  EXPECT_TRUE(turns.takeTurn());
  EXPECT_FALSE(turns.takeTurn());
  EXPECT_FALSE(turns.takeTurn());
  nextTurn();
  EXPECT_TRUE(turns.takeTurn());
}

TEST(UpdateCoalescerTest, EachItemIsChosenOncePerEventLoopTurn) {
  QObject context;
  UpdateCoalescer choices(&context);
  EXPECT_TRUE(choices.chooseOncePerTurn(3));
  EXPECT_TRUE(choices.chooseOncePerTurn(4));
  EXPECT_FALSE(choices.chooseOncePerTurn(3));
  nextTurn();
  EXPECT_TRUE(choices.chooseOncePerTurn(3));
}

TEST(UpdateCoalescerTest, ATaskAskedForManyTimesRunsOnceAtTheNextTurn) {
  QObject context;
  int runs = 0;
  NextTurnTask task(&context, [&] { ++runs; });
  for (int ask = 0; ask < 5; ++ask) {
    task.schedule();
  }
  EXPECT_EQ(runs, 0);
  nextTurn();
  EXPECT_EQ(runs, 1);
  // A second turn with no new schedule runs nothing more.
  nextTurn();
  EXPECT_EQ(runs, 1);
  task.schedule();
  nextTurn();
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace corvane::qt

/*
 * Tests of one-shot change tracking. FakeObservable reports every getter read to its registrar
 * through access and wraps every store in withMutation. tracker.track runs an evaluation, records
 * each property read during it, returns the evaluation's result and arms a callback. That callback
 * fires once, after the next store to any recorded property. The tests cover re-tracking from the
 * callback, cancel, restart, destruction of either side, nested evaluations, and callbacks that
 * cancel, destroy or store.
 */
#include "platform/Observation.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace corvane::observation {
namespace {

// An observable with two integer properties.
class FakeObservable {
 public:
  // Each instance owns its own registrar, so these ids only have to be distinct within one object;
  // a store to another instance's kFirst reaches no tracker of this one.
  enum : PropertyId { kFirst, kSecond };

  // access runs before the value is returned. During an evaluation it records this property;
  // outside one it records nothing (see ReadsOutsideAnEvaluationRecordNothing).
  [[nodiscard]] int first() const {
    registrar.access(this, kFirst);
    return storedFirst;
  }
  void setFirst(int value) {
    // The store happens inside the lambda, and the callback sees 5 in CallsBackOnce…, so callbacks
    // run after the new value is in place.
    registrar.withMutation(this, kFirst, [&] { storedFirst = value; });
  }
  [[nodiscard]] int second() const {
    registrar.access(this, kSecond);
    return storedSecond;
  }
  void setSecond(int value) {
    registrar.withMutation(this, kSecond, [&] { storedSecond = value; });
  }

 private:
  int storedFirst = 0;
  int storedSecond = 0;
  // Destroyed with the object. SurvivesTheObservedObject shows the tracker then stops tracking and
  // never calls back.
  ObservationRegistrar registrar;
};

TEST(ObservationTracker, ReturnsWhatTheEvaluationReturns) {
  FakeObservable observable;
  observable.setFirst(7);
  ObservationTracker tracker;
  EXPECT_EQ(tracker.track([&] { return observable.first() * 2; }, [] {}), 14);
}

TEST(ObservationTracker, CallsBackOnceAfterTheStoreOfAPropertyItRead) {
  FakeObservable observable;
  ObservationTracker tracker;
  std::vector<int> seen;
  tracker.track([&] { return observable.first(); }, [&] { seen.push_back(observable.first()); });
  EXPECT_TRUE(tracker.isTracking());

  observable.setFirst(5);
  // The callback is one-shot: after the store of 5 it is disarmed, so this store of 6 is not seen.
  observable.setFirst(6);

  EXPECT_EQ(seen, std::vector<int>{5});
  EXPECT_FALSE(tracker.isTracking());
}

TEST(ObservationTracker, IgnoresPropertiesAndObjectsItDidNotRead) {
  FakeObservable read;
  FakeObservable other;
  ObservationTracker tracker;
  int calls = 0;
  tracker.track([&] { return read.first(); }, [&] { ++calls; });

  read.setSecond(1);
  other.setFirst(1);

  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(tracker.isTracking());
}

TEST(ObservationTracker, DependsOnEveryPropertyTheEvaluationRead) {
  for (const bool isFirstWritten : {true, false}) {
    SCOPED_TRACE(isFirstWritten ? "first written" : "second written");
    FakeObservable observable;
    ObservationTracker tracker;
    int calls = 0;
    tracker.track([&] { return observable.first() + observable.second(); }, [&] { ++calls; });
    if (isFirstWritten) {
      observable.setFirst(1);
    } else {
      observable.setSecond(1);
    }
    EXPECT_EQ(calls, 1);
  }
}

// Because the callback re-tracks, every store fires, including a second store of the same value 1;
// there is no equality filter, so evaluated gets 0, then 1, 1, 2.
TEST(ObservationTracker, FollowsEveryChangeWhenTheCallbackTracksAgain) {
  FakeObservable observable;
  ObservationTracker tracker;
  std::vector<int> evaluated;
  // Held in a std::function so the lambda can pass itself as the callback.
  std::function<void()> evaluate = [&] {
    evaluated.push_back(tracker.track([&] { return observable.first(); }, evaluate));
  };
  evaluate();

  observable.setFirst(1);
  observable.setFirst(1);
  observable.setFirst(2);

  EXPECT_EQ(evaluated, (std::vector<int>{0, 1, 1, 2}));
}

// The store made during the evaluation does not fire the callback being armed; only the later
// store of 9 does.
TEST(ObservationTracker, IgnoresMutationsWhileTheEvaluationRuns) {
  FakeObservable observable;
  ObservationTracker tracker;
  int calls = 0;
  tracker.track(
      [&] {
        const int value = observable.first();
        observable.setFirst(value + 1);
        return value;
      },
      [&] { ++calls; });
  EXPECT_EQ(calls, 0);

  observable.setFirst(9);
  EXPECT_EQ(calls, 1);
}

TEST(ObservationTracker, EndsWithoutCallbackWhenCancelledRestartedOrDestroyed) {
  enum class Ending { cancel, restart, destroy };
  for (const Ending ending : {Ending::cancel, Ending::restart, Ending::destroy}) {
    SCOPED_TRACE(static_cast<int>(ending));
    FakeObservable observable;
    auto tracker = std::make_unique<ObservationTracker>();
    int calls = 0;
    tracker->track([&] { return observable.first(); }, [&] { ++calls; });
    switch (ending) {
      case Ending::cancel:
        tracker->cancel();
        break;
      case Ending::restart:
        // Restarting replaces the recorded dependencies with second only, so the store to first
        // below calls nothing.
        tracker->track([&] { return observable.second(); }, [] {});
        break;
      case Ending::destroy:
        tracker.reset();
        break;
    }
    observable.setFirst(1);
    EXPECT_EQ(calls, 0);
  }
}

TEST(ObservationTracker, SurvivesTheObservedObject) {
  auto observable = std::make_unique<FakeObservable>();
  ObservationTracker tracker;
  tracker.track([&] { return observable->first(); }, [] { FAIL(); });
  observable.reset();
  EXPECT_FALSE(tracker.isTracking());
}

// An evaluation that read nothing leaves no dependency to wait on.
TEST(ObservationTracker, IsNotTrackingAfterAnEvaluationThatReadNothing) {
  ObservationTracker tracker;
  tracker.track([] { return 0; }, [] {});
  EXPECT_FALSE(tracker.isTracking());
}

// Reads made inside inner.track during outer's evaluation count for both trackers, so one store to
// second calls back both.
TEST(ObservationTracker, AnEnclosingEvaluationDependsOnWhatAnInnerOneRead) {
  FakeObservable observable;
  ObservationTracker outer;
  ObservationTracker inner;
  int outerCalls = 0;
  int innerCalls = 0;
  outer.track(
      [&] {
        return observable.first() +
               inner.track([&] { return observable.second(); }, [&] { ++innerCalls; });
      },
      [&] { ++outerCalls; });

  observable.setSecond(1);

  EXPECT_EQ(outerCalls, 1);
  EXPECT_EQ(innerCalls, 1);
}

TEST(ObservationTracker, ReadsOutsideAnEvaluationRecordNothing) {
  FakeObservable observable;
  ObservationTracker tracker;
  int calls = 0;
  tracker.track([&] { return observable.first(); }, [&] { ++calls; });
  (void)observable.second();

  observable.setSecond(1);
  EXPECT_EQ(calls, 0);
}

TEST(ObservationRegistrar, CallsBackEveryDependentTrackerOfTheProperty) {
  FakeObservable observable;
  ObservationTracker a;
  ObservationTracker b;
  int calls = 0;
  a.track([&] { return observable.first(); }, [&] { ++calls; });
  b.track([&] { return observable.first(); }, [&] { ++calls; });

  observable.setFirst(1);
  EXPECT_EQ(calls, 2);
}

// Whichever callback runs first cancels the other one, and the registrar skips a cancelled
// tracker, so exactly one call happens whatever the order.
TEST(ObservationRegistrar, SkipsATrackerThatAnEarlierCallbackCancelled) {
  FakeObservable observable;
  ObservationTracker a;
  ObservationTracker b;
  int calls = 0;
  a.track([&] { return observable.first(); },
          [&] {
            ++calls;
            b.cancel();
          });
  b.track([&] { return observable.first(); },
          [&] {
            ++calls;
            a.cancel();
          });

  observable.setFirst(1);
  EXPECT_EQ(calls, 1);
}

// Two reads of the same property record one dependency, so the store triggers a single callback.
TEST(ObservationRegistrar, CallsBackATrackerOnceEvenWhenItReadThePropertyTwice) {
  FakeObservable observable;
  ObservationTracker tracker;
  int calls = 0;
  tracker.track([&] { return observable.first() + observable.first(); }, [&] { ++calls; });
  observable.setFirst(1);
  EXPECT_EQ(calls, 1);
}

// The callback destroys the tracker it belongs to; the registrar must not touch that tracker after
// the call.
TEST(ObservationRegistrar, AllowsACallbackToDestroyItsOwnTracker) {
  FakeObservable observable;
  auto tracker = std::make_unique<ObservationTracker>();
  int calls = 0;
  tracker->track([&] { return observable.first(); },
                 [&] {
                   ++calls;
                   tracker.reset();
                 });
  observable.setFirst(1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(tracker, nullptr);
}

// A callback may store to another property while notification is still running; the tracker on
// second then reads the new value 4.
TEST(ObservationRegistrar, AllowsACallbackToMutateAgain) {
  FakeObservable observable;
  ObservationTracker first;
  ObservationTracker second;
  std::optional<int> secondSaw;
  first.track([&] { return observable.first(); },
              [&] { observable.setSecond(observable.first()); });
  second.track([&] { return observable.second(); }, [&] { secondSaw = observable.second(); });

  observable.setFirst(4);
  EXPECT_EQ(secondSaw, 4);
}

}  // namespace
}  // namespace corvane::observation

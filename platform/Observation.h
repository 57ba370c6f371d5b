#pragma once

// Change tracking for observable objects. An observable object keeps an
// ObservationRegistrar, reports every read of a property to it with `access`
// and performs every notifying store inside `withMutation`. An
// ObservationTracker runs an evaluation, records which properties it read and
// calls back once when any of them is later mutated.
//
// Everything here belongs to the main thread: accesses, mutations, callbacks
// and destruction all happen there, and nothing is locked.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::observation {

// Which property of an observed object: a number that the object's class
// gives each of its properties, unique within that class.
using PropertyId = std::uint32_t;

namespace detail {
struct Tracking;
}

// The bookkeeping of one observable object: which trackings depend on which of
// its properties. Neither copyable nor movable, since trackings refer to it by
// address. Destroying it drops every dependency on it; it must not be destroyed
// inside its own mutation bracket.
class ObservationRegistrar {
 public:
  ObservationRegistrar() = default;
  ~ObservationRegistrar();
  ObservationRegistrar(const ObservationRegistrar&) = delete;
  ObservationRegistrar& operator=(const ObservationRegistrar&) = delete;

  // Reports a read of `property` of `subject`. During a tracker's evaluation
  // the tracker (and every tracker whose evaluation encloses it) then depends
  // on that property; outside any evaluation nothing happens.
  void access(const void* subject, PropertyId property) const;

  // Performs `mutation`, the store of a new value of `property` of `subject`,
  // and then calls back, once each, every tracker that depended on that
  // property when the bracket began. The callbacks run after the store, so
  // they read the new value; each tracking ends as it is called back.
  template <std::invocable Mutation>
  void withMutation(const void* subject, PropertyId property, Mutation&& mutation) {
    const std::uint64_t before = willSet();
    std::invoke(std::forward<Mutation>(mutation));
    didSet(subject, property, before);
  }

 private:
  friend struct detail::Tracking;

  struct Dependency {
    detail::Tracking* tracking;
    const void* subject;
    PropertyId property;
  };

  [[nodiscard]] std::uint64_t willSet() const;
  void didSet(const void* subject, PropertyId property, std::uint64_t before);
  void forget(const detail::Tracking* tracking) const;

  mutable std::vector<Dependency> dependencies;
};

// Tracks the properties read by one evaluation at a time. Destroying the
// tracker, or starting a new evaluation, ends the previous tracking without a
// callback.
class ObservationTracker {
 public:
  ObservationTracker();
  ~ObservationTracker();
  ObservationTracker(const ObservationTracker&) = delete;
  ObservationTracker& operator=(const ObservationTracker&) = delete;

  // Runs `apply` and returns its result. Every property that `apply` reads
  // through a registrar becomes a dependency; the first mutation of any of
  // them after `apply` has returned calls `onChange` once, on the main thread,
  // after the new value is stored. Mutations while `apply` runs call nothing.
  // `onChange` may call `track` again to follow the next change.
  template <std::invocable Apply>
  std::invoke_result_t<Apply> track(Apply&& apply, std::function<void()> onChange) {
    const Evaluation evaluation(*this, std::move(onChange));
    return std::invoke(std::forward<Apply>(apply));
  }

  // Ends the current tracking without a callback.
  void cancel();

  // True from the end of an evaluation that read at least one property until
  // its callback or its cancellation.
  [[nodiscard]] bool isTracking() const;

 private:
  // Marks the span of one evaluation: accesses are recorded from its
  // construction and the tracking is armed at its destruction.
  class Evaluation {
   public:
    Evaluation(ObservationTracker& tracker, std::function<void()> onChange);
    ~Evaluation();
    Evaluation(const Evaluation&) = delete;
    Evaluation& operator=(const Evaluation&) = delete;

   private:
    std::uint64_t serial;
  };

  std::unique_ptr<detail::Tracking> current;
};

}  // namespace corvane::observation

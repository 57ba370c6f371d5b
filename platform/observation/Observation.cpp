#include "platform/Observation.h"

#include <algorithm>

namespace corvane::observation {

namespace detail {

namespace {

// The trackings whose evaluations are running, innermost last. A read counts for
// all of them, as an enclosing evaluation depends on whatever its inner ones read.
thread_local std::vector<Tracking*> evaluating;
// Trackings are numbered in order of creation, so that a mutation calls back
// only those that existed when it began, never one started by a callback.
thread_local std::uint64_t nextSerial = 0;

}  // namespace

struct Tracking {
  explicit Tracking(std::function<void()> callback)
      : onChange(std::move(callback)), serial(nextSerial++) {}

  ~Tracking() {
    detach();
    std::erase(evaluating, this);
  }

  Tracking(const Tracking&) = delete;
  Tracking& operator=(const Tracking&) = delete;

  void depend(const ObservationRegistrar& registrar, const void* subject, PropertyId property) {
    auto& dependencies = registrar.dependencies;
    const bool isKnown =
        std::ranges::any_of(dependencies, [&](const ObservationRegistrar::Dependency& dependency) {
          return dependency.tracking == this && dependency.subject == subject &&
                 dependency.property == property;
        });
    if (isKnown) {
      return;
    }
    dependencies.push_back({this, subject, property});
    if (std::ranges::find(registrars, &registrar) == registrars.end()) {
      registrars.push_back(&registrar);
    }
  }

  void detach() {
    for (const ObservationRegistrar* registrar : registrars) {
      registrar->forget(this);
    }
    registrars.clear();
    isArmed = false;
  }

  std::function<void()> onChange;
  const std::uint64_t serial;
  bool isArmed = false;
  std::vector<const ObservationRegistrar*> registrars;
};

}  // namespace detail

ObservationRegistrar::~ObservationRegistrar() {
  for (const Dependency& dependency : dependencies) {
    std::erase(dependency.tracking->registrars, this);
  }
}

void ObservationRegistrar::access(const void* subject, PropertyId property) const {
  for (detail::Tracking* tracking : detail::evaluating) {
    tracking->depend(*this, subject, property);
  }
}

std::uint64_t ObservationRegistrar::willSet() const {
  return detail::nextSerial;
}

void ObservationRegistrar::didSet(const void* subject, PropertyId property, std::uint64_t before) {
  // Each callback may cancel, start or end other trackings, or mutate again,
  // so the dependencies are searched afresh after every one.
  for (;;) {
    const auto due = std::ranges::find_if(dependencies, [&](const Dependency& dependency) {
      return dependency.subject == subject && dependency.property == property &&
             dependency.tracking->isArmed && dependency.tracking->serial < before;
    });
    if (due == dependencies.end()) {
      return;
    }
    detail::Tracking& tracking = *due->tracking;
    std::function<void()> onChange = std::move(tracking.onChange);
    tracking.detach();
    if (onChange) {
      onChange();
    }
  }
}

void ObservationRegistrar::forget(const detail::Tracking* tracking) const {
  std::erase_if(dependencies,
                [&](const Dependency& dependency) { return dependency.tracking == tracking; });
}

ObservationTracker::ObservationTracker() = default;

ObservationTracker::~ObservationTracker() = default;

void ObservationTracker::cancel() {
  current.reset();
}

bool ObservationTracker::isTracking() const {
  return current != nullptr && current->isArmed && !current->registrars.empty();
}

ObservationTracker::Evaluation::Evaluation(ObservationTracker& tracker,
                                           std::function<void()> onChange) {
  tracker.current = std::make_unique<detail::Tracking>(std::move(onChange));
  serial = tracker.current->serial;
  detail::evaluating.push_back(tracker.current.get());
}

ObservationTracker::Evaluation::~Evaluation() {
  // The tracking is gone if the evaluation cancelled or restarted its own
  // tracker; then there is nothing left to arm.
  const auto running = std::ranges::find_if(
      detail::evaluating,
      [&](const detail::Tracking* tracking) { return tracking->serial == serial; });
  if (running == detail::evaluating.end()) {
    return;
  }
  detail::Tracking* tracking = *running;
  detail::evaluating.erase(running);
  tracking->isArmed = true;
}

}  // namespace corvane::observation

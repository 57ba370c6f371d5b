/*
 * Implements the service-management and updater doubles. Each register or unregister call is
 * recorded, then either returns a queued failure or switches the status. Each updater creation is
 * recorded, runs the test's hook and keeps a raw pointer to the controller it hands out.
 */
#include "tests/support/FakeServices.h"

#include <utility>

namespace corvane::testing {

std::optional<foundation::Error> FakeAppService::registerService() {
  calls.emplace_back("register");
  if (failure) {
    // The failure is cleared, so only the next call fails, and the status is left unchanged.
    return std::exchange(failure, std::nullopt);
  }
  currentStatus = servicemanagement::AppServiceStatus::enabled;
  return std::nullopt;
}

std::optional<foundation::Error> FakeAppService::unregisterService() {
  calls.emplace_back("unregister");
  if (failure) {
    return std::exchange(failure, std::nullopt);
  }
  currentStatus = servicemanagement::AppServiceStatus::notRegistered;
  return std::nullopt;
}

std::unique_ptr<updater::UpdaterController> FakeUpdater::makeController(
    bool startsUpdater, updater::UserDriverDelegate* userDriverDelegate) {
  creations.push_back({startsUpdater, userDriverDelegate});
  if (onCreation) {
    // The hook runs before the controller is made, so a step log shows the creation at the moment
    // it was asked for.
    onCreation();
  }
  auto controller = std::make_unique<FakeUpdaterController>();
  // The caller owns the controller, so this pointer stays valid only while the caller keeps it.
  controllers.push_back(controller.get());
  return controller;
}

}  // namespace corvane::testing

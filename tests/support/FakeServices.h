#pragma once

// Recording doubles of the login-item service and the update framework.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServiceManagement.h"
#include "platform/Updater.h"

namespace corvane::testing {

class FakeAppService final : public servicemanagement::AppService {
 public:
  servicemanagement::AppServiceStatus status() override {
    ++statusReads;
    return currentStatus;
  }
  std::optional<foundation::Error> registerService() override;
  std::optional<foundation::Error> unregisterService() override;

  servicemanagement::AppServiceStatus currentStatus =
      servicemanagement::AppServiceStatus::notRegistered;
  // When set, the next register or unregister fails with it and changes nothing.
  std::optional<foundation::Error> failure;
  int statusReads = 0;
  std::vector<std::string> calls;
};

class FakeServiceManagement final : public servicemanagement::ServiceManagement {
 public:
  servicemanagement::AppService& mainAppService() override { return service; }
  FakeAppService service;
};

class FakeUpdaterController final : public updater::UpdaterController {
 public:
  void checkForUpdates() override { ++checks; }
  int checks = 0;
};

class FakeUpdater final : public updater::Updater {
 public:
  std::unique_ptr<updater::UpdaterController> makeController(
      bool startsUpdater, updater::UserDriverDelegate* userDriverDelegate) override;

  struct Creation {
    bool startsUpdater;
    updater::UserDriverDelegate* userDriverDelegate;
  };
  std::vector<Creation> creations;
  // Called as each controller is made, for tests of order.
  std::function<void()> onCreation;
  // The controllers made, still owned by whoever asked for them.
  std::vector<FakeUpdaterController*> controllers;
};

}  // namespace corvane::testing

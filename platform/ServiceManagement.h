#pragma once

// The application's own login item: whether the system starts the application when the user
// logs in. Standard types only; the backend is chosen by the build. Main thread only.

#include <cstdint>
#include <optional>

#include "platform/Foundation.h"

namespace corvane::servicemanagement {

enum class AppServiceStatus : std::int64_t {
  notRegistered = 0,
  // The system starts the application at login.
  enabled = 1,
  // Registered, but the user still has to allow it.
  requiresApproval = 2,
  // The system can't find the application's login item.
  notFound = 3,
};

class AppService {
 public:
  virtual ~AppService() = default;

  // Read afresh at every call.
  [[nodiscard]] virtual AppServiceStatus status() = 0;
  // Empty on success, else why it failed; nothing changed on failure.
  [[nodiscard]] virtual std::optional<foundation::Error> registerService() = 0;
  [[nodiscard]] virtual std::optional<foundation::Error> unregisterService() = 0;
};

class ServiceManagement {
 public:
  virtual ~ServiceManagement() = default;
  // The running application's own login item; the same object at every call.
  [[nodiscard]] virtual AppService& mainAppService() = 0;
};

}  // namespace corvane::servicemanagement

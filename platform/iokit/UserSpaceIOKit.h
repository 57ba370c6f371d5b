#pragma once

// The kernel-service operations served from user space: a table of services by
// class name, each a registry entry, a user client, or both. The Linux power
// source and the emulated MacBook both register their services here.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IOKit.h"

namespace corvane::iokit {

// Answers the structure calls made on a connection to a service.
class UserClient {
 public:
  virtual ~UserClient() = default;
  // Same contract as IOKit::connectCallStructMethod.
  [[nodiscard]] virtual KernReturn callStructMethod(std::uint32_t selector,
                                                    std::span<const std::uint8_t> input,
                                                    std::span<std::uint8_t> output,
                                                    std::size_t& outputSize) = 0;
};

// The properties of a registry entry, read afresh on every call.
class RegistryEntry {
 public:
  virtual ~RegistryEntry() = default;
  // The property's current value; empty when the entry has none of that name.
  [[nodiscard]] virtual std::optional<PropertyValue> property(std::string_view name) = 0;
};

class UserSpaceIOKit final : public IOKit {
 public:
  // Registers a service. Either part may be null; both must outlive this object. The first
  // service registered under a class name is the one that matching finds.
  void addService(std::string className, RegistryEntry* entry, UserClient* userClient);

  ServiceHandle getMatchingService(std::string_view className) override;
  KernReturn serviceOpen(ServiceHandle service, std::uint32_t type,
                         ConnectHandle& connection) override;
  KernReturn connectCallStructMethod(ConnectHandle connection, std::uint32_t selector,
                                     std::span<const std::uint8_t> input,
                                     std::span<std::uint8_t> output,
                                     std::size_t& outputSize) override;
  KernReturn serviceClose(ConnectHandle connection) override;
  KernReturn objectRelease(ServiceHandle service) override;
  std::optional<PropertyValue> registryEntryCreateProperty(ServiceHandle entry,
                                                           std::string_view name) override;

  // Handles handed out and not yet released or closed: a leak shows here.
  [[nodiscard]] std::size_t retainedServiceCountForTesting() const { return services.size(); }
  [[nodiscard]] std::size_t openConnectionCountForTesting() const { return connections.size(); }

 private:
  struct Service {
    std::string className;
    RegistryEntry* entry;
    UserClient* userClient;
  };

  [[nodiscard]] const Service* serviceFor(ServiceHandle handle) const;

  std::vector<Service> registered;
  // Handle → index into registered.
  std::map<ServiceHandle, std::size_t> services;
  std::map<ConnectHandle, std::size_t> connections;
  std::uint32_t nextHandle = 0x1000;
};

}  // namespace corvane::iokit

/*
 * Serves the kernel-service calls from tables in user space. Matching hands out a fresh handle
 * mapped to a registered service's index, opening that handle adds a connection handle mapped to
 * the same index, and struct calls on a connection go to that service's user client. Service and
 * connection handles share one counter starting at 0x1000. A connection maps to the index rather
 * than the service handle, so releasing the service leaves its connections open.
 */
#include "platform/iokit/UserSpaceIOKit.h"

namespace corvane::iokit {

void UserSpaceIOKit::addService(std::string className, RegistryEntry* entry,
                                UserClient* userClient) {
  registered.push_back(Service{std::move(className), entry, userClient});
}

const UserSpaceIOKit::Service* UserSpaceIOKit::serviceFor(ServiceHandle handle) const {
  auto found = services.find(handle);
  // Indexes rather than pointers are kept, so entries stay valid when registered grows.
  return found == services.end() ? nullptr : &registered[found->second];
}

ServiceHandle UserSpaceIOKit::getMatchingService(std::string_view className) {
  for (std::size_t index = 0; index < registered.size(); ++index) {
    if (registered[index].className == className) {
      // Each match gets a new handle, so matching the same class twice needs two releases.
      ServiceHandle handle = nextHandle++;
      services.emplace(handle, index);
      return handle;
    }
  }
  // 0 is the no-match answer.
  return 0;
}

KernReturn UserSpaceIOKit::serviceOpen(ServiceHandle service, std::uint32_t type,
                                       ConnectHandle& connection) {
  auto found = services.find(service);
  if (found == services.end()) {
    return kErrorBadArgument;
  }
  // Only type 0 is opened, and only on a service that has a user client.
  if (registered[found->second].userClient == nullptr || type != 0) {
    return kErrorUnsupported;
  }
  ConnectHandle handle = nextHandle++;
  connections.emplace(handle, found->second);
  connection = handle;
  return kSuccess;
}

KernReturn UserSpaceIOKit::connectCallStructMethod(ConnectHandle connection, std::uint32_t selector,
                                                   std::span<const std::uint8_t> input,
                                                   std::span<std::uint8_t> output,
                                                   std::size_t& outputSize) {
  auto found = connections.find(connection);
  if (found == connections.end()) {
    return kErrorNotOpen;
  }
  // On entry outputSize is the caller's capacity; the client sees only that much of output,
  // through the same reference it reports back.
  if (outputSize > output.size()) {
    return kErrorBadArgument;
  }
  // Non-null here, since serviceOpen refused services without a user client.
  return registered[found->second].userClient->callStructMethod(
      selector, input, output.first(outputSize), outputSize);
}

KernReturn UserSpaceIOKit::serviceClose(ConnectHandle connection) {
  return connections.erase(connection) == 1 ? kSuccess : kErrorNotOpen;
}

KernReturn UserSpaceIOKit::objectRelease(ServiceHandle service) {
  return services.erase(service) == 1 ? kSuccess : kErrorBadArgument;
}

std::optional<PropertyValue> UserSpaceIOKit::registryEntryCreateProperty(ServiceHandle entry,
                                                                         std::string_view name) {
  const Service* service = serviceFor(entry);
  if (service == nullptr || service->entry == nullptr) {
    return std::nullopt;
  }
  return service->entry->property(name);
}

}  // namespace corvane::iokit

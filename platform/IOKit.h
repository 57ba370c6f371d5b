#pragma once

// The kernel-service operations the power readings need: find a service by
// class name, open a user client on it and make one structure call, read a
// named property of a registry entry. Every operation runs on the main thread
// and is synchronous. Failures are return codes or empty values, never
// exceptions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::iokit {

// A registry entry or service; 0 means "none".
using ServiceHandle = std::uint32_t;
// An open user-client connection; 0 is never a valid connection.
using ConnectHandle = std::uint32_t;
// 0 is success, anything else a failure.
using KernReturn = std::int32_t;

inline constexpr KernReturn kSuccess = 0;
inline constexpr KernReturn kErrorNotFound = static_cast<KernReturn>(0xE00002F0);
inline constexpr KernReturn kErrorBadArgument = static_cast<KernReturn>(0xE00002C2);
inline constexpr KernReturn kErrorUnsupported = static_cast<KernReturn>(0xE00002C7);
inline constexpr KernReturn kErrorNotOpen = static_cast<KernReturn>(0xE00002CD);

struct PropertyValue;
// One key and its value in a dictionary. A struct of its own rather than a std::pair: a pair of
// the still incomplete PropertyValue is instantiated too early inside the variant below, which
// clang with GCC's standard library rejects.
struct PropertyEntry;

// Raw bytes of a data property.
using PropertyData = std::vector<std::uint8_t>;
using PropertyArray = std::vector<PropertyValue>;
// Keys in the order the entry gives them; lookups are linear (entries are small).
using PropertyDictionary = std::vector<PropertyEntry>;

// One registry property: an integer (signed, as the kernel gives it), a
// Boolean, a text, raw data, an array or a dictionary with text keys.
struct PropertyValue {
  std::variant<std::int64_t, bool, std::string, PropertyData, PropertyArray, PropertyDictionary>
      value;

  // The value when it is an integer; empty for every other kind (a Boolean is not an integer).
  [[nodiscard]] std::optional<std::int64_t> integer() const;
  // The value when it is a Boolean; empty for every other kind.
  [[nodiscard]] std::optional<bool> boolean() const;
  // The value when it is a dictionary; null otherwise.
  [[nodiscard]] const PropertyDictionary* dictionary() const;
  // The entry of a dictionary under key; null when this is not a dictionary or has no such key.
  [[nodiscard]] const PropertyValue* find(std::string_view key) const;

  friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

struct PropertyEntry {
  std::string key;
  PropertyValue value;

  friend bool operator==(const PropertyEntry&, const PropertyEntry&) = default;
};

// The service operations, one call each. An implementation hands out handles
// of its own; a handle is valid from the call that returns it until it is
// released (services) or closed (connections).
class IOKit {
 public:
  virtual ~IOKit() = default;

  // The first registered service of the class, retained for the caller; 0 when there is none.
  [[nodiscard]] virtual ServiceHandle getMatchingService(std::string_view className) = 0;

  // Opens a user client of the given type on service. On kSuccess `connection` holds a
  // usable handle; on any other result it is left unchanged. The service stays retained.
  [[nodiscard]] virtual KernReturn serviceOpen(ServiceHandle service, std::uint32_t type,
                                               ConnectHandle& connection) = 0;

  // One structure call: selector, input bytes, output buffer. On entry `outputSize` is the
  // buffer's size; the callee sets it to the bytes written. The output is only meaningful on
  // kSuccess.
  [[nodiscard]] virtual KernReturn connectCallStructMethod(ConnectHandle connection,
                                                           std::uint32_t selector,
                                                           std::span<const std::uint8_t> input,
                                                           std::span<std::uint8_t> output,
                                                           std::size_t& outputSize) = 0;

  // Closes a connection from serviceOpen.
  virtual KernReturn serviceClose(ConnectHandle connection) = 0;

  // Releases a service from getMatchingService.
  virtual KernReturn objectRelease(ServiceHandle service) = 0;

  // The current value of the entry's property; empty when the entry has no such property or the
  // handle is not a registry entry. Each call fetches the value from the hardware, except that
  // an implementation may serve again a hardware value it read less than 20 ms before, whatever
  // call read it then (a property or an SMC key, in any order): a sample's calls then agree with
  // each other, and no call sees a value older than 20 ms. Reuse depends only on that age, never
  // on which property is asked for or in which order.
  [[nodiscard]] virtual std::optional<PropertyValue> registryEntryCreateProperty(
      ServiceHandle entry, std::string_view name) = 0;
};

}  // namespace corvane::iokit

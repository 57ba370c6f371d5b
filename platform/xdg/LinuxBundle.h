#pragma once

// The running application's bundle on Linux: a relocatable folder, "Corvane.app", that holds the
// executables side by side, "share/locale" with the catalogs, the desktop entry, the icon and a
// description file "Info.ini". A program run from a bare build tree sees its own folder as the
// bundle, with the description the build writes there.

#include <optional>
#include <string>
#include <string_view>

#include "platform/Foundation.h"

namespace corvane::xdg {

// What the bundle says of itself. The description is a key file, which the build writes
// (corvane_application_bundle in platform/xdg/CMakeLists.txt):
//   [Bundle]
//   Identifier=org.example.Corvane
//   Version=1.2
//   FeedAddress=https://example.org/appcast.xml
// Lines starting with "#" and blank lines are passed over; unknown keys too.
struct BundleDescription {
  std::optional<std::string> identifier;
  std::string version;
  std::optional<std::string> feedAddress;
  friend bool operator==(const BundleDescription&, const BundleDescription&) = default;
};

inline constexpr std::string_view kBundleDescriptionFileName = "Info.ini";

// Empty when the text is not such a key file (no [Bundle] group, a line that is not a key, a
// group, a comment or blank). An empty value counts as absent.
[[nodiscard]] std::optional<BundleDescription> parseBundleDescription(std::string_view text);

class LinuxBundle final : public foundation::Bundle {
 public:
  LinuxBundle(std::string bundlePath, BundleDescription bundleDescription);

  // The bundle of the program whose executable is `executablePath` (the path it was started by,
  // links not resolved; a relative one is taken from the current folder): the folder that holds it,
  // described by that folder's description file; without a readable one, no identifier and version
  // "0".
  [[nodiscard]] static LinuxBundle forExecutable(const std::string& executablePath);

  [[nodiscard]] std::string bundlePath() override { return path; }
  [[nodiscard]] std::optional<std::string> bundleIdentifier() override {
    return description.identifier;
  }
  [[nodiscard]] const BundleDescription& bundleDescription() const { return description; }

 private:
  std::string path;
  BundleDescription description;
};

}  // namespace corvane::xdg

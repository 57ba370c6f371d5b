// libFuzzer target for the update feed and its versions: any bytes give releases or nothing,
// never a crash or a deep recursion, and the order of versions holds up.
//   The whole input is read as a feed; its lines are read as versions.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/qt/housekeeping/ReleaseFeed.h"
#include "tests/support/FuzzCheck.h"

namespace {

using corvane::testing::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::qt;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto releases = parseFeed(text)) {
    for (const Release& release : *releases) {
      check(!release.version.empty());
      check(!release.displayVersion.empty());
    }
  }

  std::vector<Version> versions;
  std::string_view rest = text;
  while (!rest.empty() && versions.size() < 3) {
    const auto end = rest.find('\n');
    if (const auto version = Version::parse(rest.substr(0, end))) {
      check(*version == *version);
      versions.push_back(*version);
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  for (const Version& a : versions) {
    for (const Version& b : versions) {
      check((a <=> b) == (0 <=> (b <=> a)));
      for (const Version& c : versions) {
        if (a <= b && b <= c) {
          check(a <= c);
        }
      }
    }
  }
  return 0;
}

// libFuzzer target for the autostart entry's reader: any bytes are read without a crash, an
// Exec value that parses is written back as the same arguments, and arguments of any bytes but
// NUL (separated by NUL in the input) are written as an Exec value that parses back to them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Foundation.h"
#include "platform/xdg/XdgAutostart.h"
#include "tests/support/FuzzCheck.h"

namespace corvane::foundation {

// The reader never shows a text; the entry's writer, linked in with it, needs the name.
std::string localizedString(std::string_view english) {
  return std::string(english);
}

}  // namespace corvane::foundation

namespace {

using corvane::testing::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::xdg;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const AutostartEntryKeys keys = parseAutostartEntry(text);
  for (const auto* value : {&keys.exec, &keys.hidden, &keys.autostartEnabled}) {
    check(!*value || (*value)->find('\n') == std::string::npos);
  }
  if (const auto arguments = parseExecValue(text)) {
    check(parseExecValue(execValue(*arguments)) == arguments);
  }

  std::vector<std::string> arguments;
  std::string_view rest = text;
  for (;;) {
    const auto end = rest.find('\0');
    arguments.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 1);
  }
  const std::string value = execValue(arguments);
  check(value.find('\n') == std::string::npos);
  check(parseExecValue(value) == arguments);
  return 0;
}

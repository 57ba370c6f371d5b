#pragma once

// corvane-meter's command line: what to write, and where.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::meter {

enum class Output : std::uint8_t { text, json, watch, waybar, prometheus };

struct MeterCommandLine {
  enum class Request : std::uint8_t { run, help, version, usage };
  Request request = Request::run;
  Output output = Output::text;
  // The metrics file of --prometheus.
  std::string file;
  // Why the command line is refused, as one line without a line break: "unknown option --foo".
  std::string problem;
};

// `arguments` without the program's own name. At most one output option; --prometheus takes the
// next argument, or the text after "=", as its file. --help comes before --version, and both
// before a refusal of anything else; the first problem found is the one told. Bytes of an
// argument that a terminal would act on are shown as "?" in the problem.
[[nodiscard]] MeterCommandLine parseMeterCommandLine(const std::vector<std::string>& arguments);

// "usage: corvane-meter [--json | --watch | --waybar | --prometheus FILE] [--help] [--version]"
[[nodiscard]] std::string meterUsageLine();
// The usage line, what the program does and every option, each line ending in a line break.
[[nodiscard]] std::string meterHelpText();

}  // namespace corvane::meter

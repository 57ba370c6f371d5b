/*
 * Turns corvane-meter's arguments into one MeterCommandLine and supplies the usage and help texts.
 * parseMeterCommandLine walks the arguments once. It matches each one against the table of output
 * options, splits the "--name=value" form, and keeps only the first problem through a small
 * refusal helper. --help and --version are only noted while walking, and they decide the request
 * after the whole list is read. The usage line is reused as the first line of the help text.
 */
#include "apps/corvane-meter/MeterCommandLine.h"

#include <array>
#include <string_view>
#include <utility>

namespace corvane::meter {

namespace {

// Pairs an option's spelling with the Output it selects; the parser keeps the name so that a
// conflict message can say which option came first.
struct OutputOption {
  std::string_view name;
  Output output;
};

// The only options that choose an output; any other argument starting with "-", apart from --help
// and --version, is refused as unknown.
constexpr std::array<OutputOption, 4> kOutputOptions = {{{"--json", Output::json},
                                                         {"--watch", Output::watch},
                                                         {"--waybar", Output::waybar},
                                                         {"--prometheus", Output::prometheus}}};

// The one output option that takes a value, compared by name after any "=value" has been split
// off.
constexpr std::string_view kPrometheusOption = "--prometheus";

// Control characters and bytes that are not plain ASCII become "?", so that an argument echoed
// in a message can't move the cursor or change the terminal's state.
std::string printable(std::string_view text) {
  std::string out;
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    // Example: "a\x1b[2J" becomes "a?[2J"; each byte of a multibyte UTF-8 character becomes its
    // own "?".
    out += byte >= 0x20 && byte < 0x7f ? character : '?';
  }
  return out;
}

}  // namespace

MeterCommandLine parseMeterCommandLine(const std::vector<std::string>& arguments) {
  MeterCommandLine result;
  bool isHelp = false;
  bool isVersion = false;
  std::optional<std::string_view> chosen;
  // Later calls leave result.problem as it is, so the message names the earliest bad argument.
  const auto refuse = [&result](std::string problem) {
    if (result.problem.empty()) {
      result.problem = std::move(problem);
    }
  };
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    if (argument == "--help") {
      isHelp = true;
      continue;
    }
    if (argument == "--version") {
      isVersion = true;
      continue;
    }
    std::string_view name = argument;
    std::optional<std::string> value;
    // Only an argument starting with "--" is split, at its first "=": "--prometheus=/a=b" gives
    // the name "--prometheus" and the value "/a=b", while "x=y" stays whole and is refused as
    // unexpected.
    if (const std::size_t equals = argument.find('=');
        argument.starts_with("--") && equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = std::string(argument.substr(equals + 1));
    }
    const OutputOption* option = nullptr;
    for (const OutputOption& candidate : kOutputOptions) {
      if (candidate.name == name) {
        option = &candidate;
      }
    }
    if (option == nullptr) {
      // "-j" gives "unknown option -j" and "foo" gives "unexpected argument foo"; for "--nope=1"
      // only the name part is echoed.
      refuse(argument.starts_with('-') ? "unknown option " + printable(name)
                                       : "unexpected argument " + printable(argument));
      continue;
    }
    // A second output option is refused even when it repeats the first: "--json --json" gives
    // "--json can't be combined with --json", and the first option's output stays set.
    if (chosen) {
      refuse(printable(name) + " can't be combined with " + std::string(*chosen));
      continue;
    }
    // Set before the value is checked, so a --prometheus without a file still sets output to
    // prometheus; the problem then makes the request usage.
    chosen = option->name;
    result.output = option->output;
    if (name == kPrometheusOption) {
      if (!value && index + 1 < arguments.size()) {
        // The next argument is taken whatever it is: "--prometheus --help" names the file "--help"
        // and does not ask for help.
        value = arguments[++index];
      }
      // "--prometheus=" gives an empty value and is refused here, without consuming the next
      // argument.
      if (!value || value->empty()) {
        refuse("--prometheus needs the file to write");
        continue;
      }
      result.file = *value;
    } else if (value) {
      refuse(printable(name) + " takes no value");
    }
  }
  // Help comes before version, and both come before a problem, so "--bogus --help" shows the help;
  // with no flag and no problem the request stays run.
  if (isHelp) {
    result.request = MeterCommandLine::Request::help;
  } else if (isVersion) {
    result.request = MeterCommandLine::Request::version;
  } else if (!result.problem.empty()) {
    result.request = MeterCommandLine::Request::usage;
  }
  return result;
}

std::string meterUsageLine() {
  return "usage: corvane-meter [--json | --watch | --waybar | --prometheus FILE] [--help] "
         "[--version]";
}

std::string meterHelpText() {
  return meterUsageLine() +
         "\n"
         "Reads how much power this computer draws and where it comes from, as the Corvane\n"
         "panel shows it, for scripts, bars and monitoring.\n"
         "\n"
         "  (none)             one reading, as text\n"
         "  --json             one reading, as one JSON object; absent values are null\n"
         "  --watch            a JSON object per line at every change, about once a second\n"
         "  --waybar           a line per change for waybar's custom module (JSON)\n"
         "  --prometheus FILE  one reading in Prometheus's text format, written to FILE\n"
         "                     atomically, for node_exporter's textfile collector\n"
         "  --help             show this help and exit\n"
         "  --version          show the version and exit\n";
}

}  // namespace corvane::meter

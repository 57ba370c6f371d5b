// corvane-meter: the panel's reading without the panel, for scripts, bars and monitoring, on the
// same power source and rules as the panel.

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "apps/corvane-meter/MeterCommandLine.h"
#include "apps/corvane-meter/MeterCycle.h"
#include "apps/corvane-meter/MeterFile.h"
#include "apps/corvane-meter/MeterOutput.h"
#include "platform/linux/LinuxIOKit.h"
#include "platform/linux/LinuxRunLoop.h"
#include "platform/xdg/DesktopWords.h"
#include "platform/xdg/LinuxBundle.h"
#include "src/PowerMeter.h"

namespace {

using namespace corvane;

// Exit status for a refused command line, separate from EXIT_FAILURE, which is used for a failed
// reading or write.
constexpr int kUsageStatus = 2;

// The result of writing to standard output: written whole, reader gone (EPIPE), or failed with the
// errno kept.
struct Written {
  enum class Outcome : std::uint8_t { whole, readerGone, failed };
  Outcome outcome = Outcome::whole;
  int error = 0;
};

Written writeOut(std::string_view text) {
  while (!text.empty()) {
    // Loops because write may take fewer bytes than asked; EINTR is retried.
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      // EPIPE arrives here as an error only because main ignores SIGPIPE.
      return {errno == EPIPE ? Written::Outcome::readerGone : Written::Outcome::failed, errno};
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

int statusAfterWrite(Written written) {
  // Both whole and readerGone count as success.
  if (written.outcome == Written::Outcome::failed) {
    std::fprintf(stderr, "corvane-meter: can't write the reading: %s\n",
                 std::strerror(written.error));
    return EXIT_FAILURE;
  }
  // A reader that has gone (`| head -1`) has read what it wanted.
  return EXIT_SUCCESS;
}

std::string version() {
  std::error_code error;
  // If /proc/self/exe can't be read, an empty path is passed on instead.
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return xdg::LinuxBundle::forExecutable(error ? std::string() : path.string())
      .bundleDescription()
      .version;
}

// A JSON line per change, until a signal or the reader's end.
int watch(meter::Output output, PowerMeter& powerMeter, linuxpower::BootTimeClock& clock,
          linuxpower::LinuxRunLoop& loop, const std::string& computer) {
  // Stays whole when no line is ever written, as when a signal stops the loop before the first
  // line.
  Written written;
  const meter::LinePerChange lines(
      powerMeter, clock, loop,
      [output, &computer](const meter::MeterReading& reading) {
        return output == meter::Output::waybar ? meter::waybarJson(reading, computer)
                                               : meter::readingJson(reading);
      },
      [&written, &loop](const std::string& line) {
        // The renderers give no line break, so it is added here.
        written = writeOut(line + "\n");
        if (written.outcome != Written::Outcome::whole) {
          // Stops the running loop as well, since ending the cycle alone would leave loop.run
          // waiting.
          loop.stop();
          return false;
        }
        return true;
      });
  // A write of the first line can fail during construction; the loop is then not run.
  if (lines.isRunning()) {
    loop.run(STDOUT_FILENO);
  }
  return statusAfterWrite(written);
}

int once(const meter::MeterCommandLine& commandLine, PowerMeter& powerMeter,
         linuxpower::BootTimeClock& clock, linuxpower::LinuxRunLoop& loop,
         const std::string& computer) {
  std::optional<meter::MeterReading> taken;
  const meter::OneReading reading(powerMeter, clock, loop, [&](const meter::MeterReading& value) {
    // The reading is copied, so it outlives the callback's argument.
    taken = value;
    loop.stop();
  });
  // The reading can already be taken by the first refresh during construction, and then the loop
  // is not run.
  if (!reading.isDone()) {
    loop.run();
  }
  if (!taken) {
    // Ended by a signal before the reading was complete: nothing is written.
    return EXIT_FAILURE;
  }
  // Output::text falls to the default case; watch and waybar go to watch() and never reach this
  // switch.
  switch (commandLine.output) {
    case meter::Output::json:
      return statusAfterWrite(writeOut(meter::readingJson(*taken) + "\n"));
    case meter::Output::prometheus:
      if (const auto failure =
              meter::replaceFile(commandLine.file, meter::prometheusText(*taken))) {
        std::string shown;
        for (const char character : commandLine.file) {
          const auto byte = static_cast<unsigned char>(character);
          // Only control bytes and DEL become "?", so a UTF-8 file name is shown as it is.
          shown += byte < 0x20 || byte == 0x7f ? '?' : character;
        }
        std::fprintf(stderr, "corvane-meter: can't write %s: %s\n", shown.c_str(),
                     failure->reason.c_str());
        return EXIT_FAILURE;
      }
      return EXIT_SUCCESS;
    default:
      return statusAfterWrite(writeOut(meter::readingText(*taken, computer)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0] is skipped when present; an argc of 0 gives an empty list.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const meter::MeterCommandLine commandLine = meter::parseMeterCommandLine(arguments);
  switch (commandLine.request) {
    case meter::MeterCommandLine::Request::help:
      std::fputs(meter::meterHelpText().c_str(), stdout);
      return EXIT_SUCCESS;
    case meter::MeterCommandLine::Request::version:
      std::printf("corvane-meter %s\n", version().c_str());
      return EXIT_SUCCESS;
    case meter::MeterCommandLine::Request::usage:
      // The problem is already one line with terminal control bytes replaced.
      std::fprintf(stderr, "corvane-meter: %s (see --help)\n", commandLine.problem.c_str());
      return kUsageStatus;
    case meter::MeterCommandLine::Request::run:
      break;
  }

  // The user's language and number format, for the texts people read; JSON and metrics are
  // written the same in every locale.
  std::setlocale(LC_ALL, "");
  // A reader that goes away shows as a failed write, which ends the program cleanly.
  std::signal(SIGPIPE, SIG_IGN);

  linuxpower::BootTimeClock clock;
  linuxpower::LinuxRunLoop loop(clock);
  const auto machine = linuxpower::makeLinuxIOKit();
  PowerMeter powerMeter(machine->iokit());
  const std::string computer = xdg::desktopWords().computer;

  // The two streaming outputs go to watch; json, prometheus and text each take one reading.
  if (commandLine.output == meter::Output::watch || commandLine.output == meter::Output::waybar) {
    return watch(commandLine.output, powerMeter, clock, loop, computer);
  }
  return once(commandLine, powerMeter, clock, loop, computer);
}

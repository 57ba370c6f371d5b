/*
 * Checks corvane-simulated's scripts inside the test process, then starts the real corvane and
 * corvane-simulated executables as a person would, each with a bare environment, and checks their
 * exit codes, output and error text. ScratchFolder gives each test a temporary folder that is
 * removed at the end. Process starts a child with posix_spawn and sends its output to numbered
 * files in that folder, so a ScratchFolder must outlive every Process that writes into it.
 * waitFor, waitUntilChanged and PrivateBus wait on a pidfd or on inotify events with a deadline,
 * not for a fixed time.
 */
#include "apps/corvane-simulated/Simulation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "apps/desktop/CommandLine.h"
#include "src/PowerMeter.h"
#include "tests/support/Fixtures.h"
#include "tests/support/VirtualRunLoop.h"

namespace corvane::apps {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A folder of the test's own, removed with everything in it.
class ScratchFolder {
 public:
  // mkdtemp replaces the six X's in place and creates the folder with owner-only permissions; if
  // that fails, `folder` stays empty and path() then yields only the relative name.
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvane-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      folder = pattern;
    }
  }
  ~ScratchFolder() {
    // The error_code overload keeps the destructor from throwing; a folder that cannot be fully
    // removed is left behind quietly.
    std::error_code error;
    fs::remove_all(folder, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // With no argument it gives the folder itself, which the tests use as HOME and XDG_RUNTIME_DIR.
  [[nodiscard]] std::string path(const std::string& relative = "") const {
    return relative.empty() ? folder.string() : (folder / relative).string();
  }
  // Opened in binary mode and truncated, so the bytes land exactly as given, embedded NULs
  // included.
  void write(const std::string& relative, const std::string& bytes) const {
    std::ofstream file(path(relative), std::ios::binary);
    file << bytes;
  }
  [[nodiscard]] std::string read(const std::string& relative) const {
    // A missing file leaves the stream failed, and the result is then an empty string rather than
    // an error.
    std::ifstream file(path(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

 private:
  fs::path folder;
};

// Converts fractional seconds to the steady clock's own tick, e.g. 0.5 becomes 500 ms; a steady
// clock keeps changes to the wall clock from moving the deadline.
[[nodiscard]] Clock::time_point deadlineIn(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Whether `descriptor` became readable before `deadline`.
bool waitForInput(int descriptor, Clock::time_point deadline) {
  while (true) {
    // Rounded up, so a remainder of 0.3 ms still gives poll 1 ms rather than ending the wait
    // before the deadline has passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return false;
    }
    pollfd ready{descriptor, POLLIN, 0};
    // The timeout is capped at a minute to fit poll's int; a longer wait simply goes round the
    // loop again with the time recomputed.
    const int answer = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (answer > 0) {
      return true;
    }
    // A zero answer is a timed-out slice and EINTR is a signal; both loop, and the next pass
    // returns false once the deadline is reached.
    if (answer < 0 && errno != EINTR) {
      return false;
    }
  }
}

// A process of the test's own, its output in files; killed with the object if still running.
class Process {
 public:
  // Members are initialised in declaration order, so outPath increments `count` before errPath
  // reads it: the third process gets out-3 and err-3, and processes sharing one folder never
  // overwrite each other's files.
  Process(const std::string& program, const std::vector<std::string>& arguments,
          const std::vector<std::string>& environment, const ScratchFolder& output)
      : outPath(output.path("out-" + std::to_string(++count))),
        errPath(output.path("err-" + std::to_string(count))) {
    // argv[0] is the program path; posix_spawn wants NULL-terminated char* arrays, here pointing
    // into strings that live until it returns.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp;
    argp.reserve(argv.size() + 1);
    for (std::string& argument : argv) {
      argp.push_back(argument.data());
    }
    argp.push_back(nullptr);
    // Copied because data() on a const string gives no writable pointer; the child gets exactly
    // this environment and nothing of the test's own.
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& variable : env) {
      envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    // Standard input comes from /dev/null, so a child that reads input sees end of file at once;
    // output and errors go to the files, created or truncated with mode 0600.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // posix_spawn, not posix_spawnp, so `program` must be a path; on failure pid is -1,
    // isRunning() is false and waitFor() returns no status.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) {
      pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    // SIGKILL and then reaping it within ten seconds, so a child the test gave up on leaves no
    // process behind.
    if (isRunning()) {
      ::kill(pid, SIGKILL);
      (void)waitFor(10);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // `status` is filled only once the child has been reaped.
  [[nodiscard]] bool isRunning() const { return pid > 0 && !status; }

  // The wait status once it has ended, within `seconds`; empty while it runs on. Where the
  // kernel can't hand out a descriptor of the process, waits for as long as it runs.
  std::optional<int> waitFor(double seconds) {
    // A reaped pid must not be waited on again, so a known status, or the empty one of a process
    // that never started, is returned as it stands.
    if (!isRunning()) {
      return status;
    }
    // Through syscall(): Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // A pidfd becomes readable when the process ends, which allows a deadline; if the kernel
    // refuses one, control goes straight to the blocking waitpid.
    if (process >= 0) {
      const bool hasEnded = waitForInput(process, deadlineIn(seconds));
      ::close(process);
      // The deadline passed with the child still alive: no status, and the child keeps running.
      if (!hasEnded) {
        return status;
      }
    }
    int waitStatus = 0;
    // After the pidfd has signalled the end, this waitpid returns at once; if it fails, `status`
    // stays empty.
    if (::waitpid(pid, &waitStatus, 0) == pid) {
      status = waitStatus;
    }
    return status;
  }

  // Read at the moment of the call, so while the child runs it can be partial.
  [[nodiscard]] std::string standardOutput() const { return readAll(outPath); }
  [[nodiscard]] const std::string& outputPath() const { return outPath; }
  [[nodiscard]] std::string standardError() const { return readAll(errPath); }

  // Public so a test can send its own signal to the child.
  pid_t pid = -1;

 private:
  static std::string readAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // One counter for every Process in the test binary.
  static inline int count = 0;
  std::string outPath;
  std::string errPath;
  std::optional<int> status;
};

// Waits until `condition` holds, asking again whenever something is written or added in
// `watched` (a file or a folder), for at most `seconds`; returns it.
bool waitUntilChanged(const std::string& watched, const std::function<bool()>& condition,
                      double seconds) {
  // Computed once, so repeated wake-ups never stretch the total wait beyond `seconds`.
  const auto deadline = deadlineIn(seconds);
  // Non-blocking, so the draining read below returns -1 once the queue is empty instead of
  // hanging.
  const int changes = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (changes < 0) {
    return condition();
  }
  // Watched before the first look, so that no change between the two goes unseen.
  const bool isWatched =
      ::inotify_add_watch(changes, watched.c_str(),
                          IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) >= 0;
  bool holds = condition();
  // If the watch could not be added, for instance because `watched` does not exist, the condition
  // gets only the one look.
  while (!holds && isWatched && waitForInput(changes, deadline)) {
    std::array<char, 4096> events{};
    // Events are drained without being read: any change is only a reason to ask the condition
    // again.
    while (::read(changes, events.data(), events.size()) > 0) {
    }
    holds = condition();
  }
  ::close(changes);
  return holds;
}

// An environment with no display and no bus: nothing that Qt could show on.
std::vector<std::string> bareEnvironment(const ScratchFolder& folder) {
  // No DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM or bus address; HOME is the scratch folder, so
  // nothing lands in the real home.
  return {"PATH=/usr/bin:/bin", "HOME=" + folder.path(), "LANG=C"};
}

// Every path below `folder` whose last component starts with `prefix`.
std::vector<std::string> entriesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  // With error_code overloads a missing folder gives an empty list instead of an exception.
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with(prefix)) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

std::vector<sim::ScriptStep> builtInSteps() {
  auto simulation = readSimulation(builtInScript());
  // EXPECT rather than ASSERT because the helper returns a value; if the text is not steps,
  // std::get throws bad_variant_access, which gtest reports as a failure of the test.
  EXPECT_TRUE(std::holds_alternative<std::vector<sim::ScriptStep>>(simulation));
  return std::get<std::vector<sim::ScriptStep>>(simulation);
}

TEST(BuiltInScript, WalksEveryStateInAboutAMinute) {
  const std::vector<sim::ScriptStep> steps = builtInSteps();
  double seconds = 0;
  for (const sim::ScriptStep& step : steps) {
    seconds += step.seconds;
  }
  // The steps' seconds added up must come to between 50 and 70.
  EXPECT_GE(seconds, 50);
  EXPECT_LE(seconds, 70);

  // Through the program's own meter, as the running executable reads it.
  sim::EmulatedMacBook macBook;
  // The meter reads the emulated machine's IOKit, the same path the executable samples through.
  PowerMeter meter(macBook.iokit());
  std::vector<PowerState> states;
  double widest = 0;
  for (const sim::ScriptStep& step : steps) {
    SCOPED_TRACE(step.label);
    sim::applyStep(step, macBook);
    const PowerSample sample = meter.sample();
    states.push_back(sample.state());
    widest = std::max(widest, sample.system.value_or(0));
    EXPECT_TRUE(sample.system.has_value());
  }
  const std::vector<PowerState> expected = {PowerState::charging(false), PowerState::charging(true),
                                            PowerState::charged(),       PowerState::onHold(),
                                            PowerState::battery(),       PowerState::battery(),
                                            PowerState::assisted(),      PowerState::noBattery()};
  // One state per step in this order, so the built-in script must hold exactly these eight steps.
  EXPECT_EQ(states, expected);
  // At least one step's system power is above 100 W.
  EXPECT_GT(widest, 100) << "one step shows the wide title";
}

TEST(BuiltInScript, EachRoundStartsFromTheSameMachine) {
  const std::vector<sim::ScriptStep> steps = builtInSteps();
  sim::EmulatedMacBook macBook;
  PowerMeter meter(macBook.iokit());
  // The first sample is taken after the first step, then the whole script is played and the first
  // step applied again: it must restore everything the sample reads, since the player starts over
  // from it.
  sim::applyStep(steps.front(), macBook);
  const PowerSample first = meter.sample();
  for (const sim::ScriptStep& step : steps) {
    sim::applyStep(step, macBook);
  }
  sim::applyStep(steps.front(), macBook);
  const PowerSample again = meter.sample();
  EXPECT_EQ(again.state(), first.state());
  EXPECT_EQ(again.system, first.system);
  EXPECT_EQ(again.batteryLevel, first.batteryLevel);
  EXPECT_EQ(again.battery, first.battery);
}

TEST(ReadSimulation, RefusesATextThatIsNeitherWithTheScriptsLineAndReason) {
  struct Case {
    std::string text;
    std::size_t line;
  };
  const Case cases[] = {
      {"step 5 fine\nsmc PDTR 3\nsmc XXXX 4\n", 3},
      {"# nothing but a comment\n", 1},
      {"", 1},
      {"step -1 backwards\n", 1},
      {"step 2\nbattery CurrentCapacity 80\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto simulation = readSimulation(c.text);
    ASSERT_TRUE(std::holds_alternative<sim::ScriptError>(simulation));
    EXPECT_EQ(std::get<sim::ScriptError>(simulation).line, c.line);
    EXPECT_FALSE(std::get<sim::ScriptError>(simulation).reason.empty());
  }
}

TEST(ReadSimulation, TakesIoregRecordingsInBothForms) {
  struct Case {
    std::string fixture;
    std::string property;
  };
  // ioreg text output, plain or grep-filtered, and its XML form; the XML case names no property
  // and checks only that some were read.
  const Case cases[] = {
      {"macos-ioreg_m2max-Mac14-6_battery-nothing-plugged_head-excerpt.txt", "CurrentCapacity"},
      {"macos-ioreg_m1pro-MacBookPro18-1_charging-45W_grep-filtered.txt", "CarrierMode"},
      {"macos-ioreg-xml_raycast-15996_on-battery_head-excerpt.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string text = corvane::testing::readFixture("macos-ioreg/" + c.fixture);
    ASSERT_FALSE(text.empty());
    const auto simulation = readSimulation(text);
    ASSERT_TRUE(std::holds_alternative<Recording>(simulation));
    const auto& properties = std::get<Recording>(simulation).properties;
    EXPECT_FALSE(properties.empty());
    if (!c.property.empty()) {
      EXPECT_TRUE(
          std::any_of(properties.begin(), properties.end(),
                      [&](const iokit::PropertyEntry& entry) { return entry.key == c.property; }));
    }
  }
}

TEST(ScriptPlayer, PlaysEachStepForItsSecondsAndStartsOver) {
  // Steps of 2, 3 and 1 seconds: PSTR reads 10 until 2.0 s, 20 until 5.0 s, 30 until 6.0 s, then
  // 10 again as the script starts over.
  auto simulation = readSimulation(
      "step 2 first\nsmc PSTR 10\nstep 3 second\nsmc PSTR 20\nstep 1 third\nsmc PSTR 30\n");
  auto steps = std::get<std::vector<sim::ScriptStep>>(simulation);
  corvane::testing::VirtualRunLoop loop;
  sim::EmulatedMacBook macBook;
  const auto player = std::make_shared<ScriptPlayer>(steps, macBook, loop);
  player->start();
  const auto reading = [&] { return macBook.reading(sim::EmulatedMacBook::kSystemPowerKey); };
  EXPECT_EQ(reading(), 10);
  loop.advance(1.9);
  EXPECT_EQ(reading(), 10);
  loop.advance(0.1);
  EXPECT_EQ(reading(), 20);
  loop.advance(3);
  EXPECT_EQ(reading(), 30);
  EXPECT_EQ(player->currentStepForTesting(), 2U);
  loop.advance(1);
  EXPECT_EQ(reading(), 10);
  EXPECT_EQ(player->currentStepForTesting(), 0U);
  // Only one timer is pending after the wrap, so each step schedules only the one that follows it.
  EXPECT_EQ(loop.pendingTimerCount(), 1U);
  // Each timer is a common-mode one: the script plays on while a menu is open.
  for (const auto& added : loop.added) {
    EXPECT_EQ(added.mode, foundation::RunLoopMode::common);
  }
}

// ---------------------------------------------------------------------------------------------
// The executables as a person starts them.
// ---------------------------------------------------------------------------------------------

const std::string kCorvane = CORVANE_EXECUTABLE;
// Paths and version come from definitions of the build.
const std::string kSimulated = CORVANE_SIMULATED_EXECUTABLE;
const std::string kVersion = CORVANE_VERSION;

// Each run has no display: the options are answered before Qt is asked for one, which would end
// the process with an abort here.
TEST(CommandLine, AnswersHelpAndVersionAndRefusesEverythingElse) {
  // The usage line every refusal ends with, and the start of the help text.
  const std::string kUsage = "usage: corvane [--help] [--version]\n";
  const std::string kSimulatedUsage = "usage: corvane-simulated [--help] [--version] [SCRIPT]\n";
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    int exitCode;
    // Exactly, or with `isStart` how it starts.
    std::string out;
    bool isStart;
    std::string err;
  };
  // Expected error text, e.g. "corvane: unknown option '--bogus'" followed by the usage line.
  const auto refused = [](const std::string& program, const std::string& what,
                          const std::string& argument, const std::string& usage) {
    return program + ": " + what + " '" + argument + "'\n" + usage;
  };
  const std::string option = "unknown option";
  const std::string operand = "unexpected argument";
  // Only the first bad argument is named, even after --help; corvane-simulated accepts one script
  // operand beside --help and treats a lone "-" as an option; the escape character comes out as
  // '?'.
  const Case cases[] = {
      {kCorvane, {"--version"}, 0, "corvane " + kVersion + "\n", false, ""},
      {kCorvane, {"--help"}, 0, kUsage, true, ""},
      {kCorvane, {"--bogus"}, 2, "", false, refused("corvane", option, "--bogus", kUsage)},
      {kCorvane, {"-h"}, 2, "", false, refused("corvane", option, "-h", kUsage)},
      {kCorvane,
       {"--help", "--bogus"},
       2,
       "",
       false,
       refused("corvane", option, "--bogus", kUsage)},
      {kCorvane, {"a-file"}, 2, "", false, refused("corvane", operand, "a-file", kUsage)},
      // A control character in the argument is not written to the terminal.
      {kCorvane, {"--\x1b[2J"}, 2, "", false, refused("corvane", option, "--?[2J", kUsage)},
      {kSimulated, {"--version"}, 0, "corvane-simulated " + kVersion + "\n", false, ""},
      {kSimulated, {"--help"}, 0, kSimulatedUsage, true, ""},
      {kSimulated, {"--help", "day.script"}, 0, kSimulatedUsage, true, ""},
      {kSimulated,
       {"-h"},
       2,
       "",
       false,
       refused("corvane-simulated", option, "-h", kSimulatedUsage)},
      {kSimulated, {"-"}, 2, "", false, refused("corvane-simulated", option, "-", kSimulatedUsage)},
      {kSimulated,
       {"--bogus", "day.script"},
       2,
       "",
       false,
       refused("corvane-simulated", option, "--bogus", kSimulatedUsage)},
      {kSimulated,
       {"one.script", "two.script"},
       2,
       "",
       false,
       refused("corvane-simulated", operand, "two.script", kSimulatedUsage)},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    std::string name = fs::path(c.program).filename().string();
    for (const std::string& argument : c.arguments) {
      name += " " + argument;
    }
    SCOPED_TRACE(name);
    // A fresh child for each case; the shared folder is safe because every Process writes to
    // numbered files.
    Process process(c.program, c.arguments, bareEnvironment(folder), folder);
    const std::optional<int> status = process.waitFor(30);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), c.exitCode);
    // Help is checked only for its first line, so the rest of its text can change freely.
    if (c.isStart) {
      EXPECT_TRUE(process.standardOutput().starts_with(c.out)) << process.standardOutput();
    } else {
      EXPECT_EQ(process.standardOutput(), c.out);
    }
    EXPECT_EQ(process.standardError(), c.err);
  }
}

TEST(CommandLine, HelpNamesTheProgramAndEveryOption) {
  ScratchFolder folder;
  for (const std::string& program : {kCorvane, kSimulated}) {
    SCOPED_TRACE(program);
    Process process(program, {"--help"}, bareEnvironment(folder), folder);
    ASSERT_TRUE(process.waitFor(30).has_value());
    const std::string help = process.standardOutput();
    for (const char* word : {"--help", "--version", "Corvane"}) {
      EXPECT_NE(help.find(word), std::string::npos) << word << " in\n" << help;
    }
    // Help must not show a short form, which the cases above refuse.
    EXPECT_EQ(help.find("-h "), std::string::npos);
  }
}

TEST(CommandLine, WithoutADisplaySaysSoInOneLine) {
  ScratchFolder folder;
  for (const std::string& program : {kCorvane, kSimulated}) {
    SCOPED_TRACE(program);
    Process process(program, {}, bareEnvironment(folder), folder);
    const std::optional<int> status = process.waitFor(30);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string errors = process.standardError();
    // Exit code 1 and one line on standard error naming both variables.
    EXPECT_EQ(errors, fs::path(program).filename().string() +
                          ": no display to show on: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
    EXPECT_EQ(process.standardOutput(), "");
  }
}

// A display number no server listens on, by its socket file and by its abstract socket: the
// headless panels of other tests take numbers of their own.
std::optional<int> unusedDisplayNumber() {
  // Bound Unix sockets, abstract ones with a leading '@' and the path last on each line, so "@" +
  // path + "\n" finds an abstract X socket.
  std::ifstream unixSockets("/proc/net/unix");
  const std::string listening{std::istreambuf_iterator<char>(unixSockets),
                              std::istreambuf_iterator<char>()};
  // Scans from :77 up to :999 and takes the first number with neither a socket file nor an
  // abstract socket.
  for (int number = 77; number < 1000; ++number) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (!fs::exists(socket) && listening.find("@" + socket + "\n") == std::string::npos) {
      return number;
    }
  }
  return std::nullopt;
}

// Qt aborts on a display that does not answer: the program says so first, as it does without one.
TEST(CommandLine, ADisplayThatDoesNotAnswerIsNoDisplay) {
  ScratchFolder folder;
  struct Case {
    std::string variable;
    std::string name;
  };
  const std::optional<int> display = unusedDisplayNumber();
  ASSERT_TRUE(display.has_value()) << "every display number from :77 on is taken";
  for (const Case& c : {Case{"DISPLAY=:" + std::to_string(*display), "DISPLAY"},
                        Case{"WAYLAND_DISPLAY=nothing", "WAYLAND_DISPLAY"}}) {
    for (const std::string& program : {kCorvane, kSimulated}) {
      SCOPED_TRACE(program + " " + c.variable);
      std::vector<std::string> environment = bareEnvironment(folder);
      environment.push_back(c.variable);
      // A relative WAYLAND_DISPLAY is looked up in XDG_RUNTIME_DIR, so "nothing" points at an
      // absent socket in the scratch folder.
      environment.push_back("XDG_RUNTIME_DIR=" + folder.path());
      Process process(program, {}, environment, folder);
      const std::optional<int> status = process.waitFor(30);
      ASSERT_TRUE(status.has_value());
      ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
      EXPECT_EQ(WEXITSTATUS(*status), 1);
      EXPECT_EQ(process.standardError(), fs::path(program).filename().string() +
                                             ": no display to show on: the display in " + c.name +
                                             " does not answer\n");
      EXPECT_EQ(process.standardOutput(), "");
    }
  }
}

TEST(CommandLine, TheDisplaysSocketsAreWhereQtWouldConnect) {
  using Variables = std::map<std::string, std::string>;
  const std::string x0 = "/tmp/.X11-unix/X0";
  // A leading NUL marks a socket in Linux's abstract namespace, which is tried before the file.
  const std::string abstractX0 = std::string(1, '\0') + x0;
  struct Case {
    Variables variables;
    std::vector<DisplaySocket> sockets;
  };
  // :0, :0.1 and unix:0 all mean display 0 (the screen after the dot is ignored); localhost:10 is
  // TCP port 6000 + 10 = 6010; a malformed value or a relative WAYLAND_DISPLAY without
  // XDG_RUNTIME_DIR gives no socket; with both variables set, QT_QPA_PLATFORM chooses.
  const Case cases[] = {
      {{}, {}},
      {{{"DISPLAY", ":0"}}, {{abstractX0, "", 0}, {x0, "", 0}}},
      {{{"DISPLAY", ":0.1"}}, {{abstractX0, "", 0}, {x0, "", 0}}},
      {{{"DISPLAY", "unix:0"}}, {{abstractX0, "", 0}, {x0, "", 0}}},
      {{{"DISPLAY", "localhost:10.0"}}, {{"", "localhost", 6010}}},
      {{{"DISPLAY", ":x"}}, {}},
      {{{"DISPLAY", "0"}}, {}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       {{"/run/user/1000/wayland-0", "", 0}}},
      {{{"WAYLAND_DISPLAY", "/run/w"}}, {{"/run/w", "", 0}}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}},
      {{{"WAYLAND_DISPLAY", "/run/w"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb"}},
       {{abstractX0, "", 0}, {x0, "", 0}}},
      {{{"WAYLAND_DISPLAY", "/run/w"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}},
       {{"/run/w", "", 0}}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& [variable, value] : c.variables) {
      name += variable + "=" + value + " ";
    }
    SCOPED_TRACE(name);
    const auto environment = [&](const char* variable) -> const char* {
      const auto found = c.variables.find(variable);
      return found == c.variables.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(displaySockets(environment), c.sockets);
    // Another platform is Qt's own business; a named one is asked.
    Variables offscreen = c.variables;
    offscreen["QT_QPA_PLATFORM"] = "offscreen";
    // With the offscreen platform the display counts as answering even when every connection
    // attempt fails.
    EXPECT_TRUE(doesDisplayAnswer(
        [&](const char* variable) -> const char* {
          const auto found = offscreen.find(variable);
          return found == offscreen.end() ? nullptr : found->second.c_str();
        },
        [](const DisplaySocket&) { return false; }));
    // With every socket answering, the display answers exactly when some socket was found.
    EXPECT_EQ(doesDisplayAnswer(environment, [](const DisplaySocket&) { return true; }),
              !c.sockets.empty());
  }
}

TEST(CommandLine, ADisplayIsAnyOfTheVariablesQtShowsOn) {
  struct Case {
    std::map<std::string, std::string> variables;
    bool hasDisplay;
  };
  // An empty value counts as unset, and XDG_SESSION_TYPE alone is no display.
  const Case cases[] = {
      {{}, false},
      {{{"DISPLAY", ":0"}}, true},
      {{{"DISPLAY", ""}}, false},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}}, false},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
      {{{"QT_QPA_PLATFORM", ""}}, false},
      {{{"XDG_SESSION_TYPE", "x11"}}, false},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& [variable, value] : c.variables) {
      name += variable + "=" + value + " ";
    }
    SCOPED_TRACE(name);
    EXPECT_EQ(hasDisplay([&](const char* variable) -> const char* {
                const auto found = c.variables.find(variable);
                return found == c.variables.end() ? nullptr : found->second.c_str();
              }),
              c.hasDisplay);
  }
}

// Read before any display is needed, so the file's fault is told wherever it is run.
TEST(SimulatedExecutable, SaysWhatIsWrongWithAScriptsLine) {
  ScratchFolder folder;
  folder.write("hello.txt", "hello world\n");
  // The length is given because the bytes contain NULs, which would end a plain C-string copy.
  folder.write("program", std::string("\x7f"
                                      "ELF\x02\x01\x01\0\0\0\0\n\0",
                                      13));
  folder.write("late.script", "smc PSTR 5\nstep 5\n");
  fs::create_directory(folder.path("folder.script"));
  // Without a check first, a FIFO blocks the program before it shows anything and a device that
  // never ends fills its memory; a script far larger than any recording takes seconds to read.
  ASSERT_EQ(::mkfifo(folder.path("fifo.script").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder.path("zero.script"));
  // One line of '#' of the limit's own length after "step 5\n", so the file is a few bytes over
  // it.
  folder.write("huge.script", "step 5\n" + std::string(kLargestSimulationFile, '#'));
  // 1e-300 reads as a number but is far below the one-second minimum.
  folder.write("tiny.script", "step 1e-300 too short to be seen\nsmc PSTR 5\n");
  struct Case {
    std::string file;
    std::string reason;
  };
  const Case cases[] = {
      {"hello.txt", ":1: a line starts with step, smc, battery or #, not \"hello\""},
      {"program", ":1: not a line of text: a script is plain UTF-8 text"},
      {"late.script", ":1: a change comes after the step it belongs to"},
      {"folder.script", ": Is a directory"},
      {"missing.script", ": No such file or directory"},
      {"fifo.script", ": not a regular file"},
      {"zero.script", ": not a regular file"},
      {"huge.script", ": larger than any script or recording (4 MB at most)"},
      {"tiny.script", ":1: a step lasts a number of seconds, at least one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Process process(kSimulated, {folder.path(c.file)}, bareEnvironment(folder), folder);
    const std::optional<int> status = process.waitFor(30);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    // Every fault ends with code 2 and one line: the path, then ":line:" for the script's text or
    // ": " for the file itself.
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    EXPECT_EQ(process.standardError(),
              "corvane-simulated: " + folder.path(c.file) + c.reason + "\n");
  }
}

// dbus-daemon on a private address, stopped with the object.
class PrivateBus {
 public:
  // --print-address=1 writes the address to standard output, i.e. the output file; the address is
  // its first line, or empty if none appeared within ten seconds.
  explicit PrivateBus(const ScratchFolder& scratch)
      : daemon("/usr/bin/dbus-daemon",
               {"--session", "--nofork", "--nopidfile", "--print-address=1"},
               {"PATH=/usr/bin:/bin"}, scratch),
        folder(scratch) {
    (void)waitUntilChanged(
        daemon.outputPath(),
        [this] { return daemon.standardOutput().find('\n') != std::string::npos; }, 10);
    const std::string output = daemon.standardOutput();
    address = output.substr(0, output.find('\n'));
  }

  Process daemon;
  // A reference, so the ScratchFolder must outlive the bus.
  const ScratchFolder& folder;
  std::string address;
};

// Ended by a signal, the program quits as through its menu: its icon files go with it.
TEST(SimulatedExecutable, EndsCleanlyOnSigtermAndSigint) {
  if (!fs::exists("/usr/bin/dbus-daemon")) {
    GTEST_SKIP() << "dbus-daemon is not installed (tools/install-deps.sh installs it)";
  }
  // Each signal gets its own folder, bus and runtime folder, so the second round finds nothing
  // left by the first.
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchFolder folder;
    PrivateBus bus(folder);
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    const std::string runtime = folder.path("runtime");
    fs::create_directory(runtime);
    // Mode 0700, owner only, as the XDG base directory rules ask of a runtime folder.
    fs::permissions(runtime, fs::perms::owner_all);
    // The offscreen platform needs no display; the private bus and the XDG folders keep everything
    // the program writes inside the scratch folder.
    Process program(
        kSimulated, {},
        {"PATH=/usr/bin:/bin", "HOME=" + folder.path(), "LANG=C", "QT_QPA_PLATFORM=offscreen",
         "DBUS_SESSION_BUS_ADDRESS=" + bus.address, "XDG_RUNTIME_DIR=" + runtime,
         "XDG_CONFIG_HOME=" + folder.path("config"), "XDG_DATA_HOME=" + folder.path("data")},
        folder);
    // Waits for the icon folder before signalling, so the program is running and has something to
    // remove when it quits.
    ASSERT_TRUE(waitUntilChanged(
        runtime, [&] { return !entriesStartingWith(runtime, "corvane-icons-").empty(); }, 30))
        << "no icon folder appeared; errors: " << program.standardError();
    ASSERT_TRUE(program.isRunning());

    ::kill(program.pid, signal);
    const std::optional<int> status = program.waitFor(30);
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // After exit code 0, no entry starting with corvane-icons- may remain anywhere below the
    // runtime folder.
    EXPECT_EQ(entriesStartingWith(runtime, "corvane-icons-"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace corvane::apps

// corvane-meter run as a script, a bar or a user runs it: its answers to the command line, its
// statuses, and how --watch ends. It reads this machine's real power supplies, whatever they are,
// so only the shape of its readings is checked here (the readings themselves are
// MeterOutputTest's). Every wait for the program is bounded and ends as soon as the program has
// answered.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/apps/ChildProcess.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::meter {
namespace {

// corvane-meter with `arguments`.
class Program : public testing::ChildProcess {
 public:
  explicit Program(const std::vector<std::string>& arguments)
      : ChildProcess(withExecutable(arguments)) {}

 private:
  static std::vector<std::string> withExecutable(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {CORVANE_METER_EXECUTABLE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
  }
};

bool exitedWith(std::optional<int> raw, int code) {
  return raw && WIFEXITED(*raw) && WEXITSTATUS(*raw) == code;
}

std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool isJsonObjectLine(const std::string& line) {
  return line.starts_with("{") && line.ends_with("}\n") && lineCount(line) == 1;
}

TEST(MeterProgram, HelpAndVersion) {
  Program help({"--help"});
  ASSERT_TRUE(help.isStarted());
  EXPECT_TRUE(exitedWith(help.finish(), 0));
  EXPECT_TRUE(help.out.starts_with("usage: corvane-meter ")) << help.out;
  EXPECT_EQ(help.err, "");

  Program version({"--version"});
  EXPECT_TRUE(exitedWith(version.finish(), 0));
  EXPECT_EQ(version.out, "corvane-meter " CORVANE_VERSION "\n");
}

TEST(MeterProgram, BadCommandLineIsOneLineNamingItAndStatusTwo) {
  const struct {
    std::vector<std::string> arguments;
    std::string named;
  } kCases[] = {{{"--bogus"}, "--bogus"},
                {{"--json", "--waybar"}, "--waybar"},
                {{"--prometheus"}, "--prometheus"},
                {{"extra"}, "extra"}};
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.named);
    Program program(testCase.arguments);
    EXPECT_TRUE(exitedWith(program.finish(), 2));
    EXPECT_EQ(program.out, "");
    EXPECT_EQ(lineCount(program.err), 1U) << program.err;
    EXPECT_NE(program.err.find(testCase.named), std::string::npos) << program.err;
  }
}

TEST(MeterProgram, UnwritableFileIsOneLineAndStatusOne) {
  const linuxpower::testing::TemporaryTree tree;
  const std::string path = tree.path() + "/missing/corvane.prom";
  Program program({"--prometheus", path});
  EXPECT_TRUE(exitedWith(program.finish(), 1));
  EXPECT_EQ(program.out, "");
  EXPECT_EQ(program.err, "corvane-meter: can't write " + path + ": No such file or directory\n");
}

TEST(MeterProgram, OneReadingInEachForm) {
  const linuxpower::testing::TemporaryTree tree;
  Program json({"--json"});
  EXPECT_TRUE(exitedWith(json.finish(), 0));
  EXPECT_TRUE(isJsonObjectLine(json.out)) << json.out;
  EXPECT_NE(json.out.find(R"("time_left_seconds":)"), std::string::npos);

  Program text({});
  EXPECT_TRUE(exitedWith(text.finish(), 0));
  EXPECT_GE(lineCount(text.out), 1U) << text.out;

  const std::string path = tree.path() + "/corvane.prom";
  Program metrics({"--prometheus", path});
  EXPECT_TRUE(exitedWith(metrics.finish(), 0));
  EXPECT_EQ(metrics.out, "");
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(MeterProgram, WatchEndsCleanlyOnTerminationSignals) {
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    Program program({"--watch"});
    const std::optional<std::string> first = program.readLine();
    ASSERT_TRUE(first);
    EXPECT_TRUE(isJsonObjectLine(*first)) << *first;
    program.signal(number);
    EXPECT_TRUE(exitedWith(program.finish(), 0));
    // Whatever came after the first line came whole.
    EXPECT_TRUE(program.out.empty() || program.out.ends_with("}\n")) << program.out;
    EXPECT_EQ(program.err, "");
  }
}

// `corvane-meter --waybar | head -1`: the reader goes, and so does the program, even when it has
// nothing new to write.
TEST(MeterProgram, WatchEndsCleanlyWhenTheReaderGoes) {
  for (const char* option : {"--watch", "--waybar"}) {
    SCOPED_TRACE(option);
    Program program({option});
    const std::optional<std::string> first = program.readLine();
    ASSERT_TRUE(first);
    EXPECT_TRUE(isJsonObjectLine(*first)) << *first;
    program.closeOutput();
    EXPECT_TRUE(exitedWith(program.finish(), 0));
    EXPECT_EQ(program.err, "");
  }
}

}  // namespace
}  // namespace corvane::meter

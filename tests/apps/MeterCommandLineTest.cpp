// What corvane-meter makes of its arguments.

#include "apps/corvane-meter/MeterCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::meter {
namespace {

using Request = MeterCommandLine::Request;

// Each row gives the arguments, then the request, output, file and problem the parse must yield.
// Rows with a problem also fix the output the parse reached, such as json for --json --watch.
TEST(MeterCommandLine, Table) {
  const struct {
    std::vector<std::string> arguments;
    // Help wins over version and over any problem; usage means a problem stopped the run.
    Request request;
    Output output;
    // Filled only when --prometheus has a non-empty value, given after "=" or as the next
    // argument.
    std::string file;
    // Empty when the arguments parse; otherwise the first problem found. It names an unknown
    // option without its "=value", and each control or non-ASCII byte shows as "?".
    std::string problem;
  } kCases[] = {
      {{}, Request::run, Output::text, "", ""},
      {{"--json"}, Request::run, Output::json, "", ""},
      {{"--watch"}, Request::run, Output::watch, "", ""},
      {{"--waybar"}, Request::run, Output::waybar, "", ""},
      {{"--prometheus", "/var/lib/node/corvane.prom"},
       Request::run,
       Output::prometheus,
       "/var/lib/node/corvane.prom",
       ""},
      {{"--prometheus=out.prom"}, Request::run, Output::prometheus, "out.prom", ""},
      {{"--help"}, Request::help, Output::text, "", ""},
      {{"--version"}, Request::version, Output::text, "", ""},
      {{"--version", "--help"}, Request::help, Output::text, "", ""},
      // Help is answered whatever else is wrong.
      {{"--bogus", "--help"}, Request::help, Output::text, "", "unknown option --bogus"},
      {{"--bogus"}, Request::usage, Output::text, "", "unknown option --bogus"},
      {{"--bogus=1"}, Request::usage, Output::text, "", "unknown option --bogus"},
      {{"-j"}, Request::usage, Output::text, "", "unknown option -j"},
      {{"json"}, Request::usage, Output::text, "", "unexpected argument json"},
      {{"--prometheus"},
       Request::usage,
       Output::prometheus,
       "",
       "--prometheus needs the file to write"},
      {{"--prometheus="},
       Request::usage,
       Output::prometheus,
       "",
       "--prometheus needs the file to write"},
      {{"--json", "--watch"},
       Request::usage,
       Output::json,
       "",
       "--watch can't be combined with --json"},
      {{"--watch=1"}, Request::usage, Output::watch, "", "--watch takes no value"},
      // The first problem is the one told.
      {{"--one", "--two"}, Request::usage, Output::text, "", "unknown option --one"},
      // What a terminal would act on is not echoed.
      {{"--\x1b]0;x\x07"}, Request::usage, Output::text, "", "unknown option --?]0;x?"},
      {{"--caf\xc3\xa9"}, Request::usage, Output::text, "", "unknown option --caf??"},
  };
  for (const auto& testCase : kCases) {
    std::string shown;
    // The arguments, joined with trailing spaces, name the failing row through the trace below.
    for (const std::string& argument : testCase.arguments) {
      shown += argument + " ";
    }
    SCOPED_TRACE(shown);
    const MeterCommandLine commandLine = parseMeterCommandLine(testCase.arguments);
    EXPECT_EQ(commandLine.request, testCase.request);
    EXPECT_EQ(commandLine.output, testCase.output);
    EXPECT_EQ(commandLine.file, testCase.file);
    EXPECT_EQ(commandLine.problem, testCase.problem);
  }
}

TEST(MeterCommandLine, HelpNamesEveryOption) {
  const std::string help = meterHelpText();
  // The help must open with the usage line and a line break, then name every option, with
  // --prometheus shown taking FILE.
  EXPECT_TRUE(help.starts_with(meterUsageLine() + "\n"));
  for (const char* option :
       {"--json", "--watch", "--waybar", "--prometheus FILE", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace corvane::meter

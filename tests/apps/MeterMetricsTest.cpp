// The metrics of recorded machines, written as corvane-meter --prometheus writes them, checked
// by Prometheus's own promtool and served by a real node_exporter's textfile collector on the
// loopback interface. The exporter runs under `timeout`, so it ends by itself whatever happens
// to the test.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "apps/corvane-meter/MeterCycle.h"
#include "apps/corvane-meter/MeterFile.h"
#include "apps/corvane-meter/MeterOutput.h"
#include "tests/apps/ChildProcess.h"
#include "tests/apps/MeterMachine.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::meter {
namespace {

using linuxpower::testing::MachineState;
using linuxpower::testing::TemporaryTree;
using testing::ChildProcess;

// Longer than the test ever needs; the exporter is gone after it whatever the test does.
constexpr const char* kExporterLifetime = "120";

// Runs a one-shot reading over the machine for 5 virtual seconds and keeps its Prometheus text. If
// no reading arrives in that time, the result stays an empty string.
std::string metricsOf(const MachineState& state) {
  testing::MeterMachine machine(state);
  std::string metrics;
  const OneReading reading(
      machine.meter, machine.loop, machine.loop,
      [&metrics](const MeterReading& value) { metrics = prometheusText(value); });
  machine.loop.advance(5.0);
  return metrics;
}

// The USB-PD case combines two recordings: the Dell battery's supplies are merged into the USB-PD
// source's state. The XPS recording gets a type attribute that it lacks.
std::vector<std::pair<std::string, MachineState>> recordedMachines() {
  using namespace linuxpower::testing;
  MachineState usbPd = recordedState(kChromebookUcsi, 1);
  MachineState dell = recordedState(kDellCharging);
  usbPd.supplies.merge(dell.supplies);
  return {{"thinkpad-discharging", recordedState(kThinkPad, 1)},
          {"usb-pd-charging", usbPd},
          {"xps15-full", recordedState(kXps15Full, 0, {{"BAT1", {{"type", "Battery"}}}})}};
}

// `raw` is a wait status. A missing status or a child killed by a signal counts as no match.
bool exitedWith(std::optional<int> raw, int code) {
  return raw && WIFEXITED(*raw) && WEXITSTATUS(*raw) == code;
}

// promtool must both exit with 0 and print nothing, so a lint warning fails the test as surely as
// an error does.
TEST(MeterMetrics, PromtoolFindsNothingToSay) {
  const TemporaryTree tree;
  for (const auto& [name, state] : recordedMachines()) {
    SCOPED_TRACE(name);
    const std::string path = tree.path() + "/" + name + ".prom";
    ASSERT_FALSE(replaceFile(path, metricsOf(state)));
    // Each machine gets its own file in the same folder, named after the case.
    ChildProcess promtool({"promtool", "check", "metrics"}, path);
    ASSERT_TRUE(promtool.isStarted()) << "promtool is installed by tools/install-deps.sh";
    EXPECT_TRUE(exitedWith(promtool.finish(), 0)) << promtool.out << promtool.err;
    EXPECT_EQ(promtool.out + promtool.err, "");
  }
}

// A port on the loopback interface that nothing listens on now.
std::optional<int> freePort() {
  // The zeroed address leaves the port at 0, so bind lets the kernel choose one. getsockname then
  // reads back the chosen port, and closing the probe frees it for the exporter.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  std::optional<int> port;
  if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(probe);
  return port;
}

// The body of GET `path` on the loopback interface; empty when it can't be fetched.
std::optional<std::string> fetch(int port, const std::string& path) {
  // The request is HTTP/1.0 with Connection: close, so the server closes after the body and the
  // read loop ends at end of file.
  const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // Only whole seconds are kept: the milliseconds are divided by 1000 and any remainder is
  // dropped. With this receive timeout, a stalled server makes read return -1, which ends the
  // loop.
  timeval patience{.tv_sec = testing::kPatienceMilliseconds / 1000, .tv_usec = 0};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(connection);
    return std::nullopt;
  }
  const std::string request =
      "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  (void)!::write(connection, request.data(), request.size());
  std::string response;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = ::read(connection, buffer, sizeof buffer)) > 0) {
    response.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(connection);
  // The body starts after the first blank line, and the four bytes of that separator are skipped.
  // Any response without a 200 status line, in either HTTP version, counts as not fetched.
  const std::size_t body = response.find("\r\n\r\n");
  if (!response.starts_with("HTTP/1.0 200") && !response.starts_with("HTTP/1.1 200")) {
    return std::nullopt;
  }
  return body == std::string::npos ? std::string() : response.substr(body + 4);
}

// Only the ThinkPad file is written, and only the textfile collector runs, so the page holds that
// machine's metrics plus the collector's own series.
TEST(MeterMetrics, NodeExporterServesThemFromItsTextfileFolder) {
  const TemporaryTree tree;
  const auto machines = recordedMachines();
  ASSERT_FALSE(replaceFile(tree.path() + "/corvane.prom", metricsOf(machines[0].second)));
  const std::optional<int> port = freePort();
  ASSERT_TRUE(port);
  const std::string address = "127.0.0.1:" + std::to_string(*port);
  ChildProcess exporter({"timeout", kExporterLifetime, "prometheus-node-exporter",
                         "--web.listen-address=" + address, "--collector.disable-defaults",
                         "--collector.textfile", "--collector.textfile.directory=" + tree.path()});
  ASSERT_TRUE(exporter.isStarted());
  // It says when it listens; a line that never comes ends the wait after the patience.
  bool isListening = false;
  // A missing line ends the wait. If the exporter exits before saying it listens, the loop stops
  // and the assertion below reports its error output.
  while (const std::optional<std::string> line = exporter.readErrorLine()) {
    if (line->find("Listening on") != std::string::npos) {
      isListening = true;
      break;
    }
  }
  ASSERT_TRUE(isListening) << "prometheus-node-exporter is installed by tools/install-deps.sh\n"
                           << exporter.err;
  const std::optional<std::string> page = fetch(*port, "/metrics");
  // The page is fetched before the exporter is stopped. finish then waits for the process, so it
  // does not outlive the test.
  exporter.signal(SIGTERM);
  (void)exporter.finish();
  ASSERT_TRUE(page);
  // These values match the ThinkPad discharging case in MeterOutputTest, one line of each kind.
  for (const char* line :
       {"corvane_system_power_watts 27.758186\n", "corvane_battery_power_watts -27.758186\n",
        "corvane_battery_level_ratio 0.09\n", "corvane_external_power_connected 0\n",
        "corvane_power_state{state=\"battery\"} 1\n",
        "# TYPE corvane_system_power_watts gauge\n"}) {
    EXPECT_NE(page->find(line), std::string::npos) << line;
  }
  // The collector read the file without complaint.
  EXPECT_NE(page->find("\nnode_textfile_scrape_error 0\n"), std::string::npos);
}

}  // namespace
}  // namespace corvane::meter

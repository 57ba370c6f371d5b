/*
 * Tests the D-Bus backed workspace: the bus name derived from an application identifier, the
 * listing of running copies on a private bus started for each test, asking one copy to quit, and
 * starting a bundle's program. Each QtWorkspace given the same bus address and identifier is
 * listed as a running copy. A terminate request reaches the target copy's quit callback only once
 * events are processed. main creates the QCoreApplication that this event processing needs.
 */
#include "platform/qt/housekeeping/QtWorkspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/DesktopBus.h"

namespace corvane::qt {
namespace {

using testing::PrivateBus;
using testing::processEventsUntil;

TEST(QtWorkspaceBusName, IsAValidBusNameForAnyIdentifier) {
  struct Case {
    std::string identifier;
    std::string name;
  };
  // Characters a bus name cannot hold become underscores, and the non-ASCII character becomes two,
  // one per UTF-8 byte. An element starting with a digit gets a leading underscore, an empty
  // element becomes an underscore, and a single element is prefixed with unidentified.
  const Case cases[] = {
      {"org.corvane.Corvane", "org.corvane.Corvane"},
      {"org.7-zip.Archiver", "org._7-zip.Archiver"},
      {"org.corvane.Cor vane\u00e9", "org.corvane.Cor_vane__"},
      {"org..Corvane", "org._.Corvane"},
      {"Corvane", "unidentified.Corvane"},
      {"", "unidentified._"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    EXPECT_EQ(QtWorkspace::busNameForIdentifier(c.identifier), c.name);
  }
}

TEST(QtWorkspaceCopies, EveryCopyIsListedAndOthersQuitFromTheirOwnEventLoop) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  const std::string address = bus.address().toStdString();
  int firstQuits = 0;
  int secondQuits = 0;
  int strangerQuits = 0;
  QtWorkspace first(
      "org.corvane.Corvane", "corvane", [&] { ++firstQuits; }, address);
  QtWorkspace second(
      "org.corvane.Corvane", "corvane", [&] { ++secondQuits; }, address);
  QtWorkspace stranger(
      "org.corvane.Other", "corvane", [&] { ++strangerQuits; }, address);

  // All three workspaces live in this one process, so every listed copy reports this process's id.
  const auto copies = first.runningApplications("org.corvane.Corvane");
  ASSERT_EQ(copies.size(), 2U);
  for (const auto& copy : copies) {
    EXPECT_EQ(copy->processIdentifier(), static_cast<std::int64_t>(::getpid()));
  }
  EXPECT_EQ(first.currentApplication()->processIdentifier(), static_cast<std::int64_t>(::getpid()));
  EXPECT_EQ(first.runningApplications("org.corvane.Other").size(), 1U);
  EXPECT_TRUE(first.runningApplications("org.corvane.Missing").empty());

  // The queue lists the copy that came first first; ask the other one.
  ASSERT_TRUE(copies[1]->terminate());
  // terminate returns before the quit runs; the callback fires only once the event loop delivers
  // the request.
  EXPECT_EQ(secondQuits, 0);
  EXPECT_TRUE(processEventsUntil([&] { return secondQuits == 1; }));
  EXPECT_EQ(firstQuits, 0);
  EXPECT_EQ(strangerQuits, 0);
}

TEST(QtWorkspaceCopies, ACopyThatEndedIsNoLongerListed) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  const std::string address = bus.address().toStdString();
  QtWorkspace first(
      "org.corvane.Corvane", "corvane", [] {}, address);
  {
    QtWorkspace second(
        "org.corvane.Corvane", "corvane", [] {}, address);
    EXPECT_EQ(first.runningApplications("org.corvane.Corvane").size(), 2U);
  }
  // The second copy's departure reaches the listing asynchronously, so the test pumps events until
  // the count drops to one.
  EXPECT_TRUE(processEventsUntil(
      [&] { return first.runningApplications("org.corvane.Corvane").size() == 1U; }));
}

TEST(QtWorkspaceCopies, WithoutABusNoCopyIsSeen) {
  // The address names no bus, so the listing is empty and even the current application's terminate
  // reports false.
  QtWorkspace alone(
      "org.corvane.Corvane", "corvane", [] {}, "unix:path=/nonexistent/bus");
  EXPECT_TRUE(alone.runningApplications("org.corvane.Corvane").empty());
  EXPECT_FALSE(alone.currentApplication()->terminate());
}

TEST(QtWorkspaceStart, StartsTheBundlesProgramAndCompletesOnceLater) {
  const std::filesystem::path bundle =
      std::filesystem::temp_directory_path() / ("corvane-start-" + std::to_string(::getpid()));
  std::filesystem::create_directories(bundle / "My Corvane.app");
  const auto app = bundle / "My Corvane.app";
  // The script is written under the same name passed as the workspace's second argument and made
  // executable by its owner.
  std::ofstream(app / "corvane") << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(app / "corvane", std::filesystem::perms::owner_all);

  QtWorkspace workspace(
      "org.corvane.Corvane", "corvane", [] {}, "unix:path=/nonexistent/bus");
  struct Case {
    const char* name;
    std::filesystem::path bundlePath;
    bool isStarted;
  };
  const Case cases[] = {
      {"a program that runs", app, true},
      {"no program there", bundle / "Missing.app", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::optional<foundation::Error>> completions;
    workspace.openApplication(
        c.bundlePath.string(), true,
        [&](std::optional<foundation::Error> error) { completions.push_back(std::move(error)); });
    // Completion is never reported synchronously, not even for a missing program.
    EXPECT_TRUE(completions.empty());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Two rounds of event processing must deliver exactly one completion per call, with no error
    // only when the program ran.
    ASSERT_EQ(completions.size(), 1U);
    EXPECT_EQ(!completions[0].has_value(), c.isStarted);
  }
  std::filesystem::remove_all(bundle);
}

}  // namespace
}  // namespace corvane::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Built after InitGoogleTest has removed its own flags from argv, and kept alive for every
  // test's event processing.
  const QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

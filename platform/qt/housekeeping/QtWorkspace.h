#pragma once

// Starting a copy of the application, and the other running copies, on Linux. Main thread, with a
// Qt application object running its event loop.
//
// Every copy owns its place under a well-known name on the session bus derived from its bundle
// identifier: all copies of one identifier queue for that name, so the bus's list of queued
// owners is the list of running copies. A quit request is a message to the copy's connection; the
// copy answers it by calling `quitRequested` from its own event loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AppKit.h"

namespace corvane::qt {

class QtWorkspace final : public appkit::Workspace {
 public:
  // `bundleIdentifier`: this copy's identifier (empty when it has none). `executableName`: the
  // file name of the program inside a bundle folder, started by openApplication. `quitRequested`:
  // what this copy does when another asks it to quit (normally the application's terminate); it
  // runs on the main thread from the event loop. `busAddress`: the bus to use; empty for the
  // user's session bus. Without a reachable bus, no copy can be seen or asked to quit, this one
  // included, and starting a copy still works.
  QtWorkspace(const std::string& bundleIdentifier, std::string executableName,
              std::function<void()> quitRequested, std::optional<std::string> busAddress = {});
  ~QtWorkspace() override;
  QtWorkspace(const QtWorkspace&) = delete;
  QtWorkspace& operator=(const QtWorkspace&) = delete;

  // Starts `bundlePath`/`executableName` as a process of its own, detached from this one, with the
  // bundle folder as its working folder. A new process is always started: a copy that runs
  // already quits by itself when the new one asks. The completion runs once, later, on the main
  // thread: empty when the process started, else why not.
  void openApplication(const std::string& bundlePath, bool createsNewApplicationInstance,
                       appkit::OpenApplicationCompletion completion) override;
  // The copies queued for the identifier's name, this one included when the identifier is its
  // own; empty without a bus.
  [[nodiscard]] std::vector<std::shared_ptr<appkit::RunningApplication>> runningApplications(
      std::string_view bundleIdentifier) override;
  [[nodiscard]] std::shared_ptr<appkit::RunningApplication> currentApplication() override;

  // The well-known bus name of the copies of `bundleIdentifier`: its dot-separated elements with
  // every character that a bus name can't hold replaced by "_", and an element that would start
  // with a digit or be empty prefixed with "_"; under "unidentified." when the identifier has
  // fewer than two elements.
  [[nodiscard]] static std::string busNameForIdentifier(std::string_view bundleIdentifier);

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace corvane::qt

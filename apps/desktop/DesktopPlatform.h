#pragma once

// The desktop platform both executables run on: the Qt application, the boot clock and run loop,
// the Qt backend on the session bus, the hosting views and the housekeeping backends of the bundle
// the executable sits in. Each `main` builds one, adds its power source and runs the program.

#include <memory>

#include "platform/Foundation.h"
#include "platform/IOKit.h"
#include "platform/qt/QtRunLoop.h"

namespace corvane::apps {

class DesktopPlatform {
 public:
  // Makes the Qt application from the command line, which Qt reads for its own options.
  DesktopPlatform(int& argc, char** argv);
  ~DesktopPlatform();
  DesktopPlatform(const DesktopPlatform&) = delete;
  DesktopPlatform& operator=(const DesktopPlatform&) = delete;

  // For a power source that plays on the run loop's time.
  [[nodiscard]] qt::QtRunLoop& runLoop();
  [[nodiscard]] foundation::Clock& clock();

  // Runs the program on `ioKit`, the machine that `words` name, until it ends; returns the exit
  // status.
  int run(iokit::IOKit& ioKit, foundation::PlatformWords words);

 private:
  // The Qt application and every backend above, built in the order each needs the others.
  struct Backends;
  std::unique_ptr<Backends> backends;
};

}  // namespace corvane::apps

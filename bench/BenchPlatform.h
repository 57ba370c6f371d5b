#pragma once

// Every seam the application delegate takes but the machine, the clock and the run loop, on
// doubles that keep what the delegate writes and record nothing but the writes to the status
// item's button: the benchmark's platform, apart from the tests' recording fakes.

#include <cstddef>
#include <memory>

#include "platform/Platform.h"

namespace corvane::bench {

class BenchPlatform {
 public:
  // `clock`, `runLoop` and `ioKit` must outlive the platform.
  BenchPlatform(foundation::Clock& clock, foundation::RunLoop& runLoop, iokit::IOKit& ioKit,
                foundation::PlatformWords words);
  ~BenchPlatform();
  BenchPlatform(const BenchPlatform&) = delete;
  BenchPlatform& operator=(const BenchPlatform&) = delete;

  [[nodiscard]] Platform& platform();
  // How often the delegate has written a property of the status item's button.
  [[nodiscard]] std::size_t buttonWrites() const;

 private:
  struct Doubles;
  std::unique_ptr<Doubles> doubles;
};

}  // namespace corvane::bench

#pragma once

// Mounts of a test's own: made in a child process with a mount namespace of its own, so that
// neither the test process nor the machine ever sees them.

#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

namespace corvane::testing {

// Runs `body` in a forked child whose mounts are all private to it, and gives back the text it
// returned; "skip: ..." with the reason where this machine gives the test no private mount
// namespace (root is needed, and some containers refuse it even to root). `body` returns instead
// of exiting; what it mounts goes with the child.
inline std::string inPrivateMountNamespace(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) {
    return "skip: no pipe";
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return "skip: fork failed";
  }
  if (child == 0) {
    ::close(channel[0]);
    std::string result;
    if (::unshare(CLONE_NEWNS) != 0) {
      result = std::string("skip: unshare(CLONE_NEWNS) refused (") + std::strerror(errno) +
               "); a private mount namespace needs root";
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      result = std::string("skip: private mounts refused (") + std::strerror(errno) + ")";
    } else {
      result = body();
    }
    const ssize_t written = ::write(channel[1], result.data(), result.size());
    ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  std::string result;
  char buffer[512];
  for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}

}  // namespace corvane::testing

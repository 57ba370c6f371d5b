#pragma once

// A child process for the tests that run real programs: its output read through pipes, every
// wait bounded and over as soon as the child has answered; killed if the test ends first.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::meter::testing {

// How long the test waits for a child to answer, at most.
inline constexpr int kPatienceMilliseconds = 20000;

class ChildProcess {
 public:
  // Starts `arguments` (the program first, found on the search path) with its standard output
  // and error on pipes, and standard input from `input` when given.
  explicit ChildProcess(std::vector<std::string> arguments,
                        const std::optional<std::string>& input = std::nullopt) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (input) {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input->c_str(), O_RDONLY, 0);
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd = outPipe[0];
    errFd = errPipe[0];
    pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }

  ~ChildProcess() {
    if (pid > 0 && !status) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    for (const int fd : {outFd, errFd, pidFd}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] bool isStarted() const { return pid > 0 && pidFd >= 0; }

  // Standard output up to and including its next line break; empty when none comes in time.
  std::optional<std::string> readLine() { return readLineFrom(outFd, out); }
  std::optional<std::string> readErrorLine() { return readLineFrom(errFd, err); }

  void closeOutput() {
    ::close(outFd);
    outFd = -1;
  }

  void signal(int number) const { ::kill(pid, number); }

  // The exit status once the program has ended, reading what is left of its output; empty when
  // it does not end in time.
  std::optional<int> finish() {
    while (outFd >= 0 && readSome(outFd, out)) {
    }
    while (readSome(errFd, err)) {
    }
    pollfd ended{.fd = pidFd, .events = POLLIN, .revents = 0};
    if (::poll(&ended, 1, kPatienceMilliseconds) != 1) {
      return std::nullopt;
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    status = raw;
    return raw;
  }

  std::string out;
  std::string err;

 private:
  static std::optional<std::string> readLineFrom(int fd, std::string& buffer) {
    while (true) {
      if (const std::size_t end = buffer.find('\n'); end != std::string::npos) {
        std::string line = buffer.substr(0, end + 1);
        buffer.erase(0, end + 1);
        return line;
      }
      if (!readSome(fd, buffer)) {
        return std::nullopt;
      }
    }
  }

  // False at the end of the stream or when nothing comes in time.
  static bool readSome(int fd, std::string& into) {
    pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&readable, 1, kPatienceMilliseconds) != 1) {
      return false;
    }
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) {
      return false;
    }
    into.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
  int pidFd = -1;
  std::optional<int> status;
};

}  // namespace corvane::meter::testing

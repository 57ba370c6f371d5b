/*
 * Implements replaceFile with POSIX calls: a uniquely named temporary file beside the target is
 * created, set to mode 0644, written in full, fsynced, closed, and renamed over the target. Each
 * failure after creation unlinks the temporary file and reports strerror's text for the errno
 * seen.
 */
#include "apps/corvane-meter/MeterFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane::meter {

namespace {

WriteFailure failure(int error) {
  return WriteFailure{std::strerror(error)};
}

// Loops because write may take fewer bytes than asked; EINTR is retried, and any other error
// leaves errno for the caller.
bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::optional<WriteFailure> replaceFile(const std::string& path, std::string_view content) {
  // An empty path or a trailing slash names no file, so EISDIR is reported before anything is
  // created.
  if (path.empty() || path.back() == '/') {
    return failure(EISDIR);
  }
  // A name the collector skips (it reads *.prom only) and no other writer picks.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Example: "/var/lib/x/meter.prom" gives "/var/lib/x/.meter.prom.XXXXXX", and mkostemp replaces
  // the six X's in place.
  std::string temporary = folder + "." + name + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return failure(errno);
  }
  const auto abandon = [&temporary, fd](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return failure(error);
  };
  // fchmod is needed because mkostemp creates the file with mode 0600.
  if (::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0 || !writeAll(fd, content) ||
      ::fsync(fd) != 0) {
    return abandon(errno);
  }
  if (::close(fd) != 0) {
    // errno is saved before unlink can change it.
    const int error = errno;
    ::unlink(temporary.c_str());
    return failure(error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failure(error);
  }
  return std::nullopt;
}

}  // namespace corvane::meter

#include "platform/qt/IconFolder.h"

#include <QDir>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvane::qt {

namespace {

// Whether `status` is a folder of this user that nobody else may read, write or enter.
bool isPrivateFolder(const struct stat& status) {
  return S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
         (status.st_mode & 07777) == S_IRWXU;
}

// Opens the folder `name` inside `parent` (a descriptor, or AT_FDCWD for a path), refusing a
// link, and only if it is private; -1 otherwise.
int openPrivateFolder(int parent, const QByteArray& name) {
  struct stat linkStatus {};
  if (fstatat(parent, name.constData(), &linkStatus, AT_SYMLINK_NOFOLLOW) != 0 ||
      !isPrivateFolder(linkStatus)) {
    return -1;
  }
  const int descriptor =
      openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    return -1;
  }
  // The same folder that was checked, not one put in its place since.
  struct stat openStatus {};
  if (fstat(descriptor, &openStatus) != 0 || !isPrivateFolder(openStatus) ||
      openStatus.st_dev != linkStatus.st_dev || openStatus.st_ino != linkStatus.st_ino) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

bool writeAll(int descriptor, const QByteArray& bytes) {
  qsizetype offset = 0;
  while (offset < bytes.size()) {
    const ssize_t count =
        ::write(descriptor, bytes.constData() + offset, static_cast<size_t>(bytes.size() - offset));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return false;
    }
    offset += count;
  }
  return true;
}

}  // namespace

std::unique_ptr<IconFolder> IconFolder::make(const QString& parent) {
  QString base = parent;
  if (base.isEmpty()) {
    base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  }
  if (base.isEmpty()) {
    base = QDir::tempPath();
  }
  QByteArray pattern = QFile::encodeName(base + QStringLiteral("/corvane-icons-XXXXXX"));
  // mkdtemp makes a new folder, never an existing one, with mode 0700.
  if (mkdtemp(pattern.data()) == nullptr) {
    return nullptr;
  }
  const int descriptor = openPrivateFolder(AT_FDCWD, pattern);
  if (descriptor < 0) {
    rmdir(pattern.constData());
    return nullptr;
  }
  return std::unique_ptr<IconFolder>(new IconFolder(descriptor, QFile::decodeName(pattern)));
}

IconFolder::IconFolder(int descriptor, QString path)
    : folder(descriptor), folderPath(std::move(path)) {}

IconFolder::~IconFolder() {
  for (const auto& [name, subfolder] : written) {
    const QByteArray file = QFile::encodeName(subfolder + QLatin1Char('/') + name + ".png");
    unlinkat(folder, file.constData(), 0);
  }
  for (const QString& subfolder : subfolders) {
    unlinkat(folder, QFile::encodeName(subfolder).constData(), AT_REMOVEDIR);
  }
  close(folder);
  rmdir(QFile::encodeName(folderPath).constData());
}

QString IconFolder::write(const QString& name, const QByteArray& png) {
  const auto toPath = [this](const QString& subfolder) {
    return folderPath + QLatin1Char('/') + subfolder;
  };
  if (const auto found = written.find(name); found != written.end()) {
    return toPath(found->second);
  }
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
    return {};
  }
  const QString subfolder = QString::number(subfolders.size() + 1);
  const QByteArray subfolderName = QFile::encodeName(subfolder);
  if (mkdirat(folder, subfolderName.constData(), S_IRWXU) != 0) {
    return {};
  }
  subfolders.push_back(subfolder);
  const int inside = openPrivateFolder(folder, subfolderName);
  if (inside < 0) {
    return {};
  }
  const QByteArray fileName = QFile::encodeName(name + QStringLiteral(".png"));
  const QByteArray partName = "." + fileName + ".part";
  const int file = openat(inside, partName.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  bool isWritten = file >= 0 && writeAll(file, png);
  if (file >= 0) {
    isWritten = close(file) == 0 && isWritten;
  }
  // The file takes its name only once complete, so that a host never reads part of it.
  isWritten =
      isWritten && renameat(inside, partName.constData(), inside, fileName.constData()) == 0;
  if (!isWritten) {
    unlinkat(inside, partName.constData(), 0);
  }
  close(inside);
  if (!isWritten) {
    return {};
  }
  written.emplace(name, subfolder);
  return toPath(subfolder);
}

}  // namespace corvane::qt

#include "platform/qt/IconFolder.h"

#include <QDir>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace corvane::qt {

namespace {

// Enough for every image the status item shows in a session, in both tints and a theme change.
constexpr int kStockedNames = 32;
// Enough for every symbol drawn as a symbolic icon, twice over.
constexpr int kStockedSymbolicNames = 16;

QString extensionOf(IconFileKind kind) {
  return kind == IconFileKind::png ? QStringLiteral(".png") : QStringLiteral(".svg");
}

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

void appendBigEndian(QByteArray& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.append(static_cast<char>((value >> shift) & 0xFF));
  }
}

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t index = 0; index < table.size(); ++index) {
    std::uint32_t value = index;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 1) != 0 ? 0xEDB88320U ^ (value >> 1) : value >> 1;
    }
    table[index] = value;
  }
  return table;
}();

// A chunk: its length, type, data and the CRC-32 of type and data.
void appendChunk(QByteArray& png, const char (&type)[5], const QByteArray& data) {
  appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const qsizetype start = png.size();
  png.append(type, 4);
  png.append(data);
  std::uint32_t crc = 0xFFFFFFFFU;
  for (qsizetype at = start; at < png.size(); ++at) {
    crc = kCrcTable[(crc ^ static_cast<std::uint8_t>(png[at])) & 0xFF] ^ (crc >> 8);
  }
  appendBigEndian(png, crc ^ 0xFFFFFFFFU);
}

}  // namespace

QByteArray encodePng(const QImage& image) {
  if (image.isNull()) {
    return {};
  }
  // Byte order R, G, B, A with straight alpha: PNG's colour type 6 at eight bits.
  const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
  const auto rowBytes = static_cast<qsizetype>(pixels.width()) * 4;
  QByteArray rows;
  rows.reserve((rowBytes + 1) * pixels.height());
  for (int y = 0; y < pixels.height(); ++y) {
    // Each row starts with its filter, none.
    rows.append('\0');
    rows.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), rowBytes);
  }
  // qCompress gives a zlib stream, as PNG keeps its image data, after four bytes of its own.
  const QByteArray data = qCompress(rows, 9).mid(4);

  QByteArray header;
  appendBigEndian(header, static_cast<std::uint32_t>(pixels.width()));
  appendBigEndian(header, static_cast<std::uint32_t>(pixels.height()));
  // Bit depth 8, colour type 6 (RGBA), deflate, adaptive filtering, not interlaced.
  header.append("\x08\x06\x00\x00\x00", 5);
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", data);
  appendChunk(png, "IEND", {});
  return png;
}

QString IconFolder::parentFor(const QString& runtimeFolder, const QString& cacheFolder) {
  const auto isOurs = [](const QString& path) {
    if (!QDir::isAbsolutePath(path)) {
      return false;
    }
    const int descriptor = openPrivateFolder(AT_FDCWD, QFile::encodeName(path));
    if (descriptor < 0) {
      return false;
    }
    close(descriptor);
    return true;
  };
  if (isOurs(runtimeFolder)) {
    return runtimeFolder;
  }
  if (!QDir::isAbsolutePath(cacheFolder)) {
    return {};
  }
  const QString ours = QDir::cleanPath(cacheFolder + QStringLiteral("/corvane"));
  // Both made private where missing; a cache folder that exists keeps its mode.
  for (const QString& folder : {QDir::cleanPath(cacheFolder), ours}) {
    if (mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST) {
      return {};
    }
  }
  return isOurs(ours) ? ours : QString();
}

std::unique_ptr<IconFolder> IconFolder::make(const QString& parent) {
  // Qt's own runtime location is not asked: where the session's folder is unusable it makes one
  // in the temporary folder, which may be the file system's root.
  const QString base =
      parent.isEmpty()
          ? parentFor(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                      QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
          : parent;
  if (base.isEmpty()) {
    return nullptr;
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
  std::unique_ptr<IconFolder> folder(new IconFolder(descriptor, QFile::decodeName(pattern)));
  // The stock of names, as empty files: hosts only list them until one is announced.
  for (int number = kStockedNames; number >= 1; --number) {
    const QString name = QStringLiteral("corvane-%1").arg(number);
    if (folder->writeFile(name + extensionOf(IconFileKind::png), {})) {
      folder->freeNames[IconFileKind::png].push_back(name);
    }
  }
  // A name of their own, not one of the images' with a word after it: hosts that fall back from
  // a name to its shorter forms would find an image's file.
  for (int number = kStockedSymbolicNames; number >= 1; --number) {
    const QString name = QStringLiteral("corvane-symbol%1-symbolic").arg(number);
    if (folder->writeFile(name + extensionOf(IconFileKind::symbolicSvg), {})) {
      folder->freeNames[IconFileKind::symbolicSvg].push_back(name);
    }
  }
  return folder;
}

IconFolder::IconFolder(int descriptor, QString path)
    : folder(descriptor), folderPath(std::move(path)) {}

IconFolder::~IconFolder() {
  for (const QString& name : files) {
    unlinkat(folder, QFile::encodeName(name).constData(), 0);
  }
  close(folder);
  rmdir(QFile::encodeName(folderPath).constData());
}

QString IconFolder::write(const QString& key, const QByteArray& data, IconFileKind kind) {
  if (const auto found = names.find({kind, key}); found != names.end()) {
    return found->second;
  }
  std::vector<QString>& stock = freeNames[kind];
  const QString extension = extensionOf(kind);
  QString name;
  if (!stock.empty()) {
    name = stock.back();
  } else if (!key.isEmpty() && !key.contains(QLatin1Char('/')) &&
             !key.startsWith(QLatin1Char('.'))) {
    name = kind == IconFileKind::png ? key : key + QStringLiteral("-symbolic");
    if (std::find(files.begin(), files.end(), name + extension) != files.end()) {
      return {};
    }
  } else {
    return {};
  }
  if (!writeFile(name + extension, data)) {
    return {};
  }
  if (!stock.empty()) {
    stock.pop_back();
  }
  names.emplace(std::pair{kind, key}, name);
  return name;
}

bool IconFolder::writeFile(const QString& name, const QByteArray& data) {
  const QByteArray fileName = QFile::encodeName(name);
  const QByteArray partName = "." + fileName + ".part";
  const int file = openat(folder, partName.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  bool isWritten = file >= 0 && writeAll(file, data);
  if (file >= 0) {
    isWritten = close(file) == 0 && isWritten;
  }
  // The file takes its name only once complete, so that a host never reads part of it.
  isWritten =
      isWritten && renameat(folder, partName.constData(), folder, fileName.constData()) == 0;
  if (!isWritten) {
    unlinkat(folder, partName.constData(), 0);
    return false;
  }
  if (std::find(files.begin(), files.end(), name) == files.end()) {
    files.push_back(name);
  }
  return true;
}

}  // namespace corvane::qt

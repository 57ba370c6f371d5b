#pragma once

// A folder of our own for the icon files that some hosts read by name rather than take as
// pixmaps. Main thread only.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace corvane::qt {

// `image` as a PNG file: eight bits a channel with straight alpha, the same pixels. Qt's own
// writer would first load every image-format plugin installed, to ask whether one of them writes
// PNG, and they stay loaded. Empty for a null image.
[[nodiscard]] QByteArray encodePng(const QImage& image);

// What an icon file holds: an image, or a symbolic icon the host draws in its own colour (an SVG
// document whose name ends in "-symbolic", as hosts tell such icons).
enum class IconFileKind : std::uint8_t { png, symbolicSvg };

class IconFolder {
 public:
  // Makes a private folder with a name nobody can guess inside `parent` (empty: parentFor() the
  // session's runtime folder and the user's cache folder), and checks that it is a folder of ours
  // that nobody else may enter. Null where no such folder can be had.
  [[nodiscard]] static std::unique_ptr<IconFolder> make(const QString& parent);

  // Where icon folders go: `runtimeFolder` when it is an absolute path to a folder of this user
  // that nobody else may enter (no link); else "corvane" in `cacheFolder`, made where missing
  // (the cache folder too) and used only when it is such a folder. Empty where neither is, so
  // that no folder is made at all, never in the temporary folder or the file system's root.
  [[nodiscard]] static QString parentFor(const QString& runtimeFolder, const QString& cacheFolder);

  // Removes every file written and the folder.
  ~IconFolder();
  IconFolder(const IconFolder&) = delete;
  IconFolder& operator=(const IconFolder&) = delete;

  // Writes `data`, the icon known as `key`, complete before it takes its name, as a file of
  // `kind`, and answers the name hosts find it by in path(); empty where it could not be written.
  // The same key and kind answer the same name without writing again.
  //
  // Hosts that look names up in an icon theme read the folder's listing once and again only
  // every few seconds: a file that appeared after their last reading would not be found for that
  // long. So the folder holds, from the start, a stock of names kept for images to come; each
  // new image takes one, and only when they are all taken does a new image come under a new name
  // (its key, with "-symbolic" after it for a symbolic icon).
  [[nodiscard]] QString write(const QString& key, const QByteArray& data,
                              IconFileKind kind = IconFileKind::png);

  [[nodiscard]] QString path() const { return folderPath; }

 private:
  IconFolder(int descriptor, QString path);

  int folder;
  QString folderPath;
  // Writes `data` as `fileName` through a temporary file; replaces a file of that name.
  bool writeFile(const QString& fileName, const QByteArray& data);

  // The name each key of each kind was written under.
  std::map<std::pair<IconFileKind, QString>, QString> names;
  // The names kept for icons of each kind to come that have not yet taken one.
  std::map<IconFileKind, std::vector<QString>> freeNames;
  // Every file made in the folder.
  std::vector<QString> files;
};

}  // namespace corvane::qt

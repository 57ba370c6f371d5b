#pragma once

// A folder of our own for the icon files that some hosts read by name rather than take as
// pixmaps. Main thread only.

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace corvane::qt {

class IconFolder {
 public:
  // Makes a private folder with a name nobody can guess inside `parent` (empty: the user's
  // runtime folder, or the temporary folder where there is none), and checks that it is a folder
  // of ours that nobody else may enter. Null where no such folder can be had.
  [[nodiscard]] static std::unique_ptr<IconFolder> make(const QString& parent);

  // Removes every file written and the folder.
  ~IconFolder();
  IconFolder(const IconFolder&) = delete;
  IconFolder& operator=(const IconFolder&) = delete;

  // Writes `png` as `name`.png, complete before it takes that name, and answers the folder that
  // holds it, for a host's icon theme path; empty where it could not be written. Each new name
  // goes into a folder of its own that no host has seen yet: hosts that keep a folder's listing
  // for a few seconds would not find a name that appeared in a folder they already read. A name
  // written before is not written again.
  [[nodiscard]] QString write(const QString& name, const QByteArray& png);

  [[nodiscard]] QString path() const { return folderPath; }

 private:
  IconFolder(int descriptor, QString path);

  int folder;
  QString folderPath;
  // The folder each name was written into, by name, and the folders made, in order.
  std::map<QString, QString> written;
  std::vector<QString> subfolders;
};

}  // namespace corvane::qt

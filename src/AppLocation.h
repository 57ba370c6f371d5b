#pragma once

// Where the running copy sits, and the move into the system Applications folder: updates are
// applied only to a copy in an Applications folder.

#include <optional>
#include <string>
#include <string_view>

#include "platform/AppKit.h"
#include "platform/Foundation.h"

namespace corvane {

// Path texts as the location test and the move take them apart. Pure functions; a path is a
// "/"-separated text, and trailing slashes (but a lone "/") are not part of its last component.
namespace pathtext {
// "/a/b" -> "b"; "/" -> "/"; "" -> "".
[[nodiscard]] std::string lastPathComponent(std::string_view path);
// "/a/b" -> "/a"; "/a" -> "/"; "/" -> "/"; "a" -> "".
[[nodiscard]] std::string deletingLastPathComponent(std::string_view path);
// "/a" + "b" -> "/a/b"; "/" + "b" -> "/b".
[[nodiscard]] std::string appendingPathComponent(std::string_view path, std::string_view component);
// Whether two UTF-8 texts are canonically equivalent Unicode (the same after canonical
// decomposition); case counts. Texts that are not valid UTF-8 are equal only byte for byte.
[[nodiscard]] bool isCanonicallyEquivalent(std::string_view left, std::string_view right);
}  // namespace pathtext

class AppLocation {
 public:
  // Every reference must outlive the object. Main thread.
  AppLocation(appkit::AppKit& kit, foundation::Bundle& mainBundle, foundation::FileManager& files,
              foundation::UserDefaults& defaults, foundation::RunLoop& mainLoop,
              const foundation::PlatformWords& platformWords);

  // The platform's system Applications folder, asked on first use and kept.
  [[nodiscard]] const std::string& applicationsFolder();

  // Whether the folder directly holding the running bundle is the system or the user's
  // Applications folder, links resolved on both sides.
  [[nodiscard]] bool isInApplicationsFolder();

  // Offers the move unless the copy is in place or the user asked not to be asked again.
  void checkLocationAtLaunch();

  // The move prompt; with `showsSuppression`, its "don't ask again" checkbox.
  void offerMoveToApplicationsFolder(bool showsSuppression);

  // Empty once the new copy's start has been requested (this process then quits when that
  // completes); else the error that stopped the move.
  [[nodiscard]] std::optional<foundation::Error> moveToApplicationsFolder();

  // Clears the download mark from `path` and everything below it; failures are passed over.
  void removeQuarantine(const std::string& path);

 private:
  // Stores that the prompt is not to be shown again, telling the user once per run when the
  // store refuses it.
  void storeMovePromptSuppression();

  appkit::AppKit& appKit;
  foundation::Bundle& bundle;
  foundation::FileManager& fileManager;
  foundation::UserDefaults& userDefaults;
  foundation::RunLoop& runLoop;
  const foundation::PlatformWords& words;
  std::optional<std::string> storedApplicationsFolder;
  bool isRefusedStoreShown = false;
};

}  // namespace corvane

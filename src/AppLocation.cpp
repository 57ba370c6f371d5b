/*
 * Decides whether the running bundle sits in an Applications folder and, if it does not, offers to
 * copy it there and relaunch. The path helpers work on plain text. The location test resolves
 * links on both sides and compares the results as canonically equivalent Unicode. The launch check
 * leads to the prompt, which stores a "don't ask again" answer in user defaults; an accepted
 * prompt leads to the move, which asks other running copies to quit, trashes any copy at the
 * destination, copies and unmarks the bundle, trashes the old one, and opens the new copy before
 * this process quits.
 */
#include "src/AppLocation.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// User-defaults key set to true once the user ticks "don't ask again"; checkLocationAtLaunch reads
// it, so a direct call to the prompt ignores it.
constexpr std::string_view kSuppressMovePromptKey = "AppLocation.suppressMovePrompt";
// Extended attribute removed from the copied bundle and from each item under it.
constexpr std::string_view kQuarantineAttribute = "com.apple.quarantine";

// The path without its trailing slashes; "/" stays "/".
std::string_view trimmingTrailingSlashes(std::string_view path) {
  // Stops at one character, so "//" becomes "/" and "/a//" becomes "/a".
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path;
}

// The canonical decomposition of `text`, or nothing when it is not valid UTF-8.
std::optional<icu::UnicodeString> canonicalDecomposition(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || nfd == nullptr) {
    return std::nullopt;
  }
  // fromUTF8 turns ill-formed sequences into U+FFFD; a round trip tells them apart.
  const icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string roundTrip;
  decoded.toUTF8String(roundTrip);
  if (roundTrip != text) {
    return std::nullopt;
  }
  // NFD gives "é" as one code point and "e" plus a combining acute the same form, so the two
  // spellings compare equal.
  icu::UnicodeString normalized = nfd->normalize(decoded, status);
  if (U_FAILURE(status)) {
    return std::nullopt;
  }
  return normalized;
}

}  // namespace

namespace pathtext {

std::string lastPathComponent(std::string_view path) {
  path = trimmingTrailingSlashes(path);
  if (path == "/") {
    return "/";
  }
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path) {
  path = trimmingTrailingSlashes(path);
  if (path == "/") {
    return "/";
  }
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return "";
  }
  // A slash at index 0 keeps the root, so "/a" gives "/"; otherwise the part before the slash is
  // trimmed again, so "/a//b" gives "/a/" and then "/a".
  return std::string(
      trimmingTrailingSlashes(slash == 0 ? path.substr(0, 1) : path.substr(0, slash)));
}

std::string appendingPathComponent(std::string_view path, std::string_view component) {
  std::string result(trimmingTrailingSlashes(path));
  // An empty base gets no slash, so "" + "b" gives "b"; a base of "/" already ends in one, so "/"
  // + "b" gives "/b".
  if (!result.empty() && result.back() != '/') {
    result += '/';
  }
  result += component;
  return result;
}

bool isCanonicallyEquivalent(std::string_view left, std::string_view right) {
  // Byte-equal texts match even when they are not valid UTF-8; otherwise both must decode, so an
  // ill-formed text never matches a different one.
  if (left == right) {
    return true;
  }
  const auto leftForm = canonicalDecomposition(left);
  const auto rightForm = canonicalDecomposition(right);
  return leftForm && rightForm && *leftForm == *rightForm;
}

}  // namespace pathtext

AppLocation::AppLocation(appkit::AppKit& kit, foundation::Bundle& mainBundle,
                         foundation::FileManager& files, foundation::UserDefaults& defaults,
                         foundation::RunLoop& mainLoop,
                         const foundation::PlatformWords& platformWords)
    : appKit(kit),
      bundle(mainBundle),
      fileManager(files),
      userDefaults(defaults),
      runLoop(mainLoop),
      words(platformWords) {}

const std::string& AppLocation::applicationsFolder() {
  // Asked once; the returned reference stays valid as long as this object.
  if (!storedApplicationsFolder) {
    storedApplicationsFolder = fileManager.systemApplicationsFolder();
  }
  return *storedApplicationsFolder;
}

bool AppLocation::isInApplicationsFolder() {
  // The bundle path is resolved before its parent is taken, so a link to the bundle counts where
  // its target sits.
  const std::string holdingFolder =
      pathtext::deletingLastPathComponent(fileManager.resolvingSymlinks(bundle.bundlePath()));
  const std::array<std::string, 2> candidates{
      applicationsFolder(),
      pathtext::appendingPathComponent(fileManager.homeDirectory(), "Applications"),
  };
  for (const std::string& candidate : candidates) {
    // Candidates are resolved too, and the comparison goes through NFD, so differently composed
    // spellings of the same folder name match.
    if (pathtext::isCanonicallyEquivalent(fileManager.resolvingSymlinks(candidate),
                                          holdingFolder)) {
      return true;
    }
  }
  return false;
}

void AppLocation::checkLocationAtLaunch() {
  if (isInApplicationsFolder()) {
    return;
  }
  // The location test comes first, so a copy already in place never reads the stored choice.
  if (userDefaults.boolForKey(kSuppressMovePromptKey)) {
    return;
  }
  offerMoveToApplicationsFolder(true);
}

void AppLocation::offerMoveToApplicationsFolder(bool showsSuppression) {
  std::unique_ptr<appkit::Alert> prompt = appKit.makeAlert();
  prompt->setMessageText(foundation::localizedString("Move Corvane to the Applications folder?"));
  prompt->setInformativeText(foundation::localizedString(
      "Corvane can update itself only when it\u2019s in the Applications folder."));
  prompt->addButtonWithTitle(foundation::localizedString("Move to Applications Folder"));
  prompt->addButtonWithTitle(foundation::localizedString("Don\u2019t Move"));
  prompt->setShowsSuppressionButton(showsSuppression);

  appKit.sharedApplication().activate();
  const appkit::ModalResponse response = prompt->runModal();

  // The choice not to be asked again holds whichever button closed the prompt.
  if (prompt->suppressionButtonState() == appkit::ControlState::on) {
    storeMovePromptSuppression();
  }
  // Only the first button leads to the move; "Don't Move" or any other way of closing ends here.
  if (response != appkit::kAlertFirstButtonReturn) {
    return;
  }
  // A returned error means the move stopped. On success, this process is quit later from the open
  // callback, so nothing follows here.
  if (moveToApplicationsFolder()) {
    // The user can still drag the copy by hand; the system's own wording of the error would
    // not tell them more than that.
    std::unique_ptr<appkit::Alert> failure = appKit.makeAlert();
    failure->setMessageText(foundation::localizedString("Corvane couldn\u2019t be moved."));
    failure->setInformativeText(foundation::localizedString(words.moveByHand));
    failure->runModal();
  }
}

void AppLocation::storeMovePromptSuppression() {
  const std::optional<foundation::UserDefaultsFailure> failure =
      userDefaults.setBool(true, kSuppressMovePromptKey);
  // Only a link the store won't write through is the user's to change; once is enough, since
  // every later write meets the same link. Other failures leave the prompt to come back.
  if (failure != foundation::UserDefaultsFailure::refusedLink || isRefusedStoreShown) {
    return;
  }
  // Set before the alert, so a further refused write in the same run shows nothing.
  isRefusedStoreShown = true;
  std::unique_ptr<appkit::Alert> alert = appKit.makeAlert();
  alert->setMessageText(foundation::localizedString(
      "Corvane couldn\u2019t save its settings: the settings file is a link that doesn\u2019t "
      "lead to a file of yours in your home folder."));
  alert->runModal();
}

std::optional<foundation::Error> AppLocation::moveToApplicationsFolder() {
  const std::string source = bundle.bundlePath();
  // The copy keeps the bundle's own folder name, placed directly in the system Applications
  // folder.
  const std::string destination =
      pathtext::appendingPathComponent(applicationsFolder(), pathtext::lastPathComponent(source));

  // An older copy still running would hold on to the folder about to be trashed.
  appkit::Workspace& workspace = appKit.sharedWorkspace();
  const std::shared_ptr<appkit::RunningApplication> current = workspace.currentApplication();
  for (const auto& running :
       workspace.runningApplications(bundle.bundleIdentifier().value_or(std::string()))) {
    const bool isThisProcess =
        current && running->processIdentifier() == current->processIdentifier();
    if (!isThisProcess) {
      running->terminate();
    }
  }

  // An old copy at the destination goes to the trash first; if that fails, nothing is copied and
  // the error is returned.
  if (fileManager.fileExists(destination)) {
    if (auto error = fileManager.trashItem(destination)) {
      return error;
    }
  }
  // A failed copy returns before the source is touched, so the running bundle stays where it was.
  if (auto error = fileManager.copyItem(source, destination)) {
    return error;
  }
  removeQuarantine(destination);
  // The new copy is in place whether or not the old one can go.
  (void)fileManager.trashItem(source);

  // The callback captures the run loop and the application by reference instead of this; whatever
  // the open reports, termination is queued on the main run loop.
  foundation::RunLoop& mainQueue = runLoop;
  appkit::Application& application = appKit.sharedApplication();
  workspace.openApplication(destination, true,
                            [&mainQueue, &application](const std::optional<foundation::Error>&) {
                              mainQueue.dispatchAsync([&application] { application.terminate(); });
                            });
  return std::nullopt;
}

void AppLocation::removeQuarantine(const std::string& path) {
  std::vector<std::string> paths{path};
  // Entries are taken as relative to `path` and joined to it; with no enumerator, only the top
  // item is unmarked.
  if (auto entries = fileManager.enumerator(path)) {
    for (const std::string& entry : *entries) {
      paths.push_back(pathtext::appendingPathComponent(path, entry));
    }
  }
  for (const std::string& each : paths) {
    (void)fileManager.removeExtendedAttribute(each, kQuarantineAttribute);
  }
}

}  // namespace corvane

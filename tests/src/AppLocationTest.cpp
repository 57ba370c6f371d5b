/*
 * Tests how the application decides whether its bundle sits directly in an Applications folder,
 * and how it offers, runs and reports the move there. Each test builds a Harness: an AppLocation
 * wired to recording fakes for the application toolkit, bundle, file manager, user defaults and
 * main run loop. The fakes append their actions to one shared log, so the tests can check the
 * order of steps across objects. The pathtext tests cover the path helpers that the location
 * checks rely on. The move tests follow one sequence: prompt, stop other copies, replace the
 * destination, copy, clear quarantine, trash the source, open the copy, then queue the quit.
 */
#include "src/AppLocation.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/foundation/ScopedProcessLocale.h"
#include "tests/support/FakeAppKit.h"
#include "tests/support/FakeFiles.h"
#include "tests/support/VirtualRunLoop.h"

namespace corvane {
namespace {

using testing::FakeAppKit;
using testing::FakeBundle;
using testing::FakeFileManager;
using testing::FakeRunningApplication;
using testing::FakeUserDefaults;
using testing::VirtualRunLoop;

// Defaults key under which a checked "don't ask again" box is stored; the launch check skips the
// prompt when it reads true.
constexpr const char* kSuppressKey = "AppLocation.suppressMovePrompt";
// The response of the prompt's second button, "Don't Move", which is one past the first button's
// return value.
constexpr appkit::ModalResponse kDontMove = appkit::kAlertFirstButtonReturn + 1;

const std::string kPromptMessage = "Move Corvane to the Applications folder?";
const std::string kPromptInformative =
    "Corvane can update itself only when it\u2019s in the Applications folder.";
const std::string kMoveButton = "Move to Applications Folder";
const std::string kDontMoveButton = "Don\u2019t Move";
const std::string kFailureMessage = "Corvane couldn\u2019t be moved.";
const std::string kFailureInformative =
    "Drag Corvane to the Applications folder in Finder, then open it from there.";

// One location object over recording fakes, with a shared log of the move's steps.
struct Harness {
  // Points every fake at the same log so that file, workspace, running-application and alert
  // events land in one sequence. A test that replaces onAlertRun drops the "alert" entries from
  // the log.
  Harness() {
    files.log = &log;
    appKit.workspace.log = &log;
    appKit.workspace.current->log = &log;
    appKit.onAlertRun = [this] { log.push_back("alert"); };
  }

  // Another running copy of the application, with process identifier `pid`.
  std::shared_ptr<FakeRunningApplication> addRunningCopy(std::int64_t pid,
                                                         const std::string& identifier) {
    // Each copy logs through the shared log, so terminating it records "terminate <pid>" in
    // sequence with the file steps.
    auto copy = std::make_shared<FakeRunningApplication>(pid);
    copy->log = &log;
    // Copies are grouped by bundle identifier, which is the key the move uses when it asks the
    // workspace for running copies.
    appKit.workspace.running[identifier].push_back(copy);
    return copy;
  }

  FakeAppKit appKit;
  FakeBundle bundle;
  FakeFileManager files;
  FakeUserDefaults defaults;
  VirtualRunLoop runLoop;
  std::vector<std::string> log;
  // Platform wording passed to the location. moveByHand becomes the informative text of the
  // failure alert, and tests may overwrite it before the first failure.
  foundation::PlatformWords words{
      .computer = "Mac",
      .moveByHand = "Drag Corvane to the Applications folder in Finder, then open it from there."};
  // Declared last so that every fake and the words exist before the location takes them.
  AppLocation location{appKit, bundle, files, defaults, runLoop, words};
};

// A trailing slash is dropped before splitting, so "/Applications/Corvane.app/" has the same parts
// as the path without it. "/" is its own last part and its own parent. A single relative name has
// an empty parent, and a doubled slash like "/a//b" still yields parent "/a".
TEST(PathText, TakesPathsApartAtTheirSlashes) {
  struct Case {
    std::string path;
    std::string last;
    std::string parent;
  };
  const Case cases[] = {
      {"/Applications/Corvane.app", "Corvane.app", "/Applications"},
      {"/Corvane.app", "Corvane.app", "/"},
      {"/", "/", "/"},
      {"", "", ""},
      {"Corvane.app", "Corvane.app", ""},
      {"/Applications/Corvane.app/", "Corvane.app", "/Applications"},
      {"/a//b", "b", "/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pathtext::lastPathComponent(c.path), c.last);
    EXPECT_EQ(pathtext::deletingLastPathComponent(c.path), c.parent);
  }
}

// Adds exactly one separator between the two parts. A base that already ends in "/", such as the
// root or "/Users/me/", gains no second one.
TEST(PathText, AppendsOneComponentWithOneSlash) {
  EXPECT_EQ(pathtext::appendingPathComponent("/Applications", "Corvane.app"),
            "/Applications/Corvane.app");
  EXPECT_EQ(pathtext::appendingPathComponent("/", "Applications"), "/Applications");
  EXPECT_EQ(pathtext::appendingPathComponent("/Users/me/", "Applications"),
            "/Users/me/Applications");
}

// Canonical equivalence covers precomposed versus decomposed letters, singletons such as the
// angstrom sign, and reordered combining marks. Case is not folded, and compatibility forms such
// as the "fi" ligature do not match. Invalid UTF-8 is compared byte for byte, so it does not match
// its replacement character. Each case is checked in both argument orders to show the comparison
// is symmetric.
TEST(PathText, ComparesCanonicalFormsWithoutFoldingCase) {
  struct Case {
    const char* name;
    std::string left;
    std::string right;
    bool isEqual;
  };
  const Case cases[] = {
      {"same text", "/Applications", "/Applications", true},
      {"precomposed and decomposed e acute", "/Users/Jos\u00e9", "/Users/Jose\u0301", true},
      {"angstrom sign and A with ring", "/\u212b", "/\u00c5", true},
      {"combining marks in either order", "/a\u0323\u0307", "/a\u0307\u0323", true},
      {"different case", "/applications", "/Applications", false},
      {"compatibility form only", "/\ufb01le", "/file", false},
      {"different letters", "/Users/Jose", "/Users/Jos\u00e9", false},
      {"invalid UTF-8 against its replacement", "/a\xff", "/a\ufffd", false},
      {"invalid UTF-8 byte for byte", "/a\xff", "/a\xff", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pathtext::isCanonicallyEquivalent(c.left, c.right), c.isEqual);
    EXPECT_EQ(pathtext::isCanonicallyEquivalent(c.right, c.left), c.isEqual);
  }
}

// Only the folder directly above the bundle counts, and only when it is the system folder or the
// home folder's Applications. Links are resolved first, both on the bundle path and on the folders
// it is compared with. A relative link target resolves against the link's own folder, so
// "/Users/me/Apps" -> "Applications" becomes /Users/me/Applications. A bundle linked out of the
// system folder is judged by where the link leads. Names compare canonically but with case kept,
// so "applications" fails.
TEST(LocationTest, AnswersOnlyForTheFolderDirectlyAboveTheBundle) {
  struct Case {
    const char* name;
    std::string bundlePath;
    std::string home;
    std::map<std::string, std::string, std::less<>> links;
    bool isInApplicationsFolder;
  };
  const Case cases[] = {
      {"system folder", "/Applications/Corvane.app", "/Users/me", {}, true},
      {"per-user folder", "/Users/me/Applications/Corvane.app", "/Users/me", {}, true},
      {"Utilities inside the system folder",
       "/Applications/Utilities/Corvane.app",
       "/Users/me",
       {},
       false},
      {"Downloads", "/Users/me/Downloads/Corvane.app", "/Users/me", {}, false},
      {"another user's folder", "/Users/you/Applications/Corvane.app", "/Users/me", {}, false},
      {"the system folder itself", "/Applications", "/Users/me", {}, false},
      {"folder link into the system folder",
       "/Users/me/Desktop/Apps/Corvane.app",
       "/Users/me",
       {{"/Users/me/Desktop/Apps", "/Applications"}},
       true},
      {"bundle link into the system folder",
       "/Users/me/Corvane.app",
       "/Users/me",
       {{"/Users/me/Corvane.app", "/Applications/Corvane.app"}},
       true},
      {"relative link into the per-user folder",
       "/Users/me/Apps/Corvane.app",
       "/Users/me",
       {{"/Users/me/Apps", "Applications"}},
       true},
      {"system folder is itself a link",
       "/System/Applications/Corvane.app",
       "/Users/me",
       {{"/Applications", "/System/Applications"}},
       true},
      {"home reached through a link",
       "/data/me/Applications/Corvane.app",
       "/home/me",
       {{"/home/me", "/data/me"}},
       true},
      {"link out of the system folder",
       "/Applications/Corvane.app",
       "/Users/me",
       {{"/Applications/Corvane.app", "/Volumes/Image/Corvane.app"}},
       false},
      {"decomposed home against precomposed bundle path",
       "/Users/Jos\u00e9/Applications/C.app",
       "/Users/Jose\u0301",
       {},
       true},
      {"lower-case system folder", "/applications/Corvane.app", "/Users/me", {}, false},
      {"lower-case per-user folder", "/Users/me/applications/Corvane.app", "/Users/me", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.bundle.path = c.bundlePath;
    h.files.home = c.home;
    h.files.links = c.links;
    EXPECT_EQ(h.location.isInApplicationsFolder(), c.isInApplicationsFolder);
  }
}

// The home folder is read again at each call and not cached. Changing files.home between calls
// flips the answer for the same bundle path.
TEST(LocationTest, ReadsTheHomeFolderAtEveryTest) {
  Harness h;
  h.bundle.path = "/Users/other/Applications/Corvane.app";
  EXPECT_FALSE(h.location.isInApplicationsFolder());
  h.files.home = "/Users/other";
  EXPECT_TRUE(h.location.isInApplicationsFolder());
}

// The system folder is computed on the first call and kept. Later calls return a reference to the
// same string, and a later platform answer is ignored.
TEST(LocationTest, MakesTheSystemFolderOnce) {
  Harness h;
  const std::string& first = h.location.applicationsFolder();
  EXPECT_EQ(first, "/Applications");
  EXPECT_EQ(&h.location.applicationsFolder(), &first);
  // The platform is asked once: a later answer of its own changes nothing.
  h.files.systemApplications = "/elsewhere";
  EXPECT_EQ(h.location.applicationsFolder(), "/Applications");
}

// A platform whose system folder is not "/Applications", as Linux's "/opt": the test follows its
// answer, and the per-user folder stays the home's "Applications".
TEST(LocationTest, TheSystemFolderIsThePlatformsAnswer) {
  // The same direct-parent rule applies with the platform's folder in place of "/Applications". A
  // Mac-style path therefore fails here, and links on either side are still resolved.
  struct Case {
    const char* name;
    std::string bundlePath;
    std::map<std::string, std::string, std::less<>> links;
    bool isInApplicationsFolder;
  };
  const Case cases[] = {
      {"the platform's system folder", "/opt/Corvane.app", {}, true},
      {"a Mac's system folder", "/Applications/Corvane.app", {}, false},
      {"per-user folder", "/home/me/Applications/Corvane.app", {}, true},
      {"a folder inside the system folder", "/opt/corvane/Corvane.app", {}, false},
      {"a link into the system folder",
       "/usr/local/Corvane.app",
       {{"/usr/local/Corvane.app", "/opt/Corvane.app"}},
       true},
      {"the system folder is itself a link", "/srv/opt/Corvane.app", {{"/opt", "/srv/opt"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.files.systemApplications = "/opt";
    h.files.home = "/home/me";
    h.bundle.path = c.bundlePath;
    h.files.links = c.links;
    EXPECT_EQ(h.location.isInApplicationsFolder(), c.isInApplicationsFolder);
  }
}

// The prompt appears only when the bundle is outside both folders and the stored suppression is
// not true. A stored false behaves like nothing stored. Each launch prompt shows the checkbox.
// Answering "Don't Move" leaves the file manager without copies.
TEST(LaunchCheck, PromptsWithTheCheckboxOnlyOutsideAndUnsuppressed) {
  struct Case {
    const char* name;
    std::string bundlePath;
    std::optional<bool> storedSuppression;
    bool isPrompted;
  };
  const Case cases[] = {
      {"outside, nothing stored", "/Users/me/Downloads/Corvane.app", std::nullopt, true},
      {"outside, stored false", "/Users/me/Downloads/Corvane.app", false, true},
      {"outside, stored true", "/Users/me/Downloads/Corvane.app", true, false},
      {"in the system folder", "/Applications/Corvane.app", std::nullopt, false},
      {"in the per-user folder", "/Users/me/Applications/Corvane.app", std::nullopt, false},
      {"in Utilities", "/Applications/Utilities/Corvane.app", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.bundle.path = c.bundlePath;
    // Only cases with a stored value write it, so the nullopt cases test an absent key.
    if (c.storedSuppression) {
      h.defaults.values[kSuppressKey] = *c.storedSuppression;
    }
    // The queued answer is consumed only if a prompt is shown. Because it declines, no move
    // follows.
    h.appKit.alertResponses.push_back(kDontMove);
    h.location.checkLocationAtLaunch();
    ASSERT_EQ(h.appKit.alertsShown.size(), c.isPrompted ? 1U : 0U);
    if (c.isPrompted) {
      EXPECT_TRUE(h.appKit.alertsShown[0].showsSuppressionButton);
    }
    EXPECT_TRUE(h.files.copies.empty());
  }
}

// The location is checked before the suppression setting. A bundle already in place ends the check
// without any defaults read.
TEST(LaunchCheck, InPlaceDoesNotReadTheSetting) {
  Harness h;
  h.bundle.path = "/Applications/Corvane.app";
  h.location.checkLocationAtLaunch();
  EXPECT_TRUE(h.defaults.reads.empty());
}

TEST(MovePrompt, ShowsTheTextsAndButtonsAfterActivating) {
  for (const bool showsSuppression : {true, false}) {
    SCOPED_TRACE(showsSuppression);
    Harness h;
    int activationsAtRun = -1;
    // Records the activation count at the moment the alert runs. The expected value 1 shows the
    // application is brought forward exactly once, before the modal loop and not after.
    h.appKit.onAlertRun = [&] { activationsAtRun = h.appKit.application.activateCalls; };
    h.appKit.alertResponses.push_back(kDontMove);
    h.location.offerMoveToApplicationsFolder(showsSuppression);
    ASSERT_EQ(h.appKit.alertsShown.size(), 1U);
    const auto& prompt = h.appKit.alertsShown[0];
    EXPECT_EQ(prompt.messageText, kPromptMessage);
    EXPECT_EQ(prompt.informativeText, kPromptInformative);
    EXPECT_EQ(prompt.buttons, (std::vector<std::string>{kMoveButton, kDontMoveButton}));
    EXPECT_EQ(prompt.showsSuppressionButton, showsSuppression);
    EXPECT_EQ(prompt.runModalCalls, 1);
    EXPECT_EQ(activationsAtRun, 1);
  }
}

// The checkbox is stored as true only when it was shown and checked, whatever ended the alert.
// Even a response of 0, neither button, stores it. Only the first button starts the move, which
// shows up as one copy and one open. A hidden checkbox is never stored, even if the fake reports
// it as checked.
TEST(MovePrompt, StoresTheCheckboxWhicheverButtonCloses) {
  struct Case {
    const char* name;
    bool showsSuppression;
    bool isChecked;
    appkit::ModalResponse response;
    bool isStored;
    bool isMoved;
  };
  const Case cases[] = {
      {"checked, don't move", true, true, kDontMove, true, false},
      {"checked, move", true, true, appkit::kAlertFirstButtonReturn, true, true},
      {"unchecked, don't move", true, false, kDontMove, false, false},
      {"unchecked, move", true, false, appkit::kAlertFirstButtonReturn, false, true},
      {"hidden checkbox, move", false, true, appkit::kAlertFirstButtonReturn, false, true},
      {"hidden checkbox, don't move", false, true, kDontMove, false, false},
      {"closed some other way", true, true, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.appKit.isSuppressionCheckedByUser = c.isChecked;
    h.appKit.alertResponses.push_back(c.response);
    h.location.offerMoveToApplicationsFolder(c.showsSuppression);
    using Writes = std::vector<std::pair<std::string, bool>>;
    // Only true is ever written, so an unchecked box leaves the defaults untouched rather than
    // writing false.
    const Writes expected = c.isStored ? Writes{{kSuppressKey, true}} : Writes{};
    EXPECT_EQ(h.defaults.writes, expected);
    EXPECT_EQ(h.files.copies.size(), c.isMoved ? 1U : 0U);
    EXPECT_EQ(h.appKit.workspace.openCalls.size(), c.isMoved ? 1U : 0U);
  }
}

// A write refused because the settings file is a link is reported in its own alert once per run,
// even though both prompts write. Other write failures are silent. In each case the stored value
// is true only when the write succeeded.
TEST(MovePrompt, TellsOncePerRunWhenTheStoreRefusesItsLink) {
  const std::string refusal =
      "Corvane couldn\u2019t save its settings: the settings file is a link that doesn\u2019t "
      "lead to a file of yours in your home folder.";
  struct Case {
    const char* name;
    std::optional<foundation::UserDefaultsFailure> failure;
    std::size_t refusalAlerts;
  };
  const Case cases[] = {
      {"stored", std::nullopt, 0},
      {"link refused", foundation::UserDefaultsFailure::refusedLink, 1},
      {"not written for another reason", foundation::UserDefaultsFailure::notWritten, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.defaults.failure = c.failure;
    h.appKit.isSuppressionCheckedByUser = true;
    // Four answers are queued because a refusal alert also takes one. Two prompts plus at most one
    // refusal need at most three.
    h.appKit.alertResponses = {kDontMove, kDontMove, kDontMove, kDontMove};
    h.location.offerMoveToApplicationsFolder(true);
    h.location.offerMoveToApplicationsFolder(true);
    EXPECT_EQ(h.defaults.writes.size(), 2U);
    EXPECT_EQ(h.defaults.values[kSuppressKey], !c.failure);
    std::size_t refusalAlerts = 0;
    for (const testing::AlertRecord& alert : h.appKit.alertsShown) {
      if (alert.messageText == refusal) {
        ++refusalAlerts;
        EXPECT_EQ(alert.runModalCalls, 1);
        EXPECT_TRUE(alert.informativeText.empty());
        EXPECT_FALSE(alert.showsSuppressionButton);
      } else {
        EXPECT_EQ(alert.messageText, kPromptMessage);
      }
    }
    EXPECT_EQ(refusalAlerts, c.refusalAlerts);
    // Two prompts plus the refusal alert, when there is one: 3 for a refused link, otherwise 2.
    EXPECT_EQ(h.appKit.alertsShown.size(), 2 + c.refusalAlerts);
  }
}

// The setting is written even though the copy fails, which shows the write is not held back until
// the move succeeds. With no queued answer the prompt ends in a move, since a copy is attempted.
TEST(MovePrompt, StoresTheSettingBeforeTheMove) {
  Harness h;
  h.appKit.isSuppressionCheckedByUser = true;
  h.files.uncopyable.insert(h.bundle.path);
  h.location.offerMoveToApplicationsFolder(true);
  ASSERT_EQ(h.files.copies.size(), 1U);
  EXPECT_TRUE(h.defaults.values[kSuppressKey]);
}

// The expected order is: stop other running copies (pid 100 is this process and is skipped), trash
// an existing destination, copy, remove quarantine from the bundle and each listed entry, trash
// the source, then open the copy as a new instance. The move returns nullopt right away. It
// neither terminates itself nor the current application; quitting waits for the open's completion.
TEST(MoveSteps, RunInOrderAndQuitOnlyFromTheMainQueue) {
  Harness h;
  h.bundle.path = "/Users/me/Downloads/Corvane.app";
  h.files.existing.insert("/Applications/Corvane.app");
  h.files.listings["/Applications/Corvane.app"] = {"Contents", "Contents/corvane"};
  h.addRunningCopy(100, "org.corvane.Corvane");  // this process
  h.addRunningCopy(42, "org.corvane.Corvane");

  EXPECT_EQ(h.location.moveToApplicationsFolder(), std::nullopt);

  EXPECT_EQ(h.log, (std::vector<std::string>{
                       "terminate 42",
                       "trash /Applications/Corvane.app",
                       "copy /Users/me/Downloads/Corvane.app /Applications/Corvane.app",
                       "xattr /Applications/Corvane.app",
                       "xattr /Applications/Corvane.app/Contents",
                       "xattr /Applications/Corvane.app/Contents/corvane",
                       "trash /Users/me/Downloads/Corvane.app",
                       "open /Applications/Corvane.app",
                   }));
  ASSERT_EQ(h.appKit.workspace.openCalls.size(), 1U);
  EXPECT_TRUE(h.appKit.workspace.openCalls[0].createsNewApplicationInstance);
  EXPECT_EQ(h.appKit.workspace.identifiersAsked, (std::vector<std::string>{"org.corvane.Corvane"}));
  EXPECT_EQ(h.files.attributesRemoved[0].second, "com.apple.quarantine");
  EXPECT_EQ(h.appKit.workspace.current->terminateCalls, 0);
  EXPECT_EQ(h.appKit.application.terminateCalls, 0);

  // The completion may come on any thread: it only queues the quit.
  h.appKit.workspace.openCalls[0].completion(std::nullopt);
  EXPECT_EQ(h.appKit.application.terminateCalls, 0);
  h.runLoop.drainMainQueue();
  EXPECT_EQ(h.appKit.application.terminateCalls, 1);
}

// The source is the bundle path as reported, not resolved through its link. The destination keeps
// the bundle's own name and always goes in the system folder, even from the per-user folder.
TEST(MoveSteps, TakeTheBundleAsReportedAndAlwaysTheSystemFolder) {
  Harness h;
  h.bundle.path = "/Users/me/Applications/Corvane Beta.app";
  h.files.links["/Users/me/Applications/Corvane Beta.app"] = "/Volumes/Image/Corvane.app";
  EXPECT_EQ(h.location.moveToApplicationsFolder(), std::nullopt);
  ASSERT_EQ(h.files.copies.size(), 1U);
  EXPECT_EQ(h.files.copies[0].first, "/Users/me/Applications/Corvane Beta.app");
  EXPECT_EQ(h.files.copies[0].second, "/Applications/Corvane Beta.app");
  // Nothing was at the destination, so nothing but the source went to the trash.
  EXPECT_EQ(h.files.trashed, (std::vector<std::string>{"/Users/me/Applications/Corvane Beta.app"}));
}

// With the platform's folder set to "/opt", the destination goes there. An empty listing limits
// quarantine removal to the bundle itself.
TEST(MoveSteps, GoIntoThePlatformsSystemFolder) {
  Harness h;
  h.files.systemApplications = "/opt";
  h.files.home = "/home/me";
  h.bundle.path = "/home/me/Downloads/Corvane.app";
  h.files.existing.insert("/opt/Corvane.app");
  EXPECT_EQ(h.location.moveToApplicationsFolder(), std::nullopt);
  EXPECT_EQ(h.log, (std::vector<std::string>{
                       "trash /opt/Corvane.app",
                       "copy /home/me/Downloads/Corvane.app /opt/Corvane.app",
                       "xattr /opt/Corvane.app",
                       "trash /home/me/Downloads/Corvane.app",
                       "open /opt/Corvane.app",
                   }));
}

// A bundle without an identifier looks up running copies under the empty string. Copies registered
// under "" are then terminated.
TEST(MoveSteps, AskTheEmptyIdentifierForABundleWithoutOne) {
  Harness h;
  h.bundle.identifier.reset();
  auto other = h.addRunningCopy(7, "");
  EXPECT_EQ(h.location.moveToApplicationsFolder(), std::nullopt);
  EXPECT_EQ(h.appKit.workspace.identifiersAsked, (std::vector<std::string>{""}));
  EXPECT_EQ(other->terminateCalls, 1);
}

// Each row sets which step fails. A destination that can't be trashed stops before the copy. A
// failed copy stops the move even though the old destination is already in the trash. Quarantine
// removal failure and an untrashable source are ignored, and the copy is still opened. The leading
// "alert" is the prompt; a second "alert" is the failure message.
TEST(MoveFailures, FollowTheTableRowByRow) {
  const std::string source = "/Users/me/Downloads/Corvane.app";
  const std::string destination = "/Applications/Corvane.app";
  struct Case {
    const char* name;
    bool isDestinationPresent;
    bool isDestinationUntrashable;
    bool isSourceUncopyable;
    bool isSourceUntrashable;
    int removeResult;
    bool isFailure;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"destination can't be trashed",
       true,
       true,
       false,
       false,
       0,
       true,
       {"alert", "terminate 42", "trash " + destination, "alert"}},
      {"copy fails after the destination went to the trash",
       true,
       false,
       true,
       false,
       0,
       true,
       {"alert", "terminate 42", "trash " + destination, "copy " + source + " " + destination,
        "alert"}},
      {"copy fails with nothing at the destination",
       false,
       false,
       true,
       false,
       0,
       true,
       {"alert", "terminate 42", "copy " + source + " " + destination, "alert"}},
      {"quarantine can't be removed",
       false,
       false,
       false,
       false,
       1,
       false,
       {"alert", "terminate 42", "copy " + source + " " + destination, "xattr " + destination,
        "trash " + source, "open " + destination}},
      {"source can't be trashed",
       false,
       false,
       false,
       true,
       0,
       false,
       {"alert", "terminate 42", "copy " + source + " " + destination, "xattr " + destination,
        "trash " + source, "open " + destination}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.bundle.path = source;
    h.addRunningCopy(42, "org.corvane.Corvane");
    if (c.isDestinationPresent) {
      h.files.existing.insert(destination);
    }
    if (c.isDestinationUntrashable) {
      h.files.untrashable.insert(destination);
    }
    if (c.isSourceUncopyable) {
      h.files.uncopyable.insert(source);
    }
    if (c.isSourceUntrashable) {
      h.files.untrashable.insert(source);
    }
    // A nonzero result from removing the attribute makes the quarantine step fail. The "quarantine
    // can't be removed" row uses 1.
    h.files.removeResult = c.removeResult;

    h.location.offerMoveToApplicationsFolder(false);

    EXPECT_EQ(h.log, c.log);
    ASSERT_EQ(h.appKit.alertsShown.size(), c.isFailure ? 2U : 1U);
    EXPECT_EQ(h.appKit.workspace.openCalls.size(), c.isFailure ? 0U : 1U);
    // The failure alert has no custom buttons, no checkbox and one modal run. It does not activate
    // the application again, so the count stays at the prompt's single activation.
    if (c.isFailure) {
      const auto& failure = h.appKit.alertsShown[1];
      EXPECT_EQ(failure.messageText, kFailureMessage);
      EXPECT_EQ(failure.informativeText, kFailureInformative);
      EXPECT_TRUE(failure.buttons.empty());
      EXPECT_FALSE(failure.showsSuppressionButton);
      EXPECT_EQ(failure.runModalCalls, 1);
      // Only the prompt brings the application to the front.
      EXPECT_EQ(h.appKit.application.activateCalls, 1);
    }
  }
}

// The advice names the platform's file manager, in the words the platform gives, looked up in the
// catalog like every text.
TEST(MoveFailures, AdviseInThePlatformsWordsTranslated) {
  // The advice passed in platform words is looked up in the translation catalog under the process
  // locale, like the fixed texts. In the C locale it is shown as given. The Finder wording and the
  // file-manager wording each have their own translations.
  const std::string fileManagerAdvice =
      "Drag Corvane to the Applications folder in your file manager, then open it from there.";
  struct Case {
    const char* locale;
    std::string advice;
    std::string shown;
  };
  const Case cases[] = {
      {"C", fileManagerAdvice, fileManagerAdvice},
      {"C", kFailureInformative, kFailureInformative},
      {"de_DE.UTF-8", fileManagerAdvice,
       "Ziehe Corvane in deinem Dateimanager in den Ordner \u201EProgramme\u201C und \u00F6ffne "
       "es dann von dort."},
      {"fr_FR.UTF-8", fileManagerAdvice,
       "Dans votre gestionnaire de fichiers, faites glisser Corvane dans le dossier Applications, "
       "puis ouvrez-le depuis cet emplacement."},
      {"de_DE.UTF-8", kFailureInformative,
       "Ziehe Corvane im Finder in den Ordner \u201EProgramme\u201C und \u00F6ffne es dann von "
       "dort."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + c.advice);
    // Restores the previous process locale when the loop iteration ends, so one case's locale does
    // not leak into the next.
    testing::ScopedProcessLocale processLocale;
    ASSERT_TRUE(processLocale.set(LC_ALL, c.locale));
    Harness h;
    h.words.moveByHand = c.advice;
    h.files.uncopyable.insert(h.bundle.path);
    h.location.offerMoveToApplicationsFolder(false);
    ASSERT_EQ(h.appKit.alertsShown.size(), 2U);
    EXPECT_EQ(h.appKit.alertsShown[1].informativeText, c.shown);
  }
}

// The move returns the error of the step that stopped it and runs no later step. After a failed
// trash there is no copy. After a failed copy there is no quarantine removal.
TEST(MoveFailures, ReturnTheErrorThatStoppedTheMove) {
  Harness h;
  h.files.existing.insert("/Applications/Corvane.app");
  h.files.untrashable.insert("/Applications/Corvane.app");
  EXPECT_EQ(h.location.moveToApplicationsFolder(),
            FakeFileManager::failure("trash /Applications/Corvane.app"));
  EXPECT_TRUE(h.files.copies.empty());

  h.files.untrashable.clear();
  h.files.uncopyable.insert(h.bundle.path);
  EXPECT_EQ(h.location.moveToApplicationsFolder(),
            FakeFileManager::failure("copy " + h.bundle.path));
  EXPECT_TRUE(h.files.attributesRemoved.empty());
}

// An error from opening the new copy still queues the quit, so the running copy exits either way.
TEST(MoveFailures, AFailedStartQuitsAllTheSame) {
  Harness h;
  EXPECT_EQ(h.location.moveToApplicationsFolder(), std::nullopt);
  ASSERT_EQ(h.appKit.workspace.openCalls.size(), 1U);
  h.appKit.workspace.openCalls[0].completion(foundation::Error{"Launch", 2, "No such program"});
  h.runLoop.drainMainQueue();
  EXPECT_EQ(h.appKit.application.terminateCalls, 1);
}

// Quarantine is removed from the root and then from each entry in the order the enumerator lists
// them, links included. The nonzero result 93 does not stop the walk.
TEST(Quarantine, IsRemovedFromEveryEntryInEnumeratorOrder) {
  Harness h;
  h.files.listings["/Applications/Corvane.app"] = {"Contents", "Contents/Info.plist",
                                                   "Contents/link", "Contents/Resources",
                                                   "Contents/Resources/icon.png"};
  h.files.removeResult = 93;
  h.location.removeQuarantine("/Applications/Corvane.app");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/Applications/Corvane.app", "com.apple.quarantine"},
      {"/Applications/Corvane.app/Contents", "com.apple.quarantine"},
      {"/Applications/Corvane.app/Contents/Info.plist", "com.apple.quarantine"},
      {"/Applications/Corvane.app/Contents/link", "com.apple.quarantine"},
      {"/Applications/Corvane.app/Contents/Resources", "com.apple.quarantine"},
      {"/Applications/Corvane.app/Contents/Resources/icon.png", "com.apple.quarantine"},
  };
  EXPECT_EQ(h.files.attributesRemoved, expected);
}

// With no listing for the folder, only the root loses its quarantine mark, and no error stops the
// call.
TEST(Quarantine, AFolderThatCantBeListedLosesOnlyItsOwnMark) {
  Harness h;
  h.location.removeQuarantine("/Applications/Corvane.app");
  ASSERT_EQ(h.files.attributesRemoved.size(), 1U);
  EXPECT_EQ(h.files.attributesRemoved[0].first, "/Applications/Corvane.app");
}

}  // namespace
}  // namespace corvane

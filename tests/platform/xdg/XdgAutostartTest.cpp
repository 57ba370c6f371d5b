/*
 * Tests the autostart desktop entry kept by XdgAutostart. It covers the Exec quoting that
 * execValue writes and parseExecValue reads back, the keys that parseAutostartEntry reads, and how
 * registerService, unregisterService and status treat the entry file. Each XdgAutostart gets an
 * autostart folder, an optional identifier that names the entry file, the program path, a display
 * name and a home folder, all inside a temporary tree. status says enabled only when the Desktop
 * Entry group's Exec names this program, directly or through a link, and the entry is not switched
 * off. registerService rewrites the entry in place, keeps foreign lines and refuses links that
 * lead out of the home folder.
 */
#include "platform/xdg/XdgAutostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/xdg/FileText.h"
#include "tests/support/TemporaryTree.h"

namespace corvane::xdg {
namespace {

using servicemanagement::AppServiceStatus;
using testing::TemporaryTree;

// Install paths that break naive quoting, with the Exec value each must give.
struct AwkwardPath {
  const char* name;
  std::string path;
  std::string exec;
};

const std::vector<AwkwardPath>& awkwardPaths() {
  // Exec values are escaped twice. In the "double quotes" case a '"' inside quotes becomes \" for
  // Exec, and the string-value rule then doubles that backslash, giving \\". A '%' is doubled to
  // "%%". Plain and non-ASCII paths stay unquoted, while a space, quote or reserved character
  // makes the value quoted.
  static const std::vector<AwkwardPath> paths = {
      {"plain", "/opt/Corvane.app/corvane", "/opt/Corvane.app/corvane"},
      {"space", "/home/me/My Apps/Corvane.app/corvane", "\"/home/me/My Apps/Corvane.app/corvane\""},
      {"double quotes", "/home/me/\"new\"/corvane", "\"/home/me/\\\\\"new\\\\\"/corvane\""},
      {"single quote", "/home/me/it's/corvane", "\"/home/me/it's/corvane\""},
      {"percent", "/home/me/100%/corvane", "/home/me/100%%/corvane"},
      {"dollar", "/home/me/$HOME/corvane", "\"/home/me/\\\\$HOME/corvane\""},
      {"backticks", "/home/me/`id`/corvane", "\"/home/me/\\\\`id\\\\`/corvane\""},
      {"backslash", "/home/me/back\\slash/corvane", "\"/home/me/back\\\\\\\\slash/corvane\""},
      {"non-ASCII", "/home/j\u00fcrgen/\u041f\u0440\u043e\u0433/corvane",
       "/home/j\u00fcrgen/\u041f\u0440\u043e\u0433/corvane"},
      {"everything with a space", "/tmp/a b/\"q\" 'q' 50% $x `y` \\z/\u00e9/corvane",
       "\"/tmp/a b/\\\\\"q\\\\\" 'q' 50%% \\\\$x \\\\`y\\\\` \\\\\\\\z/\u00e9/corvane\""},
      {"reserved without a space", "/opt/a&b;c|d<e>f~g*h?i#j(k)/corvane",
       "\"/opt/a&b;c|d<e>f~g*h?i#j(k)/corvane\""},
  };
  return paths;
}

// Runs desktop-file-validate on `file`: its exit status and everything it printed.
std::pair<int, std::string> validate(const std::string& file) {
  // 2>&1 merges the validator's warnings into the captured output, so the caller can demand that
  // it be empty.
  const std::string command = std::string(CORVANE_DESKTOP_FILE_VALIDATE) + " '" + file + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return {-1, "could not run the validator"};
  }
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    output += buffer;
  }
  const int status = ::pclose(pipe);
  // A validator ended by a signal rather than an exit reports -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Each path is written and parsed back to the one-argument list it came from.
TEST(ExecValue, QuotesAndEscapesAwkwardPathsAndParsesThemBack) {
  for (const AwkwardPath& c : awkwardPaths()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(execValue({c.path}), c.exec);
    EXPECT_EQ(parseExecValue(c.exec), std::vector<std::string>{c.path});
  }
}

// An empty argument is written as "" so that it survives; tab and newline become \t and \n inside
// quotes and parse back to the real characters.
TEST(ExecValue, SeparatesArgumentsAndKeepsEmptyOnes) {
  const std::vector<std::string> arguments = {"/opt/corvane", "", "two words", "tab\there",
                                              "line\nbreak"};
  const std::string value = execValue(arguments);
  EXPECT_EQ(value, "/opt/corvane \"\" \"two words\" \"tab\\there\" \"line\\nbreak\"");
  EXPECT_EQ(parseExecValue(value), arguments);
}

// parseExecValue gives nullopt for an unclosed quote, a field code such as %f or a lone %, an
// escape of a character that needs none, inside or outside quotes, an unquoted $ and a trailing
// backslash.
TEST(ExecValue, RejectsWhatNoWriterMakes) {
  const char* const malformed[] = {
      "\"/opt/unclosed", "/opt/corvane %f", "/opt/corvane %",  "\"/opt/a\\\\qb\"",
      "/opt/a\\qb",      "/opt/a$b",        "/opt/trailing\\",
  };
  for (const char* value : malformed) {
    SCOPED_TRACE(value);
    EXPECT_EQ(parseExecValue(value), std::nullopt);
  }
}

TEST(AutostartEntry, PassesTheValidatorForAwkwardInstallPaths) {
  // ASSERT_STRNE fails the test when the build found no validator, rather than skipping it.
  ASSERT_STRNE(CORVANE_DESKTOP_FILE_VALIDATE, "")
      << "desktop-file-validate is missing: install desktop-file-utils";
  for (const AwkwardPath& c : awkwardPaths()) {
    SCOPED_TRACE(c.name);
    TemporaryTree tree;
    XdgAutostart autostart(tree.path("autostart"), "org.corvane.Corvane", c.path, "Corvane",
                           tree.root);
    // For every awkward path the written entry must pass the validator with exit status 0 and no
    // output at all, warnings included.
    ASSERT_EQ(autostart.registerService(), std::nullopt);
    const auto [status, output] = validate(autostart.entryPathForTesting());
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
    // TryExec names the program itself, as a string value, so that a session manager skips the
    // entry once the program is gone.
    std::string tryExec;
    // TryExec is a plain string value, so only backslashes are doubled: no quotes and no "%%".
    for (const char character : c.path) {
      tryExec += character == '\\' ? std::string("\\\\") : std::string(1, character);
    }
    EXPECT_NE(
        tree.read("autostart/org.corvane.Corvane.desktop").find("\nTryExec=" + tryExec + "\n"),
        std::string::npos);
    EXPECT_EQ(autostart.status(), AppServiceStatus::enabled);
  }
}

// Programs that no valid entry can hold are refused with EINVAL before any entry file is written.
TEST(AutostartEntry, AProgramNoEntryCanNameIsRefusedAndNothingIsWritten) {
  const std::string unnameable[] = {
      // The Exec key's program may not hold an equals sign, quoted or not.
      "/opt/a=b/corvane",
      // String values hold no control characters; the validator rejects the entry.
      "/opt/a\001b/corvane",
      "/opt/a\177b/corvane",
      // Desktop entries are UTF-8.
      "/opt/a\377b/corvane",
      "/opt/\xc3/corvane",
      "/opt/\xed\xa0\x80/corvane",
      "/opt/\xc0\xaf/corvane",
  };
  for (const std::string& program : unnameable) {
    SCOPED_TRACE(program);
    TemporaryTree tree;
    XdgAutostart autostart(tree.path("autostart"), "org.corvane.Corvane", program, "Corvane",
                           tree.root);
    const auto error = autostart.registerService();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, EINVAL);
    EXPECT_FALSE(tree.exists("autostart/org.corvane.Corvane.desktop"));
  }
}

// The written text is fixed, seven lines in this order with the enabled key set to true, and the
// folder holds nothing else afterwards.
TEST(AutostartEntry, RegisterWritesAndUnregisterRemoves) {
  TemporaryTree tree;
  XdgAutostart autostart(tree.path("config/autostart"), "org.corvane.Corvane",
                         "/opt/Corvane.app/corvane", "Corvane", tree.root);
  // The entry file is named after the identifier with .desktop added.
  EXPECT_EQ(autostart.entryPathForTesting(),
            tree.path("config/autostart/org.corvane.Corvane.desktop"));
  EXPECT_EQ(autostart.status(), AppServiceStatus::notRegistered);

  ASSERT_EQ(autostart.registerService(), std::nullopt);
  EXPECT_EQ(tree.read("config/autostart/org.corvane.Corvane.desktop"),
            "[Desktop Entry]\nType=Application\nName=Corvane\nExec=/opt/Corvane.app/corvane\n"
            "TryExec=/opt/Corvane.app/corvane\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(autostart.status(), AppServiceStatus::enabled);
  // Nothing but the entry is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.path("config/autostart")),
                          std::filesystem::directory_iterator()),
            1);

  ASSERT_EQ(autostart.unregisterService(), std::nullopt);
  EXPECT_FALSE(tree.exists("config/autostart/org.corvane.Corvane.desktop"));
  EXPECT_EQ(autostart.status(), AppServiceStatus::notRegistered);
  // Removing an entry that is already gone is not an error.
  EXPECT_EQ(autostart.unregisterService(), std::nullopt);
}

// Without an identifier the entry is named after the last part of the program path.
TEST(AutostartEntry, NamesTheEntryWithoutAnIdentifier) {
  TemporaryTree tree;
  XdgAutostart autostart(tree.path("autostart"), std::nullopt, "/opt/corvane", "Corvane",
                         tree.root);
  EXPECT_EQ(autostart.entryPathForTesting(), tree.path("autostart/corvane.desktop"));
}

// status reads Exec the way a desktop would, so the unquoted own path splits at its space and no
// longer names this program. Hidden=true, the enabled key set to false, no Exec, or Exec only in
// another group all give requiresApproval, and CRLF lines are accepted.
TEST(AutostartEntry, StatusTellsOwnEnabledEntriesFromTheRest) {
  const std::string own = "/opt/My Apps/corvane";
  const std::string ownExec = "Exec=\"/opt/My Apps/corvane\"\n";
  struct Case {
    const char* name;
    std::optional<std::string> entry;
    AppServiceStatus status;
  };
  const Case cases[] = {
      {"no entry", std::nullopt, AppServiceStatus::notRegistered},
      {"own entry", "[Desktop Entry]\nType=Application\n" + ownExec, AppServiceStatus::enabled},
      {"own entry, enabled said outright",
       "[Desktop Entry]\n" + ownExec + "Hidden=false\nX-GNOME-Autostart-enabled=true\n",
       AppServiceStatus::enabled},
      {"own entry with CRLF lines", "[Desktop Entry]\r\nExec=\"/opt/My Apps/corvane\"\r\n",
       AppServiceStatus::enabled},
      {"hidden", "[Desktop Entry]\n" + ownExec + "Hidden=true\n",
       AppServiceStatus::requiresApproval},
      {"switched off", "[Desktop Entry]\n" + ownExec + "X-GNOME-Autostart-enabled=false\n",
       AppServiceStatus::requiresApproval},
      {"another copy", "[Desktop Entry]\nExec=/home/me/Downloads/Corvane.app/corvane\n",
       AppServiceStatus::requiresApproval},
      {"own path unquoted, so split at the space", "[Desktop Entry]\nExec=/opt/My Apps/corvane\n",
       AppServiceStatus::requiresApproval},
      {"Exec in another group", "[Desktop Action x]\n" + ownExec,
       AppServiceStatus::requiresApproval},
      {"no Exec", "[Desktop Entry]\nType=Application\n", AppServiceStatus::requiresApproval},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryTree tree;
    if (c.entry) {
      tree.write("autostart/org.corvane.Corvane.desktop", *c.entry);
    }
    XdgAutostart autostart(tree.path("autostart"), "org.corvane.Corvane", own, "Corvane",
                           tree.root);
    EXPECT_EQ(autostart.status(), c.status);
  }
}

// An Exec path counts as this program's when it leads to this program's file, as the link in
// usr/bin does; a separate copy with the same name does not.
TEST(AutostartEntry, AnEntryNamingThisProgramThroughALinkIsOwnAndSurvivesAnUpgrade) {
  TemporaryTree tree;
  tree.write("opt/Corvane.app/corvane", "old build");
  std::filesystem::create_directories(tree.path("usr/bin"));
  std::filesystem::create_symlink(tree.path("opt/Corvane.app/corvane"),
                                  tree.path("usr/bin/corvane"));
  tree.write("elsewhere/corvane", "another copy");
  XdgAutostart autostart(tree.path("autostart"), "org.corvane.Corvane",
                         tree.path("opt/Corvane.app/corvane"), "Corvane", tree.root);
  for (const char* program : {"usr/bin/corvane", "opt/Corvane.app/corvane"}) {
    SCOPED_TRACE(program);
    tree.write("autostart/org.corvane.Corvane.desktop",
               "[Desktop Entry]\nExec=" + execValue({tree.path(program)}) + "\n");
    EXPECT_EQ(autostart.status(), AppServiceStatus::enabled);
  }
  tree.write("autostart/org.corvane.Corvane.desktop",
             "[Desktop Entry]\nExec=" + execValue({tree.path("elsewhere/corvane")}) + "\n");
  EXPECT_EQ(autostart.status(), AppServiceStatus::requiresApproval);

  // An upgrade puts a new file at the same path; the entry names the path, so it still starts
  // the program and is still this program's.
  ASSERT_EQ(autostart.registerService(), std::nullopt);
  // Removing before writing gives the path a new file instead of rewriting the old one.
  std::filesystem::remove(tree.path("opt/Corvane.app/corvane"));
  tree.write("opt/Corvane.app/corvane", "new build");
  EXPECT_EQ(autostart.status(), AppServiceStatus::enabled);
  // The entry stores the program path given to the constructor, so parsing it gives that path
  // back.
  const auto keys = parseAutostartEntry(tree.read("autostart/org.corvane.Corvane.desktop"));
  ASSERT_TRUE(keys.exec.has_value());
  EXPECT_EQ(parseExecValue(*keys.exec),
            std::vector<std::string>{tree.path("opt/Corvane.app/corvane")});
}

// A FIFO or an oversized file in the entry's place is not read as an entry: status gives
// requiresApproval, and registerService replaces it with a regular entry.
TEST(AutostartEntry, AnEntryThatIsNoFileIsNotOwnAndRegisteringReplacesIt) {
  struct Case {
    const char* name;
    std::function<void(const TemporaryTree&)> make;
  };
  const std::string entry = "autostart/org.corvane.Corvane.desktop";
  const Case cases[] = {
      // Read without a check first, these block the menu's opening forever or fill the memory.
      {"FIFO",
       [&](const TemporaryTree& t) { ASSERT_EQ(::mkfifo(t.path(entry).c_str(), 0600), 0); }},
      {"larger than any entry",
       [&](const TemporaryTree& t) {
         // The head alone would be an own entry for /opt/corvane; the kLargestReadFile bytes of
         // padding push the file past the read limit.
         t.write(entry,
                 "[Desktop Entry]\nExec=/opt/corvane\n" + std::string(kLargestReadFile, '#'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryTree tree;
    std::filesystem::create_directories(tree.path("autostart"));
    c.make(tree);
    XdgAutostart autostart(tree.path("autostart"), "org.corvane.Corvane", "/opt/corvane", "Corvane",
                           tree.root);
    EXPECT_EQ(autostart.status(), AppServiceStatus::requiresApproval);
    ASSERT_EQ(autostart.registerService(), std::nullopt);
    EXPECT_EQ(autostart.status(), AppServiceStatus::enabled);
  }
}

// A link whose target lies inside the home folder given to the constructor is written through: the
// link stays and its target gets the new text. A link to a device or to a file outside home is
// refused with EPERM, stays in place, and its target is not touched.
TEST(AutostartEntry, ALinkKeptAtHomeIsWrittenThroughAndALinkOutIsRefused) {
  TemporaryTree tree;
  tree.write("home/dotfiles/corvane.desktop", "[Desktop Entry]\nExec=/old/corvane\n");
  std::filesystem::create_directories(tree.path("home/.config/autostart"));
  std::filesystem::create_symlink(tree.path("home/dotfiles/corvane.desktop"),
                                  tree.path("home/.config/autostart/org.corvane.Corvane.desktop"));
  XdgAutostart autostart(tree.path("home/.config/autostart"), "org.corvane.Corvane", "/opt/corvane",
                         "Corvane", tree.path("home"));
  ASSERT_EQ(autostart.registerService(), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(autostart.entryPathForTesting()));
  EXPECT_EQ(tree.read("home/dotfiles/corvane.desktop"), autostart.entryText());
  EXPECT_EQ(autostart.status(), AppServiceStatus::enabled);

  // outside lies at the tree root beside home, so it is outside the home folder the constructor
  // was given.
  for (const char* target : {"/dev/zero", "outside"}) {
    SCOPED_TRACE(target);
    tree.write("outside", "[Desktop Entry]\nExec=/old/corvane\n");
    // The old link is removed first, since create_symlink fails on an existing path.
    std::filesystem::remove(autostart.entryPathForTesting());
    std::filesystem::create_symlink(
        target == std::string("outside") ? tree.path("outside") : target,
        autostart.entryPathForTesting());
    const auto error = autostart.registerService();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, EPERM);
    EXPECT_TRUE(std::filesystem::is_symlink(autostart.entryPathForTesting()));
    EXPECT_EQ(tree.read("outside"), "[Desktop Entry]\nExec=/old/corvane\n");
    // A refused link does not count as this program's entry either.
    EXPECT_EQ(autostart.status(), AppServiceStatus::requiresApproval);
  }
}

TEST(AutostartEntry, KeysAreReadFromTheDesktopEntryGroupOnly) {
  struct Case {
    const char* name;
    std::string text;
    AutostartEntryKeys keys;
  };
  // Only Exec, Hidden and the enabled key of the Desktop Entry group are read: Exec[de] is another
  // key, a later duplicate wins, and spaces around '=' are dropped while inner spaces stay. Text
  // without that group, even binary text, gives empty keys; the binary case passes a length of 6
  // so its NUL bytes are kept.
  const Case cases[] = {
      {"all three",
       "[Desktop Entry]\nExec=/a\nHidden=false\nX-GNOME-Autostart-enabled=true\n",
       {"/a", "false", "true"}},
      {"spaces around the equals sign", "[Desktop Entry]\nExec = /a b\n", {"/a b", {}, {}}},
      {"other groups and localised keys",
       "[Desktop Action x]\nExec=/x\n[Desktop "
       "Entry]\nExec[de]=/de\nExec=/a\n[Other]\nHidden=true\n",
       {"/a", {}, {}}},
      {"later key wins", "[Desktop Entry]\nExec=/a\nExec=/b\n", {"/b", {}, {}}},
      {"no group", "Exec=/a\n", {}},
      {"binary", std::string("\0[\n=\r\0", 6), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseAutostartEntry(c.text), c.keys);
  }
}

// A switched-off entry naming another program is taken over: after registering it is this
// program's and enabled.
TEST(AutostartEntry, RegisterTakesOverASwitchedOffOrForeignEntry) {
  TemporaryTree tree;
  tree.write("autostart/org.corvane.Corvane.desktop",
             "[Desktop Entry]\nExec=/old/corvane\nHidden=true\n");
  XdgAutostart autostart(tree.path("autostart"), "org.corvane.Corvane", "/new/corvane", "Corvane",
                         tree.root);
  ASSERT_EQ(autostart.status(), AppServiceStatus::requiresApproval);
  ASSERT_EQ(autostart.registerService(), std::nullopt);
  EXPECT_EQ(autostart.status(), AppServiceStatus::enabled);
}

// Desktops and people add keys of their own to an entry (a delay, a translated name, a note);
// switching Open at Login on again sets ours and keeps theirs.
TEST(AutostartEntry, RegisterKeepsEveryLineThatIsNotOurs) {
  // ours is what registerService writes for /opt/corvane when no entry exists, and every expected
  // result is built from it.
  const std::string ours =
      "[Desktop Entry]\nType=Application\nName=Corvane\nExec=/opt/corvane\n"
      "TryExec=/opt/corvane\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // Our keys replace the Desktop Entry group's matching lines in fixed order, and the group's
  // other lines follow in their old order, with Hidden=true turned into Hidden=false. Lines before
  // the group and later groups stay put, and a missing final line break is added. Without the
  // group, ours goes before the first group, or at the end if there is none.
  const Case cases[] = {
      {"no entry", "", ours},
      {"ours already", ours, ours},
      {"a desktop's keys and a translated name",
       "[Desktop Entry]\nType=Application\nName=Corvane\nName[de]=Corvane Leistung\n"
       "Exec=/old/corvane\nX-GNOME-Autostart-Delay=5\nX-GNOME-Autostart-enabled=false\n",
       ours + "Name[de]=Corvane Leistung\nX-GNOME-Autostart-Delay=5\n"},
      {"an earlier program's TryExec replaced",
       "[Desktop Entry]\nExec=/old/corvane\nTryExec=/old/corvane\nX-Note=1\n", ours + "X-Note=1\n"},
      {"hidden: kept, switched on", "[Desktop Entry]\nExec=/opt/corvane\nHidden=true\n# mine\n",
       ours + "Hidden=false\n# mine\n"},
      {"comments before and another group after",
       "# kept\n[Desktop Entry]\nExec=/x\nComment=note\n[Desktop Action x]\nExec=/x --y",
       "# kept\n" + ours + "Comment=note\n[Desktop Action x]\nExec=/x --y\n"},
      {"no group at all", "# note\n", "# note\n" + ours},
      {"another group only", "# note\n[Desktop Action x]\nExec=/x\n",
       "# note\n" + ours + "[Desktop Action x]\nExec=/x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryTree tree;
    // The no-entry case writes no file at all.
    if (!c.before.empty()) {
      tree.write("autostart/corvane.desktop", c.before);
    }
    XdgAutostart autostart(tree.path("autostart"), std::nullopt, "/opt/corvane", "Corvane",
                           tree.root);
    ASSERT_EQ(autostart.registerService(), std::nullopt);
    EXPECT_EQ(tree.read("autostart/corvane.desktop"), c.after);
    EXPECT_EQ(autostart.status(), AppServiceStatus::enabled);
  }
}

// registerService rewrites the file in place rather than swapping in a new one, so a second hard
// link sees the new text.
TEST(AutostartEntry, AHardLinkedEntryKeepsItsLink) {
  TemporaryTree tree;
  tree.write("autostart/corvane.desktop", "[Desktop Entry]\nExec=/old\n");
  ASSERT_EQ(::link(tree.path("autostart/corvane.desktop").c_str(), tree.path("kept").c_str()), 0);
  XdgAutostart autostart(tree.path("autostart"), std::nullopt, "/opt/corvane", "Corvane",
                         tree.root);
  ASSERT_EQ(autostart.registerService(), std::nullopt);
  EXPECT_EQ(tree.read("kept"), autostart.entryText());
}

// A plain file on the autostart folder's path makes status report notFound. registerService then
// fails with ENOTDIR and a message about opening at login, and leaves the file unchanged.
TEST(AutostartEntry, AFolderThatCantBeMadeIsNotFoundAndRegisteringFailsWithItsReason) {
  TemporaryTree tree;
  // A file where a folder of the path should be: no one, not even root, can make the entry.
  tree.write("config", "not a folder");
  XdgAutostart autostart(tree.path("config/autostart"), "org.corvane.Corvane", "/opt/corvane",
                         "Corvane", tree.root);
  EXPECT_EQ(autostart.status(), AppServiceStatus::notFound);
  const auto error = autostart.registerService();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, ENOTDIR);
  EXPECT_NE(error->localizedDescription.find("Corvane couldn\u2019t be set to open at login."),
            std::string::npos);
  EXPECT_EQ(tree.read("config"), "not a folder");
}

// A non-empty folder at the entry's path can't be removed: unregister fails with a message and
// leaves the folder and its contents.
TEST(AutostartEntry, UnregisterReportsAnEntryThatCantBeRemoved) {
  TemporaryTree tree;
  // A non-empty folder in the entry's place can't be unlinked.
  tree.write("autostart/org.corvane.Corvane.desktop/inside", "x");
  XdgAutostart autostart(tree.path("autostart"), "org.corvane.Corvane", "/opt/corvane", "Corvane",
                         tree.root);
  const auto error = autostart.unregisterService();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(
      error->localizedDescription.find("Corvane couldn\u2019t be kept from opening at login."),
      std::string::npos);
  EXPECT_TRUE(tree.exists("autostart/org.corvane.Corvane.desktop/inside"));
}

}  // namespace
}  // namespace corvane::xdg

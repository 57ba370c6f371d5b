/*
 * Checks the desktop bundle the build assembles: both executables, German and French message
 * catalogs, the icon, and a desktop entry that the validator named by
 * CORVANE_DESKTOP_FILE_VALIDATE accepts. It then checks that LinuxBundle reads the same
 * identifier, version and feed address from the bundle folder and from CORVANE_APPS_DIR. Paths and
 * expected values come from macros the build defines, and both tests skip when CORVANE_HAS_BUNDLE
 * is 0.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/xdg/LinuxBundle.h"

namespace corvane::xdg {
namespace {

namespace fs = std::filesystem;

// stat follows symbolic links, so a link to an executable counts; a failed stat, a non-regular
// file or a missing owner execute bit all give false.
bool isExecutableFile(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         (status.st_mode & S_IXUSR) != 0;
}

TEST(BundleLayout, HoldsBothProgramsTheirCatalogsEntryIconAndDescription) {
  if (CORVANE_HAS_BUNDLE == 0) {
    GTEST_SKIP() << "built without the desktop programs";
  }
  const fs::path bundle(CORVANE_BUNDLE_DIR);
  for (const char* program : {"corvane", "corvane-simulated"}) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(isExecutableFile(bundle / program));
  }
  for (const char* language : {"de", "fr"}) {
    SCOPED_TRACE(language);
    EXPECT_TRUE(fs::is_regular_file(bundle / "share/locale" / language / "LC_MESSAGES/corvane.mo"));
  }
  EXPECT_TRUE(fs::is_regular_file(bundle / "org.corvane.Corvane.svg"));
  // The path is wrapped in single quotes so the shell passes it as one argument even if it holds
  // spaces.
  const std::string validate = std::string(CORVANE_DESKTOP_FILE_VALIDATE) + " '" +
                               (bundle / "org.corvane.Corvane.desktop").string() + "'";
  // An empty validator means the build found none, and the command above would then be just the
  // quoted path.
  ASSERT_STRNE(CORVANE_DESKTOP_FILE_VALIDATE, "") << "install desktop-file-utils";
  const int status = std::system(validate.c_str());
  // system returns a wait status, so only a normal exit with code 0 counts as the entry passing.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(BundleLayout, TheFolderAndTheBareBuildTreeDescribeTheSameApplication) {
  if (CORVANE_HAS_BUNDLE == 0) {
    GTEST_SKIP() << "built without the desktop programs";
  }
  for (const fs::path& folder : {fs::path(CORVANE_BUNDLE_DIR), fs::path(CORVANE_APPS_DIR)}) {
    SCOPED_TRACE(folder.string());
    // Given the executable inside a folder, LinuxBundle is expected to take that folder as the
    // bundle path.
    LinuxBundle bundle = LinuxBundle::forExecutable((folder / "corvane").string());
    EXPECT_EQ(bundle.bundlePath(), folder.string());
    EXPECT_EQ(bundle.bundleIdentifier(), "org.corvane.Corvane");
    EXPECT_EQ(bundle.bundleDescription().version, CORVANE_VERSION);
    // The build leaves the key out when it is configured without a feed.
    const std::string feedAddress = CORVANE_FEED_ADDRESS;
    EXPECT_EQ(bundle.bundleDescription().feedAddress,
              feedAddress.empty() ? std::nullopt : std::optional<std::string>(feedAddress));
  }
}

}  // namespace
}  // namespace corvane::xdg

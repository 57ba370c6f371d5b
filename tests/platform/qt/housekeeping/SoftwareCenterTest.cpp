/*
 * Tests two checks of the software-centre update path and the address built for a page:
 * `installationOf` must call only executables under the top-level `/opt` or `/usr` folders a
 * package install, and `hasAppStreamHandler` must find a program that opens `appstream` addresses
 * in any of the given folders, through either a desktop entry or a MIME cache.
 */
#include "platform/qt/housekeeping/SoftwareCenter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace corvane::qt {
namespace {

// The cases show that the match is on whole leading path components: `/optional`, `/usrdata` and
// `/tmp/opt` are all portable.
TEST(UpdateInstallation, AProgramUnderOptOrUsrCameWithAPackage) {
  const struct {
    const char* path;
    Installation installation;
  } cases[] = {
      {"/opt/Corvane.app/corvane", Installation::package},
      {"/usr/lib/corvane/Corvane.app/corvane", Installation::package},
      {"/usr/local/Corvane.app/corvane", Installation::package},
      {"/home/me/Applications/Corvane.app/corvane", Installation::portable},
      {"/home/me/Downloads/Corvane.app/corvane", Installation::portable},
      {"/optional/Corvane.app/corvane", Installation::portable},
      {"/usrdata/Corvane.app/corvane", Installation::portable},
      {"/tmp/opt/Corvane.app/corvane", Installation::portable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(installationOf(c.path), c.installation);
  }
}

// The folder name carries the process id, so two runs at the same time do not share files.
TEST(UpdateInstallation, ASoftwareCentreIsOneThatOpensAppStreamAddresses) {
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("corvane-handlers-" + std::to_string(::getpid()));
  const auto write = [&](const std::string& name, const std::string& text) {
    std::filesystem::create_directories((base / name).parent_path());
    std::ofstream(base / name) << text;
  };
  // The "none" folder must not count: its entry names `appstreamx`, not `appstream`, and its cache
  // lists the scheme with no handler after it.
  write("none/org.example.Files.desktop",
        "[Desktop Entry]\nName=Files\nMimeType=inode/directory;x-scheme-handler/appstreamx;\n");
  write("none/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/appstream=\n");
  // Here the scheme is the last `MimeType` item, with no closing semicolon.
  write("entry/org.example.Software.desktop",
        "[Desktop Entry]\nName=Software\nMimeType=x-scheme-handler/apt;x-scheme-handler/"
        "appstream\n");
  write("cache/mimeinfo.cache",
        "[MIME Cache]\nx-scheme-handler/appstream=org.example.Software.desktop;\n");
  const auto folder = [&](const char* name) { return (base / name).string(); };
  // An empty folder list finds nothing, and a missing folder is passed over rather than ending the
  // search.
  EXPECT_FALSE(hasAppStreamHandler({}));
  EXPECT_FALSE(hasAppStreamHandler({folder("none"), folder("missing")}));
  EXPECT_TRUE(hasAppStreamHandler({folder("none"), folder("entry")}));
  EXPECT_TRUE(hasAppStreamHandler({folder("missing"), folder("cache")}));
  EXPECT_EQ(softwareCenterPageOf("org.corvane.Corvane"), "appstream://org.corvane.Corvane");
  // Only EXPECT checks come before this line, so cleanup still runs when one of them fails.
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace corvane::qt

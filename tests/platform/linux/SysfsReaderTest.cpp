#include "platform/linux/SysfsReader.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/linux/SysfsTrees.h"

namespace corvane::linuxpower {
namespace {

using testing::TemporaryTree;

TEST(FileSysfsReader, ReadsWholeAttributesAndNothingThatIsNotOne) {
  TemporaryTree tree;
  tree.writeFile("BAT0/status", "Not charging\n");
  tree.writeFile("BAT0/empty", "");
  tree.makeDirectory("BAT0/power");
  tree.writeFile("BAT0/huge", std::string(70 * 1024, '7'));
  tree.writeFile("BAT0/page", std::string(16 * 1024, '7'));
  FileSysfsReader reader;
  const std::string base = tree.path() + "/BAT0/";

  EXPECT_EQ(reader.readAttribute(base + "status"), "Not charging\n");
  EXPECT_EQ(reader.readAttribute(base + "empty"), "");
  EXPECT_EQ(reader.readAttribute(base + "page")->size(), 16u * 1024u);
  EXPECT_FALSE(reader.readAttribute(base + "missing"));
  EXPECT_FALSE(reader.readAttribute(base + "power"));
  EXPECT_FALSE(reader.readAttribute(base + "huge"));
  EXPECT_FALSE(reader.readAttribute(tree.path() + "/gone/status"));
}

TEST(FileSysfsReader, ListsEntriesSortedWithoutFollowingLinks) {
  TemporaryTree tree;
  tree.makeDirectory("devices/platform/BAT1/power_supply/BAT1");
  tree.makeSymlink("class/power_supply/BAT1", "../../devices/platform/BAT1/power_supply/BAT1");
  tree.makeDirectory("class/power_supply/AC");
  tree.writeFile("class/power_supply/ucsi-source-psy-USBC000:001/type", "USB\n");
  tree.writeFile("devices/platform/BAT1/power_supply/BAT1/type", "Battery\n");
  FileSysfsReader reader;

  EXPECT_EQ(reader.listDirectory(tree.path() + "/class/power_supply"),
            (std::vector<std::string>{"AC", "BAT1", "ucsi-source-psy-USBC000:001"}));
  EXPECT_EQ(reader.readAttribute(tree.path() + "/class/power_supply/BAT1/type"), "Battery\n");
  EXPECT_FALSE(reader.listDirectory(tree.path() + "/class/powercap"));
  EXPECT_FALSE(reader.listDirectory(tree.path() + "/class/power_supply/BAT1/type"));
}

}  // namespace
}  // namespace corvane::linuxpower

#include "platform/linux/SysfsReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower {
namespace {

using testing::TemporaryTree;

TEST(FileSysfsReader, ReadsWholeAttributesAndNothingThatIsNotOne) {
  TemporaryTree tree;
  tree.writeFile("BAT0/status", "Not charging\n");
  tree.writeFile("BAT0/empty", "");
  tree.makeDirectory("BAT0/power");
  tree.writeFile("BAT0/huge", std::string(std::size_t{70} * 1024, '7'));
  tree.writeFile("BAT0/page", std::string(std::size_t{16} * 1024, '7'));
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

TEST(FileSysfsReader, AFifoWhereAnAttributeShouldBeReadsAsAbsentWithoutBlocking) {
  TemporaryTree tree;
  tree.makeDirectory("BAT0");
  const std::string fifo = tree.path() + "/BAT0/current_now";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Should the read block, the process ends here rather than hang the run.
  ::alarm(10);
  const auto withoutWriter = FileSysfsReader().readAttribute(fifo);
  // With a writer that keeps it open and has written a value.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "413000\n", 7), 7);
  const auto withWriter = FileSysfsReader().readAttribute(fifo);
  ::close(writer);
  ::alarm(0);
  EXPECT_FALSE(withoutWriter);
  EXPECT_FALSE(withWriter);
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

TEST(FileSysfsReader, AKeptAttributeReadsWhatTheFileHoldsNowAtEveryRead) {
  TemporaryTree tree;
  tree.writeFile("BAT0/current_now", "413000\n");
  tree.makeDirectory("BAT0/power");
  const std::string base = tree.path() + "/BAT0/";
  FileSysfsReader reader;
  const auto current = reader.openAttribute(base + "current_now");
  const auto late = reader.openAttribute(base + "power_now");
  const auto directory = reader.openAttribute(base + "power");

  EXPECT_EQ(current->read(), "413000\n");
  // Rewritten in place, shorter: only what it holds now.
  tree.writeFile("BAT0/current_now", "7\n");
  EXPECT_EQ(current->read(), "7\n");
  EXPECT_EQ(current->read(), "7\n");

  // Made after the first attempt: opened at the next read.
  EXPECT_FALSE(late->read());
  tree.writeFile("BAT0/power_now", "5460000\n");
  EXPECT_EQ(late->read(), "5460000\n");

  EXPECT_FALSE(directory->read());
}

TEST(FileSysfsReader, AKeptAttributeTooLongFailingOrNotAFileReadsAsAbsent) {
  TemporaryTree tree;
  tree.writeFile("BAT0/longest", std::string(kMaxKeptAttributeSize - 1, '7'));
  tree.writeFile("BAT0/too-long", std::string(kMaxKeptAttributeSize, '7'));
  tree.makeDirectory("BAT0");
  const std::string fifo = tree.path() + "/BAT0/current_now";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FileSysfsReader reader;

  EXPECT_EQ(reader.openAttribute(tree.path() + "/BAT0/longest")->read()->size(),
            kMaxKeptAttributeSize - 1);
  EXPECT_FALSE(reader.openAttribute(tree.path() + "/BAT0/too-long")->read());
  // Should the open or the read block, the process ends here rather than hang the run.
  ::alarm(10);
  EXPECT_FALSE(reader.openAttribute(fifo)->read());
  ::alarm(0);
  // A regular file whose every read fails (address 0 of this process is not mapped): opened
  // again, failing again, and absent each time.
  const auto failing = reader.openAttribute("/proc/self/mem");
  EXPECT_FALSE(failing->read());
  EXPECT_FALSE(failing->read());
}

}  // namespace
}  // namespace corvane::linuxpower

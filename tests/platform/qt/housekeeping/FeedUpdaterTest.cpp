/*
 * Tests the update checker in three layers: how a feed's text becomes a check result, how
 * controllers made by the updater fetch, schedule and present results on a virtual run loop, and
 * how the network fetch treats local files, plain HTTP and a missing transfer library. A Harness
 * builds the updater with two recording callbacks. The fetch callback logs each address and
 * answers at once with the harness's current feed text or failure. The presentation callback logs
 * each shown result and its reminder kind. Tests change the feed text between run loop advances,
 * so each scheduled fetch sees the text current at that moment.
 */
#include "platform/qt/housekeeping/FeedUpdater.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/qt/housekeeping/FeedServer.h"
#include "tests/platform/qt/housekeeping/FeedTexts.h"
#include "tests/support/VirtualRunLoop.h"

namespace corvane::qt {
namespace {

using Outcome = CheckResult::Outcome;
using feedserver::fetchNow;
using feedserver::kTestLimits;
using feedserver::LocalServer;
using feedtexts::feed;
using feedtexts::item;
using feedtexts::nested;

// Every case is evaluated against a running version of 1.2, so only a release that orders above
// 1.2 gives updateAvailable. The expected version stays empty whenever no release is carried.
TEST(FeedText, TheNewestReleaseDecides) {
  struct Case {
    const char* name;
    std::string text;
    Outcome outcome;
    std::string version;
  };
  // In the first case the items are out of order, so the result must come from comparing all of
  // them, not from taking the first or last item: 1.3 wins over 1.2 and 1.1.
  const Case cases[] = {
      {"newer", feed({item("1.2"), item("1.3"), item("1.1")}), Outcome::updateAvailable, "1.3"},
      {"same", feed({item("1.2")}), Outcome::upToDate, ""},
      {"older", feed({item("1.0")}), Outcome::upToDate, ""},
      {"no releases", feed({}), Outcome::upToDate, ""},
      {"does not parse", "<rss", Outcome::failed, ""},
      {"a pre-release of the running version", feed({item("1.2-beta")}), Outcome::upToDate, ""},
      {"a release candidate of it", feed({item("1.2rc1")}), Outcome::upToDate, ""},
      {"the running version written longer", feed({item("1.2.0")}), Outcome::upToDate, ""},
      {"an old version with a v", feed({item("v0.0.1")}), Outcome::upToDate, ""},
      {"other digits", feed({item("\u0669\u0669.\u0660")}), Outcome::upToDate, ""},
      {"the newest that parses", feed({item("\u0669\u0669"), item("1.3"), item("junk")}),
       Outcome::updateAvailable, "1.3"},
      {"a pre-release of the next", feed({item("1.3-beta")}), Outcome::updateAvailable, "1.3-beta"},
      // 60,000 nested elements, as a hostile server sends: refused, not read until the stack
      // runs out.
      {"nested past the limit",
       feed({"<u:version>9.9</u:version><description>" + nested(60000) + "</description>"}),
       Outcome::failed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckResult result = evaluateFeed(c.text, "1.2");
    EXPECT_EQ(result.outcome, c.outcome);
    // An absent release and an empty version compare equal here, which is why every case expecting
    // no release lists an empty string.
    EXPECT_EQ(result.release ? result.release->version : "", c.version);
    // A failure reason must be present exactly when the outcome is failed, and empty for every
    // other outcome.
    EXPECT_EQ(result.failureReason.empty(), c.outcome != Outcome::failed);
  }
}

// A user-interface delegate that records the announcements.
struct RecordingDelegate final : updater::UserDriverDelegate {
  // Counts each question, so tests can prove the updater asks only when it has an update to remind
  // of.
  bool supportsGentleScheduledUpdateReminders() override {
    ++gentleQuestions;
    return isGentle;
  }
  void standardUserDriverWillHandleShowingUpdate(bool isHandling, const updater::UpdateItem& update,
                                                 updater::UserUpdateStage) override {
    announced.push_back(update.version);
    EXPECT_TRUE(isHandling);
    // Records the size of the harness's shown list at the moment of the announcement, or -1 when
    // no list is attached. A recorded 0 means the delegate heard of the update before the result
    // was presented.
    resultsShownAtAnnouncement.push_back(shown == nullptr ? -1 : static_cast<int>(shown->size()));
  }
  bool isGentle = true;
  int gentleQuestions = 0;
  std::vector<std::string> announced;
  // The announcement comes before the window: how many results were shown at each.
  std::vector<int> resultsShownAtAnnouncement;
  // Set by the Harness constructor to its shown list; a delegate used outside a harness records -1
  // at each announcement.
  const std::vector<CheckResult>* shown = nullptr;
};

// Owns the updater and every member its callbacks read through this. The updater is declared last,
// so the run loop, feed text and recording vectors are constructed before it and destroyed after
// it.
struct Harness {
  explicit Harness(std::optional<std::string> address = "https://example.org/appcast.xml",
                   Installation installation = Installation::portable)
      : updater(
            FeedUpdater::Source{.installation = installation,
                                .address = std::move(address),
                                .softwareCenterPage = "appstream://org.corvane.Corvane",
                                .hasSoftwareCenter = [this] { return hasSoftwareCenter; }},
            "1.2", runLoop,
            [this](const std::string& at, const FeedDelivery& done) {
              // Logs the address before answering, so tests can count fetches even when the fetch
              // fails.
              fetched.push_back(at);
              // Answers synchronously with the feed text and failure held at this moment. A
              // nullopt feed text makes the fetch fail, with failure as its reason.
              done(feedText, failure);
            },
            [this](const CheckResult& result, Reminder reminder) {
              shown.push_back(result);
              reminders.push_back(reminder);
            }) {
    delegate.shown = &shown;
  }

  corvane::testing::VirtualRunLoop runLoop;
  // Defaults to a single item equal to the running version 1.2, so checks find nothing new until a
  // test puts a newer item in.
  std::optional<std::string> feedText = feed({item("1.2")});
  std::string failure;
  bool hasSoftwareCenter = false;
  std::vector<std::string> fetched;
  std::vector<CheckResult> shown;
  std::vector<Reminder> reminders;
  RecordingDelegate delegate;
  FeedUpdater updater;
};

TEST(FeedUpdaterChecks, AUserCheckShowsEveryResult) {
  struct Case {
    const char* name;
    std::optional<std::string> address;
    std::optional<std::string> feedText;
    Outcome outcome;
    std::string reason;
    std::vector<std::string> announced;
  };
  const Case cases[] = {
      {"newer", "https://e.org/a.xml", feed({item("1.3")}), Outcome::updateAvailable, "", {"1.3"}},
      {"same", "https://e.org/a.xml", feed({item("1.2")}), Outcome::upToDate, "", {}},
      {"older", "https://e.org/a.xml", feed({item("1.1")}), Outcome::upToDate, "", {}},
      {"does not parse",
       "https://e.org/a.xml",
       "garbage",
       Outcome::failed,
       "The update information couldn\u2019t be read.",
       {}},
      // One sentence, with its full stop, whatever the transfer's own reason.
      {"unreachable",
       "https://e.org/a.xml",
       std::nullopt,
       Outcome::failed,
       "The update information couldn\u2019t be loaded.",
       {}},
      {"no address", std::nullopt, feed({item("1.3")}), Outcome::noFeed, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.address);
    h.feedText = c.feedText;
    // Every case gets a transfer reason, but it never shows through: the unreachable case expects
    // the fixed sentence instead.
    h.failure = "Connection refused";
    auto controller = h.updater.makeController(false, &h.delegate);
    controller->checkForUpdates();
    ASSERT_EQ(h.shown.size(), 1U);
    EXPECT_EQ(h.shown[0].outcome, c.outcome);
    EXPECT_EQ(h.shown[0].failureReason, c.reason);
    EXPECT_EQ(h.delegate.announced, c.announced);
    // Each announcement must come while zero results are shown. For example, the newer case
    // expects {0}, and cases with no announcement expect an empty list.
    EXPECT_EQ(h.delegate.resultsShownAtAnnouncement, std::vector<int>(c.announced.size(), 0));
    // Without an address the check ends as noFeed and the fetch callback is never called.
    EXPECT_EQ(h.fetched.size(), c.address ? 1U : 0U);
    // The user asked: the answer comes to the front, whatever the application supports.
    EXPECT_EQ(h.reminders, std::vector<Reminder>{Reminder::standard});
    EXPECT_EQ(h.delegate.gentleQuestions, 0);
  }
}

TEST(FeedUpdaterChecks, OnlyAStartedControllerChecksOnItsOwnDaily) {
  Harness h;
  auto idle = h.updater.makeController(false, &h.delegate);
  // The idle controller stays alive through the whole test, so the absence of fetches comes from
  // its not being started, not from its destruction.
  h.runLoop.advance(3 * FeedUpdater::kScheduledCheckInterval);
  EXPECT_TRUE(h.fetched.empty());

  auto started = h.updater.makeController(true, &h.delegate);
  // A started controller fetches exactly at kFirstScheduledCheckDelay, not one tick earlier, and
  // then once per kScheduledCheckInterval.
  h.runLoop.advance(FeedUpdater::kFirstScheduledCheckDelay - 1);
  EXPECT_TRUE(h.fetched.empty());
  h.runLoop.advance(1);
  EXPECT_EQ(h.fetched.size(), 1U);
  h.runLoop.advance(FeedUpdater::kScheduledCheckInterval);
  EXPECT_EQ(h.fetched.size(), 2U);
  // Nothing new: scheduled checks keep quiet.
  EXPECT_TRUE(h.shown.empty());

  h.feedText = feed({item("1.3")});
  h.runLoop.advance(FeedUpdater::kScheduledCheckInterval);
  EXPECT_EQ(h.fetched.size(), 3U);
  EXPECT_EQ(h.delegate.announced, std::vector<std::string>{"1.3"});
  ASSERT_EQ(h.shown.size(), 1U);
  EXPECT_EQ(h.shown[0].outcome, Outcome::updateAvailable);

  // With the fetch now failing, the scheduled check shows nothing, so the shown count stays at
  // one.
  h.feedText.reset();
  h.runLoop.advance(FeedUpdater::kScheduledCheckInterval);
  EXPECT_EQ(h.shown.size(), 1U);

  // Destroying the started controller ends its schedule: three more intervals add no fetch beyond
  // the four so far.
  started.reset();
  h.runLoop.advance(3 * FeedUpdater::kScheduledCheckInterval);
  EXPECT_EQ(h.fetched.size(), 4U);
}

TEST(FeedUpdaterChecks, AnUpdateFoundOnTheScheduleIsAGentleReminderWhereTheApplicationSupportsIt) {
  struct Case {
    const char* name;
    bool hasDelegate;
    bool isGentle;
    Reminder reminder;
  };
  const Case cases[] = {
      {"gentle reminders supported", true, true, Reminder::gentle},
      {"not supported", true, false, Reminder::standard},
      {"no delegate to ask", false, false, Reminder::standard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.delegate.isGentle = c.isGentle;
    // With a null delegate nobody can be asked, so a scheduled update falls back to a standard
    // reminder.
    auto started = h.updater.makeController(true, c.hasDelegate ? &h.delegate : nullptr);
    // Nothing new: nothing to remind of, and nothing asked.
    h.runLoop.advance(FeedUpdater::kFirstScheduledCheckDelay);
    EXPECT_TRUE(h.shown.empty());
    // The delegate is not asked about gentle reminders while there is nothing new to remind of.
    EXPECT_EQ(h.delegate.gentleQuestions, 0);

    h.feedText = feed({item("1.3")});
    h.runLoop.advance(FeedUpdater::kScheduledCheckInterval);
    EXPECT_EQ(h.reminders, std::vector<Reminder>{c.reminder});
    EXPECT_EQ(h.delegate.gentleQuestions, c.hasDelegate ? 1 : 0);

    // The same update asked for by the user comes to the front.
    started->checkForUpdates();
    // The user check reports standard and does not ask the delegate again, so the question count
    // stays at one or zero.
    EXPECT_EQ(h.reminders, (std::vector<Reminder>{c.reminder, Reminder::standard}));
    EXPECT_EQ(h.delegate.gentleQuestions, c.hasDelegate ? 1 : 0);
  }
}

TEST(FeedUpdaterChecks, APackagesCopyIsUpdatedByTheSystemAndFetchesNothing) {
  for (const bool hasSoftwareCenter : {false, true}) {
    SCOPED_TRACE(hasSoftwareCenter ? "with a software centre" : "without one");
    // A package installation never calls the fetch, neither on the schedule nor on a user check,
    // even though the feed holds 1.3.
    Harness h("https://example.org/appcast.xml", Installation::package);
    // The hasSoftwareCenter flag is read through the lambda passed in Source, so setting it after
    // construction still takes effect.
    h.hasSoftwareCenter = hasSoftwareCenter;
    h.feedText = feed({item("1.3")});
    auto started = h.updater.makeController(true, &h.delegate);
    h.runLoop.advance(3 * FeedUpdater::kScheduledCheckInterval);
    EXPECT_TRUE(h.shown.empty());

    started->checkForUpdates();
    EXPECT_TRUE(h.fetched.empty());
    EXPECT_TRUE(h.delegate.announced.empty());
    ASSERT_EQ(h.shown.size(), 1U);
    // Only the user check shows a result, updatedBySystem, which carries the software centre page
    // only when hasSoftwareCenter returns true.
    EXPECT_EQ(h.shown[0].outcome, Outcome::updatedBySystem);
    EXPECT_EQ(h.shown[0].failureReason, "");
    EXPECT_EQ(h.shown[0].softwareCenterPage,
              hasSoftwareCenter ? std::optional<std::string>("appstream://org.corvane.Corvane")
                                : std::nullopt);
  }
}

TEST(FeedUpdaterChecks, ACopyWithoutAFeedChecksNothingOnItsOwn) {
  // A nullopt address: the started controller schedules no fetch at all across three intervals.
  Harness h(std::nullopt);
  auto started = h.updater.makeController(true, &h.delegate);
  h.runLoop.advance(3 * FeedUpdater::kScheduledCheckInterval);
  EXPECT_TRUE(h.shown.empty());
  EXPECT_TRUE(h.fetched.empty());
}

TEST(NetworkFeedFetch, ReadsLocalFilesAndRefusesPlainHttp) {
  // The folder name includes the process id, so parallel test processes do not share files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("corvane-feed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string text = feed({item("1.3")});
  std::ofstream(folder / "appcast.xml") << text;
  corvane::testing::VirtualRunLoop timers;
  const FeedFetch fetch = networkFeedFetch(CORVANE_FEED_TRANSFER_FOLDER, timers);

  EXPECT_EQ(fetchNow(fetch, (folder / "appcast.xml").string()).first, text);
  EXPECT_EQ(fetchNow(fetch, "file://" + (folder / "appcast.xml").string()).first, text);
  const auto missing = fetchNow(fetch, (folder / "missing.xml").string());
  EXPECT_EQ(missing.first, std::nullopt);
  EXPECT_NE(missing.second, "");
  // Plain http is refused with no text, even before any connection could answer.
  EXPECT_EQ(fetchNow(fetch, "http://example.org/appcast.xml").first, std::nullopt);
  // Nothing on this port answers: the check fails, it doesn't hang or crash.
  const auto unreachable = fetchNow(fetch, "https://127.0.0.1:9/appcast.xml");
  EXPECT_EQ(unreachable.first, std::nullopt);
  EXPECT_NE(unreachable.second, "");

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // After all the fetches, the folder holds only the feed written here, so the fetch leaves no
  // files behind in it.
  EXPECT_EQ(names, std::vector<std::string>{"appcast.xml"});
  std::filesystem::remove_all(folder);
}

TEST(NetworkFeedFetch, ALocalFeedIsReadOnlyWhenItIsARegularFileWithinTheLimit) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("corvane-feed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Body is one byte over largestBody of kTestLimits, so it must be refused by size.
  std::ofstream(folder / "large.xml") << std::string(kTestLimits.largestBody + 1, 'x');
  // Mode 0600 gives the owner read and write. The assert stops the test if the FIFO cannot be
  // made.
  ASSERT_EQ(::mkfifo((folder / "fifo.xml").c_str(), 0600), 0);
  corvane::testing::VirtualRunLoop timers;
  const FeedFetch fetch =
      networkFeedFetchForTesting(kTestLimits, CORVANE_FEED_TRANSFER_FOLDER, timers);
  EXPECT_EQ(fetchNow(fetch, (folder / "large.xml").string()),
            std::pair(std::optional<std::string>(), std::string("the feed is too large")));
  // A FIFO and /dev/zero are not regular files and are refused as such rather than read, so
  // neither can block or stream without end.
  EXPECT_EQ(fetchNow(fetch, (folder / "fifo.xml").string()),
            std::pair(std::optional<std::string>(), std::string("the feed is not a file")));
  EXPECT_EQ(fetchNow(fetch, "/dev/zero"),
            std::pair(std::optional<std::string>(), std::string("the feed is not a file")));
  std::filesystem::remove_all(folder);
}

TEST(NetworkFeedFetch, WithoutItsNetworkTransferANetworkFetchFailsAndLocalFeedsStillRead) {
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("corvane-transfer-" + std::to_string(::getpid()));
  const std::string text = feed({item("1.3")});
  std::filesystem::create_directories(base);
  std::ofstream(base / "appcast.xml") << text;
  struct Case {
    const char* name;
    // Puts what stands in the transfer's place into the folder.
    std::function<void(const std::filesystem::path&)> prepare;
  };
  // Three cases cover the transfer library being absent, not a library, or a real shared library
  // without the expected entry point.
  const Case cases[] = {
      {"no library", [](const std::filesystem::path&) {}},
      {"a file that is no library",
       [](const std::filesystem::path& folder) {
         std::ofstream(folder / kFeedTransferLibrary) << "not a library";
       }},
      {"a library without the entry point",
       [](const std::filesystem::path& folder) {
         Dl_info library{};
         // dladdr on a QTcpServer symbol yields the path of the loaded Qt network library, a
         // genuine shared library that is not the transfer. It is linked in under
         // kFeedTransferLibrary.
         ASSERT_NE(dladdr(&QTcpServer::staticMetaObject, &library), 0);
         std::filesystem::create_symlink(library.dli_fname, folder / kFeedTransferLibrary);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own subfolder named after it, so a file left by one case cannot affect
    // another.
    const std::filesystem::path folder = base / c.name;
    std::filesystem::create_directories(folder);
    c.prepare(folder);
    // The server drops every connection; an empty request afterwards proves the failing fetch sent
    // nothing to it.
    LocalServer server([](QTcpSocket* socket) { socket->disconnectFromHost(); });
    corvane::testing::VirtualRunLoop timers;
    const FeedFetch fetch = networkFeedFetchForTesting(kTestLimits, folder.string(), timers);
    EXPECT_EQ(fetchNow(fetch, server.address()),
              std::pair(std::optional<std::string>(),
                        std::string("the network support could not be loaded")));
    EXPECT_EQ(server.request, QByteArray());
    // Local reads do not need the transfer library, so the same fetch still reads a file path.
    EXPECT_EQ(fetchNow(fetch, (base / "appcast.xml").string()).first, text);
  }
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace corvane::qt

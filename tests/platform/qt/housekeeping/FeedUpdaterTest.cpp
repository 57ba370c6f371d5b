#include "platform/qt/housekeeping/FeedUpdater.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/qt/DesktopBus.h"
#include "tests/support/VirtualRunLoop.h"

namespace corvane::qt {
namespace {

using Outcome = CheckResult::Outcome;

std::string feed(const std::vector<std::string>& items) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<rss version=\"2.0\" xmlns:u=\"https://example.org/xml-namespaces/updates\">\n"
      "<channel><title>Corvane</title>\n";
  for (const auto& item : items) {
    text += "<item>" + item + "</item>\n";
  }
  return text + "</channel></rss>\n";
}

std::string item(const std::string& version, const std::string& notes = "Notes") {
  return "<title>Corvane " + version + "</title><u:version>" + version +
         "</u:version><pubDate>Thu, 17 Dec 2026 10:00:00 +0000</pubDate><description>" + notes +
         "</description><link>https://example.org/corvane/" + version + "</link>";
}

TEST(FeedVersions, CompareByNumbersThenText) {
  struct Case {
    std::string left;
    std::string right;
    int order;
  };
  const Case cases[] = {
      {"1.2", "1.2", 0},
      {"1.10", "1.9", 1},
      {"1.2", "1.2.1", -1},
      {"2", "10", -1},
      {"1.02", "1.2", 0},
      {"1.2b", "1.2a", 1},
      {"99999999999999999999.1", "99999999999999999998.9", 1},
      {"1.3-beta", "1.3-alpha", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left + " vs " + c.right);
    EXPECT_EQ(compareVersions(c.left, c.right), c.order);
    EXPECT_EQ(compareVersions(c.right, c.left), -c.order);
  }
}

TEST(FeedText, ParsesReleasesAndRefusesWhatIsNoFeed) {
  const auto releases = parseFeed(feed(
      {item("1.2"),
       "<enclosure url=\"https://example.org/c.tar\" u:version=\"140\" "
       "u:shortVersionString=\"1.4\"/><description><![CDATA[<b>Bold</b> notes]]></description>"}));
  ASSERT_TRUE(releases.has_value());
  ASSERT_EQ(releases->size(), 2U);
  EXPECT_EQ((*releases)[0], (Release{"1.2", "1.2", "Thu, 17 Dec 2026 10:00:00 +0000", "Notes",
                                     "https://example.org/corvane/1.2"}));
  EXPECT_EQ((*releases)[1].version, "140");
  EXPECT_EQ((*releases)[1].displayVersion, "1.4");
  EXPECT_EQ((*releases)[1].notes, "<b>Bold</b> notes");

  EXPECT_EQ(parseFeed(feed({})), std::vector<Release>{});
  struct Case {
    const char* name;
    std::string text;
  };
  const Case malformed[] = {
      {"empty", ""},
      {"not XML", "Corvane 1.3 is out!"},
      {"HTML error page", "<html><body>404</body></html>"},
      {"no channel", "<rss version=\"2.0\"></rss>"},
      {"item without a version", feed({"<title>Corvane</title>"})},
      {"cut off", feed({item("1.3")}).substr(0, 150)},
      {"junk after the feed", feed({item("1.3")}) + "<extra"},
  };
  for (const Case& c : malformed) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseFeed(c.text), std::nullopt);
  }
}

TEST(FeedText, TheNewestReleaseDecides) {
  struct Case {
    const char* name;
    std::string text;
    Outcome outcome;
    std::string version;
  };
  const Case cases[] = {
      {"newer", feed({item("1.2"), item("1.3"), item("1.1")}), Outcome::updateAvailable, "1.3"},
      {"same", feed({item("1.2")}), Outcome::upToDate, ""},
      {"older", feed({item("1.0")}), Outcome::upToDate, ""},
      {"no releases", feed({}), Outcome::upToDate, ""},
      {"does not parse", "<rss", Outcome::failed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckResult result = evaluateFeed(c.text, "1.2");
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.release ? result.release->version : "", c.version);
    EXPECT_EQ(result.failureReason.empty(), c.outcome != Outcome::failed);
  }
}

// A user-interface delegate that records the announcements.
struct RecordingDelegate final : updater::UserDriverDelegate {
  bool supportsGentleScheduledUpdateReminders() override { return true; }
  void standardUserDriverWillHandleShowingUpdate(bool isHandling, const updater::UpdateItem& update,
                                                 updater::UserUpdateStage) override {
    announced.push_back(update.version);
    EXPECT_TRUE(isHandling);
    resultsShownAtAnnouncement.push_back(shown == nullptr ? -1 : static_cast<int>(shown->size()));
  }
  std::vector<std::string> announced;
  // The announcement comes before the window: how many results were shown at each.
  std::vector<int> resultsShownAtAnnouncement;
  const std::vector<CheckResult>* shown = nullptr;
};

struct Harness {
  explicit Harness(std::optional<std::string> address = "https://example.org/appcast.xml")
      : updater(
            std::move(address), "1.2", runLoop,
            [this](const std::string& at, FeedDelivery done) {
              fetched.push_back(at);
              done(feedText, failure);
            },
            [this](const CheckResult& result) { shown.push_back(result); }) {
    delegate.shown = &shown;
  }

  corvane::testing::VirtualRunLoop runLoop;
  std::optional<std::string> feedText = feed({item("1.2")});
  std::string failure;
  std::vector<std::string> fetched;
  std::vector<CheckResult> shown;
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
      {"unreachable",
       "https://e.org/a.xml",
       std::nullopt,
       Outcome::failed,
       "The update information couldn\u2019t be loaded. Connection refused",
       {}},
      {"no address",
       std::nullopt,
       feed({item("1.3")}),
       Outcome::failed,
       "No update source is configured.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.address);
    h.feedText = c.feedText;
    h.failure = "Connection refused";
    auto controller = h.updater.makeController(false, &h.delegate);
    controller->checkForUpdates();
    ASSERT_EQ(h.shown.size(), 1U);
    EXPECT_EQ(h.shown[0].outcome, c.outcome);
    EXPECT_EQ(h.shown[0].failureReason, c.reason);
    EXPECT_EQ(h.delegate.announced, c.announced);
    EXPECT_EQ(h.delegate.resultsShownAtAnnouncement, std::vector<int>(c.announced.size(), 0));
    EXPECT_EQ(h.fetched.size(), c.address ? 1U : 0U);
  }
}

TEST(FeedUpdaterChecks, OnlyAStartedControllerChecksOnItsOwnDaily) {
  Harness h;
  auto idle = h.updater.makeController(false, &h.delegate);
  h.runLoop.advance(3 * FeedUpdater::kScheduledCheckInterval);
  EXPECT_TRUE(h.fetched.empty());

  auto started = h.updater.makeController(true, &h.delegate);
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

  h.feedText.reset();
  h.runLoop.advance(FeedUpdater::kScheduledCheckInterval);
  EXPECT_EQ(h.shown.size(), 1U);

  started.reset();
  h.runLoop.advance(3 * FeedUpdater::kScheduledCheckInterval);
  EXPECT_EQ(h.fetched.size(), 4U);
}

// Runs the event loop until the fetch has answered; the answer comes from the event loop.
std::pair<std::optional<std::string>, std::string> fetchNow(const FeedFetch& fetch,
                                                            const std::string& address) {
  bool isDone = false;
  std::pair<std::optional<std::string>, std::string> answer;
  fetch(address, [&](std::optional<std::string> text, std::string failure) {
    answer = {std::move(text), std::move(failure)};
    isDone = true;
  });
  EXPECT_FALSE(isDone);
  EXPECT_TRUE(testing::processEventsUntil([&] { return isDone; }, 30));
  return answer;
}

TEST(NetworkFeedFetch, ReadsLocalFilesAndRefusesPlainHttp) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("corvane-feed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string text = feed({item("1.3")});
  std::ofstream(folder / "appcast.xml") << text;
  const FeedFetch fetch = networkFeedFetch();

  EXPECT_EQ(fetchNow(fetch, (folder / "appcast.xml").string()).first, text);
  EXPECT_EQ(fetchNow(fetch, "file://" + (folder / "appcast.xml").string()).first, text);
  const auto missing = fetchNow(fetch, (folder / "missing.xml").string());
  EXPECT_EQ(missing.first, std::nullopt);
  EXPECT_NE(missing.second, "");
  EXPECT_EQ(fetchNow(fetch, "http://example.org/appcast.xml").first, std::nullopt);
  // Nothing on this port answers: the check fails, it doesn't hang or crash.
  const auto unreachable = fetchNow(fetch, "https://127.0.0.1:9/appcast.xml");
  EXPECT_EQ(unreachable.first, std::nullopt);
  EXPECT_NE(unreachable.second, "");

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"appcast.xml"});
  std::filesystem::remove_all(folder);
}

TEST(FeedResultWindow, SaysWhatTheCheckFound) {
  const ResultPresenter present = resultWindow("Corvane");
  struct Case {
    const char* name;
    CheckResult result;
    std::string headline;
    std::string body;
    bool hasLink;
  };
  const Release release{"1.3", "1.3", "", "Faster.", "https://example.org/corvane/1.3"};
  const Case cases[] = {
      {"newer",
       {Outcome::updateAvailable, release, ""},
       "Corvane 1.3 is available",
       "Faster.",
       true},
      {"up to date", {Outcome::upToDate, std::nullopt, ""}, "Corvane is up to date", "", false},
      {"failed",
       {Outcome::failed, std::nullopt, "No update source is configured."},
       "Corvane couldn\u2019t check for updates",
       "No update source is configured.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    present(c.result);
    QCoreApplication::processEvents();
    std::vector<QDialog*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QStringLiteral("updateResult") && widget->isVisible()) {
        windows.push_back(static_cast<QDialog*>(widget));
      }
    }
    ASSERT_EQ(windows.size(), 1U);
    EXPECT_EQ(windows[0]->findChild<QLabel*>(QStringLiteral("headline"))->text().toStdString(),
              c.headline);
    EXPECT_EQ(windows[0]->findChild<QLabel*>(QStringLiteral("body"))->text().toStdString(), c.body);
    auto* link = windows[0]->findChild<QLabel*>(QStringLiteral("link"));
    EXPECT_EQ(link != nullptr, c.hasLink);
    if (link != nullptr) {
      EXPECT_NE(link->text().indexOf(QStringLiteral("https://example.org/corvane/1.3")), -1);
    }
  }
}

}  // namespace
}  // namespace corvane::qt

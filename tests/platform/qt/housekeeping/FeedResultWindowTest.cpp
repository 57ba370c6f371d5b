/*
 * Drives the update-result window that resultWindow and resultWindowForTesting build, under Qt's
 * offscreen platform. Each test presents a CheckResult and lets the event loop show it. It then
 * finds the window among top-level widgets by its object name and reads its labels and button by
 * theirs. The tests share one application, so each closes the result windows it leaves showing
 * before the next looks for its own.
 */
#include "platform/qt/housekeeping/FeedResultWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/housekeeping/CheckResult.h"
#include "platform/qt/housekeeping/ReleaseFeed.h"
#include "tests/support/DesktopBus.h"

namespace corvane::qt {
namespace {

using Outcome = CheckResult::Outcome;

// The result window on screen, if any.
QWidget* shownResultWindow() {
  // Windows that exist but are hidden are skipped, so a closed window does not count; with several
  // shown, the first in Qt's list is returned.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QStringLiteral("updateResult") && widget->isVisible()) {
      return widget;
    }
  }
  return nullptr;
}

TEST(FeedResultWindow, SaysWhatTheCheckFound) {
  std::vector<std::string> opened;
  // The opener records each address it is asked to open, so a click can be checked against it.
  const ResultPresenter present =
      resultWindow("Corvane", [&](const std::string& address) { opened.push_back(address); });
  struct Case {
    const char* name;
    CheckResult result;
    std::string headline;
    std::string body;
    bool hasLink;
    bool hasSoftwareCenter;
  };
  const Release release{"1.3", "1.3", "", "Faster.", "https://example.org/corvane/1.3"};
  // Each case gives the outcome, what the headline and body labels read, and whether a link label
  // and a software-centre button exist; a link must hold the release's address.
  const Case cases[] = {
      {"newer",
       {Outcome::updateAvailable, release, "", std::nullopt},
       "Corvane 1.3 is available",
       "Faster.",
       true,
       false},
      {"up to date",
       {Outcome::upToDate, std::nullopt, "", std::nullopt},
       "Corvane is up to date",
       "",
       false,
       false},
      {"failed",
       {Outcome::failed, std::nullopt, "The update information couldn\u2019t be loaded.",
        std::nullopt},
       "Corvane couldn\u2019t check for updates",
       "The update information couldn\u2019t be loaded.",
       false,
       false},
      {"package without a software centre",
       {Outcome::updatedBySystem, std::nullopt, "", std::nullopt},
       "Corvane is updated together with the rest of the system.",
       "",
       false,
       false},
      {"package with a software centre",
       {Outcome::updatedBySystem, std::nullopt, "", "appstream://org.corvane.Corvane"},
       "Corvane is updated together with the rest of the system.",
       "",
       false,
       true},
      {"no feed",
       {Outcome::noFeed, std::nullopt, "", std::nullopt},
       "Updates to this copy of Corvane come from where you got it.",
       "",
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    present(c.result, Reminder::standard);
    // Windows are counted only after queued events run, so one shown or closed through the event
    // loop is seen as it stands.
    QCoreApplication::processEvents();
    std::vector<QDialog*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QStringLiteral("updateResult") && widget->isVisible()) {
        windows.push_back(static_cast<QDialog*>(widget));
      }
    }
    // Exactly one visible: presenting again must not leave the previous case's window showing
    // beside the new one.
    ASSERT_EQ(windows.size(), 1U);
    EXPECT_EQ(windows[0]->findChild<QLabel*>(QStringLiteral("headline"))->text().toStdString(),
              c.headline);
    EXPECT_EQ(windows[0]->findChild<QLabel*>(QStringLiteral("body"))->text().toStdString(), c.body);
    auto* link = windows[0]->findChild<QLabel*>(QStringLiteral("link"));
    EXPECT_EQ(link != nullptr, c.hasLink);
    if (link != nullptr) {
      EXPECT_NE(link->text().indexOf(QStringLiteral("https://example.org/corvane/1.3")), -1);
    }
    auto* softwareCenter = windows[0]->findChild<QPushButton*>(QStringLiteral("softwareCenter"));
    ASSERT_EQ(softwareCenter != nullptr, c.hasSoftwareCenter);
    if (softwareCenter != nullptr) {
      EXPECT_EQ(softwareCenter->text().toStdString(), "Open in Software Center");
      // Only one case has a software centre, so opened holds that single address; the click also
      // hides the window.
      softwareCenter->click();
      EXPECT_EQ(opened, std::vector<std::string>{"appstream://org.corvane.Corvane"});
      EXPECT_FALSE(windows[0]->isVisible());
    }
  }
  // The tests after this one look for a window of their own.
  while (QWidget* last = shownResultWindow()) {
    // Closing the first one found each time ends the loop once none is visible.
    last->close();
  }
}

TEST(FeedResultWindow, AGentleReminderLeavesTheFocusWhereItIs) {
  // No opener is needed, since this test never clicks.
  const ResultPresenter present = resultWindow("Corvane", {});
  const CheckResult found{Outcome::updateAvailable,
                          Release{"1.3", "1.3", "", "Faster.", "https://example.org/corvane/1.3"},
                          "", std::nullopt};
  // The window the user is working in.
  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  // Focus sits on another window first, so the standard reminder's window has to take it.
  ASSERT_TRUE(
      testing::processEventsUntil([&] { return QApplication::activeWindow() == &elsewhere; }));

  present(found, Reminder::standard);
  EXPECT_TRUE(testing::processEventsUntil([&] {
    return shownResultWindow() != nullptr && QApplication::activeWindow() == shownResultWindow();
  }));
  // A standard reminder is shown and activated, and does not carry the show-without-activating
  // attribute.
  EXPECT_FALSE(shownResultWindow()->testAttribute(Qt::WA_ShowWithoutActivating));

  // The offscreen platform activates every window it shows, whatever it is asked: what is seen
  // here is what the window asks of the window system.
  present(found, Reminder::gentle);
  QCoreApplication::processEvents();
  ASSERT_NE(shownResultWindow(), nullptr);
  // The gentle reminder's window carries the show-without-activating attribute and still reads the
  // same headline.
  EXPECT_TRUE(shownResultWindow()->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(shownResultWindow()->findChild<QLabel*>(QStringLiteral("headline"))->text(),
            QStringLiteral("Corvane 1.3 is available"));
  shownResultWindow()->close();
}

TEST(FeedResultWindow, ABrokenTranslationOfTheHeadlineFallsBackToEnglish) {
  struct Case {
    const char* name;
    std::string translation;
    std::string headline;
  };
  // A translation is used only with one %s, or its numbered form %1$s, and no other percent sign;
  // %d, a second %s, no placeholder or a stray % each give the English headline.
  const Case cases[] = {
      {"a sound translation", "Corvane %s ist verf\u00fcgbar", "Corvane 1.3 ist verf\u00fcgbar"},
      {"numbered", "Corvane %1$s ist verf\u00fcgbar", "Corvane 1.3 ist verf\u00fcgbar"},
      {"written with %d", "Corvane %d ist verf\u00fcgbar", "Corvane 1.3 is available"},
      {"a value too many", "Corvane %s ist ab %s verf\u00fcgbar", "Corvane 1.3 is available"},
      {"the version left out", "Eine neue Version ist verf\u00fcgbar", "Corvane 1.3 is available"},
      {"a lone percent sign", "Corvane %s ist zu 100% verf\u00fcgbar", "Corvane 1.3 is available"},
  };
  const Release release{"1.3", "1.3", "", "Faster.", "https://example.org/corvane/1.3"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a window of its own; the one before, of another presenter, goes first.
    while (QWidget* before = shownResultWindow()) {
      // A new presenter is built for each case, so windows of the previous presenter are closed
      // here first.
      before->close();
    }
    std::vector<std::string> lookedUp;
    // The lookup records each English text it is asked for and answers with the case's
    // translation.
    const ResultPresenter present =
        resultWindowForTesting("Corvane", {}, [&](std::string_view english) {
          lookedUp.emplace_back(english);
          return c.translation;
        });
    present({Outcome::updateAvailable, release, "", std::nullopt}, Reminder::standard);
    QCoreApplication::processEvents();
    // The headline's English pattern is the only text looked up for this outcome, once per
    // presentation.
    EXPECT_EQ(lookedUp, std::vector<std::string>{"Corvane %s is available"});
    QWidget* shown = shownResultWindow();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("headline"))->text().toStdString(),
              c.headline);
    shown->close();
  }
}

}  // namespace
}  // namespace corvane::qt

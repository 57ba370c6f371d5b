/*
 * Tests the Qt alert dialog by hooking the moment it is shown. The run helper installs a callback
 * that reads the visible dialog into a Seen record and then acts on it with a click or a reject.
 * After that, runModal returns the response. The widgets are found by object name (messageText,
 * informativeText, suppressionButton, button0 and up) and by the dialog's horizontal button row,
 * so these names and that layout are what every test relies on.
 */
#include "platform/qt/housekeeping/QtAlert.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <cstdlib>
#include <string>
#include <vector>

namespace corvane::qt {
namespace {

// What the user saw, read while the dialog was up.
struct Seen {
  std::string message;
  std::string informative;
  bool isCheckboxVisible = false;
  // Button titles from the leading to the trailing end.
  std::vector<std::string> buttons;
  std::string defaultButton;
};

// Requires every named widget and a horizontal layout to exist, because the findChild results are
// used without a check.
Seen look(QDialog& dialog) {
  Seen seen;
  seen.message = dialog.findChild<QLabel*>(QStringLiteral("messageText"))->text().toStdString();
  seen.informative =
      dialog.findChild<QLabel*>(QStringLiteral("informativeText"))->text().toStdString();
  seen.isCheckboxVisible =
      dialog.findChild<QCheckBox*>(QStringLiteral("suppressionButton"))->isVisibleTo(&dialog);
  // Takes the first horizontal layout found as the button row. Items that are not push buttons,
  // such as stretches, fail the qobject_cast and are skipped.
  auto* row = dialog.findChild<QHBoxLayout*>();
  for (int index = 0; index < row->count(); ++index) {
    if (auto* button = qobject_cast<QPushButton*>(row->itemAt(index)->widget())) {
      seen.buttons.push_back(button->text().toStdString());
      if (button->isDefault()) {
        seen.defaultButton = button->text().toStdString();
      }
    }
  }
  return seen;
}

// Runs `alert` and, once its dialog is up, looks at it and then `act`s on it.
appkit::ModalResponse run(QtAlert& alert, Seen& seen, const std::function<void(QDialog&)>& act) {
  // The callback runs while runModal is still blocking. Capturing seen and act by reference is
  // fine because both outlive that call.
  alert.setOnShownForTesting([&](QDialog& dialog) {
    seen = look(dialog);
    act(dialog);
  });
  return alert.runModal();
}

void click(QDialog& dialog, const char* objectName) {
  dialog.findChild<QPushButton*>(QString::fromLatin1(objectName))->click();
}

// Makes `alert` the prompt the program shows outside the Applications folder: both texts, two
// buttons and the checkbox.
void askToMove(QtAlert& alert) {
  alert.setMessageText("Move Corvane to the Applications folder?");
  alert.setInformativeText(
      "Corvane can update itself only when it\u2019s in the Applications folder.");
  alert.addButtonWithTitle("Move to Applications Folder");
  alert.addButtonWithTitle("Don\u2019t Move");
  alert.setShowsSuppressionButton(true);
}

TEST(QtAlertDialog, ShowsTheTextsAndPutsTheFirstButtonAtTheTrailingEnd) {
  QtAlert alert;
  askToMove(alert);
  Seen seen;
  // Here button1 is the second title added, Don't Move. The row shows the buttons in reverse of
  // the order added, and the first added is the default.
  run(alert, seen, [](QDialog& dialog) { click(dialog, "button1"); });
  EXPECT_EQ(seen.message, "Move Corvane to the Applications folder?");
  EXPECT_EQ(seen.informative,
            "Corvane can update itself only when it\u2019s in the Applications folder.");
  EXPECT_TRUE(seen.isCheckboxVisible);
  EXPECT_EQ(seen.buttons,
            (std::vector<std::string>{"Don\u2019t Move", "Move to Applications Folder"}));
  EXPECT_EQ(seen.defaultButton, "Move to Applications Folder");
}

TEST(QtAlertDialog, AnswersEachButtonsCode) {
  struct Case {
    const char* name;
    std::function<void(QDialog&)> act;
    appkit::ModalResponse response;
  };
  const Case cases[] = {
      {"first", [](QDialog& d) { click(d, "button0"); }, 1000},
      {"second", [](QDialog& d) { click(d, "button1"); }, 1001},
      {"third", [](QDialog& d) { click(d, "button2"); }, 1002},
      {"closed without a button", [](QDialog& d) { d.reject(); }, 1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QtAlert alert;
    for (const char* title : {"One", "Two", "Three"}) {
      alert.addButtonWithTitle(title);
    }
    Seen seen;
    EXPECT_EQ(run(alert, seen, c.act), c.response);
  }
}

TEST(QtAlertDialog, WithoutButtonsShowsOneDefaultButton) {
  QtAlert alert;
  alert.setMessageText("Corvane couldn\u2019t be moved.");
  Seen seen;
  // With no buttons added, one OK button appears, and closing the dialog returns
  // kAlertFirstButtonReturn.
  EXPECT_EQ(run(alert, seen, [](QDialog& d) { d.reject(); }), appkit::kAlertFirstButtonReturn);
  EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
  EXPECT_FALSE(seen.isCheckboxVisible);
}

TEST(QtAlertDialog, TheCheckboxCountsOnlyWhenShown) {
  struct Case {
    const char* name;
    bool shows;
    bool ticks;
    appkit::ControlState state;
  };
  const Case cases[] = {
      {"shown and ticked", true, true, appkit::ControlState::on},
      {"shown, left off", true, false, appkit::ControlState::off},
      {"hidden, ticked anyway", false, true, appkit::ControlState::off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QtAlert alert;
    alert.addButtonWithTitle("Move");
    alert.setShowsSuppressionButton(c.shows);
    // The state starts off before the dialog runs, whether or not the checkbox will be shown.
    EXPECT_EQ(alert.suppressionButtonState(), appkit::ControlState::off);
    Seen seen;
    run(alert, seen, [&](QDialog& dialog) {
      dialog.findChild<QCheckBox*>(QStringLiteral("suppressionButton"))->setChecked(c.ticks);
      click(dialog, "button0");
    });
    // A hidden checkbox that was ticked anyway still reports off.
    EXPECT_EQ(alert.suppressionButtonState(), c.state);
  }
}

// A tiling window manager tiles a parentless window to fill the screen unless its size is fixed.
TEST(QtAlertDialog, KeepsOneFixedSizeThatHoldsItsTexts) {
  QtAlert alert;
  askToMove(alert);
  QSize minimum;
  QSize maximum;
  QSize shown;
  QSize hint;
  Seen seen;
  run(alert, seen, [&](QDialog& dialog) {
    minimum = dialog.minimumSize();
    maximum = dialog.maximumSize();
    shown = dialog.size();
    hint = dialog.sizeHint();
    click(dialog, "button1");
  });
  // A minimum equal to the maximum fixes the size, and the shown size must match it and be at
  // least the size hint in both directions.
  EXPECT_EQ(minimum, maximum);
  EXPECT_EQ(shown, maximum);
  EXPECT_GE(shown.width(), hint.width());
  EXPECT_GE(shown.height(), hint.height());
}

TEST(QtAlertDialog, StandsInTheMiddleOfTheScreenWithoutMinimiseOrMaximise) {
  QtAlert alert;
  alert.setMessageText("Corvane couldn\u2019t be moved.");
  Qt::WindowFlags flags;
  QRect frame;
  Seen seen;
  run(alert, seen, [&](QDialog& dialog) {
    flags = dialog.windowFlags();
    frame = dialog.geometry();
    click(dialog, "button0");
  });
  // The dialog keeps only the close button among these hints.
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QPoint centre = screen->availableGeometry().center();
  // Within a few pixels: the layout settles the fixed size once shown.
  EXPECT_LE(std::abs(frame.center().x() - centre.x()), 4);
  EXPECT_LE(std::abs(frame.center().y() - centre.y()), 4);
}

TEST(QtAlertFromError, ShowsTheErrorsOwnDescription) {
  // Only the error's description reaches the dialog: it becomes the message, the informative text
  // stays empty and a single OK button is added.
  auto alert = makeAlertWithError(
      foundation::Error{"org.freedesktop.autostart", 13, "Corvane couldn\u2019t be set up."});
  // makeAlertWithError returns the generic alert type; the cast relies on it being a QtAlert here.
  auto& qtAlert = static_cast<QtAlert&>(*alert);
  Seen seen;
  EXPECT_EQ(run(qtAlert, seen, [](QDialog& d) { click(d, "button0"); }),
            appkit::kAlertFirstButtonReturn);
  EXPECT_EQ(seen.message, "Corvane couldn\u2019t be set up.");
  EXPECT_EQ(seen.informative, "");
  EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
}

}  // namespace
}  // namespace corvane::qt

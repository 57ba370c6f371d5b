/*
 * Checks that installQtTranslations loads Qt's own translations for a locale, observed through the
 * native text of the Ctrl+Q shortcut and through the application's layout direction. The fixture
 * deletes every QTranslator child of the application, both between locales and after each test, so
 * every locale is checked against Qt's untranslated English.
 */
#include "platform/qt/QtTranslations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLocale>
#include <QString>
#include <QTranslator>

namespace corvane::qt {
namespace {

// Removes the translators a test installed, so that each case starts from Qt's English.
class QtTranslations : public ::testing::Test {
 protected:
  void TearDown() override { removeTranslators(); }

  static void removeTranslators() {
    // A destroyed translator removes itself from the application.
    qDeleteAll(QCoreApplication::instance()->findChildren<QTranslator*>());
  }
};

struct ShortcutCase {
  const char* locale;
  const char16_t* quitShortcut;
  Qt::LayoutDirection direction;
};

TEST_F(QtTranslations, QtsOwnTextsAndDirectionFollowTheLanguage) {
  const ShortcutCase cases[] = {
      {"de_DE", u"Strg+Q", Qt::LeftToRight},
      {"fr_FR", u"Ctrl+Q", Qt::LeftToRight},
      {"ru_RU", u"Ctrl+Q", Qt::LeftToRight},
      {"ar_EG", u"Ctrl+Q", Qt::RightToLeft},
  };
  for (const ShortcutCase& c : cases) {
    SCOPED_TRACE(c.locale);
    // ASSERT stops the test at the first locale whose translations do not load, because every
    // expectation after it would only be comparing English.
    ASSERT_TRUE(installQtTranslations(*QCoreApplication::instance(),
                                      QLocale(QString::fromLatin1(c.locale))))
        << "Qt's translations are missing: run tools/install-deps.sh";
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText),
              QString::fromUtf16(c.quitShortcut));
    // Only the Arabic case is expected to turn the application right to left; the other three
    // languages keep left to right.
    EXPECT_EQ(QGuiApplication::layoutDirection(), c.direction);
    // Removed inside the loop as well, because TearDown runs only once the whole test ends;
    // otherwise the German translators would still be installed while French is checked.
    removeTranslators();
  }
}

TEST_F(QtTranslations, EnglishAndUnknownLanguagesKeepQtsEnglish) {
  // The "C" locale and an unknown language. The return value is ignored here: the test only
  // requires that Qt's English text and left-to-right direction stay as they were.
  for (const char* locale : {"C", "tlh"}) {
    SCOPED_TRACE(locale);
    installQtTranslations(*QCoreApplication::instance(), QLocale(QString::fromLatin1(locale)));
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText),
              QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  }
}

}  // namespace
}  // namespace corvane::qt

/*
 * Tests localizedString, which returns the catalog translation of an English text for a locale's
 * language, or the English text itself when there is none. It also tests currentLocale, which
 * reports the process locale for each category. Each test holds a ScopedProcessLocale, which
 * undoes its locale changes afterwards and keeps the environment's language list from steering the
 * lookup. The expected texts carry each language's own typographic punctuation, so they also check
 * that non-ASCII keys and values survive the lookup.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string_view>

#include "platform/Foundation.h"
#include "tests/platform/foundation/ScopedProcessLocale.h"

namespace corvane::foundation {
namespace {

const Locale kEnglish{"en_US.UTF-8"};
const Locale kGerman{"de_DE.UTF-8"};
const Locale kFrench{"fr_FR.UTF-8"};
const Locale kEgyptianArabic{"ar_EG.UTF-8"};
const Locale kHebrew{"he_IL.UTF-8"};

// One row: locale, English key and the exact translated text expected.
struct TextCase {
  const char* what;
  Locale locale;
  std::string_view english;
  std::string_view expected;
};

// The fixture's only member is the ScopedProcessLocale. Tests that pass a locale explicitly also
// get a clean environment from it.
class LocalizedString : public ::testing::Test {
 protected:
  testing::ScopedProcessLocale processLocale;
};

// Keys match byte for byte, so an English key must use the same typographic apostrophe or ellipsis
// as the catalog. pt_BR gets the Brazilian text, so the region counts, and fr_FR without a code
// set still finds its catalog.
TEST_F(LocalizedString, ComesFromTheCatalogOfTheLocalesLanguage) {
  const TextCase cases[] = {
      {"German menu item", kGerman, "Quit Corvane", "Corvane beenden"},
      {"German key with U+2019", kGerman, "Don\u2019t Move", "Nicht verschieben"},
      {"German key with U+2026", kGerman, "Check for Updates\u2026", "Nach Updates suchen \u2026"},
      {"German text with typographic quotes", kGerman, "Move to Applications Folder",
       "In den Ordner \u201EProgramme\u201C verschieben"},
      {"German battery: one word, as the menu entry has it", kGerman, "Battery", "Akku"},
      {"German release page", kGerman, "Release page", "Versionsseite"},
      {"Russian slow charger: the device, not the charging", Locale{"ru_RU.UTF-8"}, "Slow Charger",
       "\u0421\u043B\u0430\u0431\u043E\u0435 \u0437\u0430\u0440\u044F\u0434\u043D\u043E"
       "\u0435 \u0443\u0441\u0442\u0440\u043E\u0439\u0441\u0442\u0432\u043E"},
      {"French menu item", kFrench, "Quit Corvane", "Quitter Corvane"},
      {"French key with U+2019", kFrench, "Corvane couldn\u2019t be moved.",
       "Impossible de d\u00E9placer Corvane."},
      {"French question mark after a no-break space", kFrench,
       "Move Corvane to the Applications folder?",
       "D\u00E9placer Corvane vers le dossier Applications\u00A0?"},
      {"a locale named without code set", Locale{"fr_FR"}, "Open at Login",
       "Ouvrir \u00E0 l\u2019ouverture de session"},
      {"Spanish opening question mark and angle quotes", Locale{"es_ES.UTF-8"},
       "Move Corvane to the Applications folder?",
       "\u00BFMover Corvane a la carpeta \u00ABAplicaciones\u00BB?"},
      {"Italian apostrophe", Locale{"it_IT.UTF-8"}, "Open at Login", "Apri all\u2019accesso"},
      {"Brazilian Portuguese, not Portugal's", Locale{"pt_BR.UTF-8"}, "Move to Applications Folder",
       "Mover para a pasta \u201CAplicativos\u201D"},
      {"Dutch quotes around an apostrophe", Locale{"nl_NL.UTF-8"}, "Move to Applications Folder",
       "Verplaats naar map \u201CProgramma\u2019s\u201D"},
      {"Polish low and high quotes", Locale{"pl_PL.UTF-8"}, "Move to Applications Folder",
       "Przenie\u015B do folderu \u201EProgramy\u201D"},
      {"Russian guillemets", Locale{"ru_RU.UTF-8"}, "Move to Applications Folder",
       "\u041F\u0435\u0440\u0435\u043C\u0435\u0441\u0442\u0438\u0442\u044C \u0432 "
       "\u043F\u0430\u043F\u043A\u0443 \u00AB\u041F\u0440\u043E\u0433\u0440\u0430\u043C"
       "\u043C\u044B\u00BB"},
      // The folder by the name it has on disk, in corner brackets.
      {"Japanese corner brackets and full-width question mark", Locale{"ja_JP.UTF-8"},
       "Move Corvane to the Applications folder?",
       "Corvane \u3092\u300CApplications\u300D\u30D5"
       "\u30A9\u30EB\u30C0\u306B\u79FB\u52D5\u3057\u307E\u3059\u304B\uFF1F"},
      {"Simplified Chinese ellipsis", Locale{"zh_CN.UTF-8"}, "Check for Updates\u2026",
       "\u68C0\u67E5\u66F4\u65B0\u2026"},
      {"Arabic question mark and guillemets", kEgyptianArabic,
       "Move Corvane to the Applications folder?",
       "\u0647\u0644 \u062A\u0631\u064A\u062F \u0646\u0642\u0644 Corvane \u0625\u0644\u0649 "
       "\u0645\u062C\u0644\u062F \u00AB\u0627\u0644\u062A\u0637\u0628\u064A\u0642\u0627"
       "\u062A\u00BB\u061F"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(localizedString(c.english, c.locale), c.expected);
  }
}

// Every row expects the key back unchanged. A missing entry, English, a language without a
// catalog, C and a locale the system lacks all behave alike.
TEST_F(LocalizedString, ShowsTheEnglishTextWithoutATranslation) {
  const TextCase cases[] = {
      {"a text the German catalog lacks", kGerman, "Not one of Corvane\u2019s texts",
       "Not one of Corvane\u2019s texts"},
      {"English has no catalog", kEnglish, "Quit Corvane", "Quit Corvane"},
      {"a language without a catalog", kHebrew, "Don\u2019t Move", "Don\u2019t Move"},
      {"the C locale", Locale{"C"}, "Quit Corvane", "Quit Corvane"},
      {"a locale the system does not have", Locale{"xx_YY.UTF-8"}, "Quit Corvane", "Quit Corvane"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(localizedString(c.english, c.locale), c.expected);
  }
}

// The call without a locale reads the process locale each time rather than caching it. Changing
// only LC_MESSAGES after LC_ALL therefore switches the language between calls.
TEST_F(LocalizedString, FollowsTheProcessLanguageAtEachCall) {
  // set returns false when the locale is not installed; asserting stops the test instead of
  // failing on the English fallback.
  ASSERT_TRUE(processLocale.set(LC_ALL, "de_DE.UTF-8")) << "run tools/install-deps.sh";
  EXPECT_EQ(localizedString("Quit Corvane"), "Corvane beenden");
  ASSERT_TRUE(processLocale.set(LC_MESSAGES, "fr_FR.UTF-8"));
  EXPECT_EQ(localizedString("Quit Corvane"), "Quitter Corvane");
  ASSERT_TRUE(processLocale.set(LC_MESSAGES, "C"));
  EXPECT_EQ(localizedString("Quit Corvane"), "Quit Corvane");
}

// The numbers category follows LC_NUMERIC and the texts category follows LC_MESSAGES. Setting the
// two to different locales proves they are read separately; LC_ALL then moves both together.
TEST(CurrentLocale, IsTheProcessLocaleOfEachCategoryAtEachCall) {
  testing::ScopedProcessLocale processLocale;
  ASSERT_TRUE(processLocale.set(LC_ALL, "C"));
  EXPECT_EQ(currentLocale(LocaleCategory::numbers).name, "C");
  EXPECT_EQ(currentLocale(LocaleCategory::texts).name, "C");

  ASSERT_TRUE(processLocale.set(LC_NUMERIC, "de_DE.UTF-8")) << "run tools/install-deps.sh";
  ASSERT_TRUE(processLocale.set(LC_MESSAGES, "fr_FR.UTF-8"));
  EXPECT_EQ(currentLocale(LocaleCategory::numbers).name, "de_DE.UTF-8");
  EXPECT_EQ(currentLocale(LocaleCategory::texts).name, "fr_FR.UTF-8");

  ASSERT_TRUE(processLocale.set(LC_ALL, "ar_EG.UTF-8"));
  EXPECT_EQ(currentLocale(LocaleCategory::numbers).name, "ar_EG.UTF-8");
  EXPECT_EQ(currentLocale(LocaleCategory::texts).name, "ar_EG.UTF-8");
}

}  // namespace
}  // namespace corvane::foundation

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

struct TextCase {
  const char* what;
  Locale locale;
  std::string_view english;
  std::string_view expected;
};

class LocalizedString : public ::testing::Test {
 protected:
  testing::ScopedProcessLocale processLocale;
};

TEST_F(LocalizedString, ComesFromTheCatalogOfTheLocalesLanguage) {
  const TextCase cases[] = {
      {"German menu item", kGerman, "Quit Corvane", "Corvane beenden"},
      {"German key with U+2019", kGerman, "Don\u2019t Move", "Nicht bewegen"},
      {"German key with U+2026", kGerman, "Check for Updates\u2026", "Nach Updates suchen \u2026"},
      {"German text with typographic quotes", kGerman, "Move to Applications Folder",
       "In den Ordner \u201EProgramme\u201C bewegen"},
      {"French menu item", kFrench, "Quit Corvane", "Quitter Corvane"},
      {"French key with U+2019", kFrench, "Corvane couldn\u2019t be moved.",
       "Impossible de d\u00E9placer Corvane."},
      {"French question mark after a no-break space", kFrench,
       "Move Corvane to the Applications folder?",
       "D\u00E9placer Corvane vers le dossier Applications\u00A0?"},
      {"a locale named without code set", Locale{"fr_FR"}, "Open at Login",
       "Ouvrir \u00E0 l\u2019ouverture de session"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(localizedString(c.english, c.locale), c.expected);
  }
}

TEST_F(LocalizedString, ShowsTheEnglishTextWithoutATranslation) {
  const TextCase cases[] = {
      {"a text the German catalog lacks", kGerman, "Not one of Corvane\u2019s texts",
       "Not one of Corvane\u2019s texts"},
      {"English has no catalog", kEnglish, "Quit Corvane", "Quit Corvane"},
      {"a language without a catalog", kEgyptianArabic, "Don\u2019t Move", "Don\u2019t Move"},
      {"the C locale", Locale{"C"}, "Quit Corvane", "Quit Corvane"},
      {"a locale the system does not have", Locale{"xx_YY.UTF-8"}, "Quit Corvane", "Quit Corvane"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(localizedString(c.english, c.locale), c.expected);
  }
}

TEST_F(LocalizedString, FollowsTheProcessLanguageAtEachCall) {
  ASSERT_TRUE(processLocale.set(LC_ALL, "de_DE.UTF-8")) << "run tools/install-deps.sh";
  EXPECT_EQ(localizedString("Quit Corvane"), "Corvane beenden");
  ASSERT_TRUE(processLocale.set(LC_MESSAGES, "fr_FR.UTF-8"));
  EXPECT_EQ(localizedString("Quit Corvane"), "Quitter Corvane");
  ASSERT_TRUE(processLocale.set(LC_MESSAGES, "C"));
  EXPECT_EQ(localizedString("Quit Corvane"), "Quit Corvane");
}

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

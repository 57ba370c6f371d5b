/*
 * Tests the reading formatters, which turn watts, volts, battery percent, adapter rating and
 * PowerState into display strings. Each formatter is called with an explicit Locale and also
 * through the form that reads the process locale at each call: numbers follow LC_NUMERIC and texts
 * follow LC_MESSAGES. The tables pin exact strings: rounding at a tenth with ties to even,
 * grouping for volts but not watts, and a signed dead band. They also pin figure-space padding in
 * titles, and RLI…PDI isolates or a leading RLM for right-to-left number locales. ICU's
 * bidirectional algorithm then lays the strings out to check that they read the same in either row
 * direction. The fixture restores the process locale after every test.
 */
#include <gtest/gtest.h>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <clocale>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Foundation.h"
#include "src/PowerPanel.h"
#include "src/PowerSample.h"
#include "tests/platform/foundation/ScopedProcessLocale.h"

namespace corvane {
namespace {

using foundation::Locale;

// The same names are later set as the process locale, which only succeeds where the locale is
// installed on the machine.
const Locale kEnglish{"en_US.UTF-8"};
const Locale kGerman{"de_DE.UTF-8"};
const Locale kFrench{"fr_FR.UTF-8"};
const Locale kEgyptianArabic{"ar_EG.UTF-8"};
const Locale kHebrew{"he_IL.UTF-8"};
const Locale kJapanese{"ja_JP.UTF-8"};
const Locale kRussian{"ru_RU.UTF-8"};

// Bidirectional controls around the readings of right-to-left locales.
#define RLI "\u2067"
#define PDI "\u2069"
// Unlike the isolate pair, the mark is a single strong right-to-left character that begins title
// texts, which are drawn as lines of their own.
#define RLM "\u200F"

// Typed as an optional so that absent and numeric readings can sit in the same braced case tables.
constexpr std::optional<double> kAbsent = std::nullopt;

// Every test runs with LANGUAGE cleared and the process locale put back afterwards.
class ReadingFormatters : public ::testing::Test {
 protected:
  // Constructed before each test and destroyed after it, so a locale set in one test never reaches
  // the next.
  testing::ScopedProcessLocale processLocale;
};

struct WattsCase {
  const char* what;
  Locale locale;
  std::optional<double> watts;
  bool isSigned;
  std::string_view expected;
};

TEST_F(ReadingFormatters, WattsTextHasOneFractionDigitNoGroupingAndTheSignRules) {
  const WattsCase cases[] = {
      {"absent", kEnglish, kAbsent, false, "\u2013 W"},
      {"absent, signed", kEnglish, kAbsent, true, "\u2013 W"},
      {"absent in German", kGerman, kAbsent, true, "\u2013 W"},
      {"absent in French", kFrench, kAbsent, false, "\u2013 W"},
      {"absent in Arabic", kEgyptianArabic, kAbsent, true, RLI "\u2013 W" PDI},
      {"absent in Japanese", kJapanese, kAbsent, true, "\u2013 W"},

      {"rounded to a tenth", kEnglish, 12.34, false, "12.3 W"},
      {"a whole number keeps its tenth", kEnglish, 5, false, "5.0 W"},
      {"never without the fraction digit", kEnglish, 7, false, "7.0 W"},
      {"signed positive", kEnglish, 3.21, true, "+3.2 W"},
      {"signed negative", kEnglish, -7.26, true, "-7.3 W"},
      {"signed, small positive shows zero", kEnglish, 0.3, true, "0.0 W"},
      {"signed, small negative shows zero without sign", kEnglish, -0.49, true, "0.0 W"},
      {"signed, -0.3 shows zero without sign", kEnglish, -0.3, true, "0.0 W"},
      {"signed, +0.5 is outside the dead band", kEnglish, 0.5, true, "+0.5 W"},
      {"signed, -0.5 is outside the dead band", kEnglish, -0.5, true, "-0.5 W"},
      {"signed, zero", kEnglish, 0.0, true, "0.0 W"},
      {"unsigned, small reading", kEnglish, 0.04, false, "0.0 W"},
      {"unsigned negative keeps the minus", kEnglish, -7.26, false, "-7.3 W"},
      {"tie to the even tenth below", kEnglish, 10.25, false, "10.2 W"},
      {"tie to the even tenth above", kEnglish, 10.75, false, "10.8 W"},
      {"signed tie", kEnglish, -0.75, true, "-0.8 W"},
      {"four digits, no separator", kEnglish, 1234.5, false, "1234.5 W"},
      {"seven digits, no separator", kEnglish, 1234567.25, false, "1234567.2 W"},

      {"German decimal comma", kGerman, 12.34, false, "12,3 W"},
      {"German signed", kGerman, 3.21, true, "+3,2 W"},
      {"German minus", kGerman, -7.26, true, "-7,3 W"},
      {"German, no grouping dot", kGerman, 12345.67, false, "12345,7 W"},

      {"French decimal comma", kFrench, 12.34, false, "12,3 W"},
      {"French minus", kFrench, -0.5, true, "-0,5 W"},
      {"French, no narrow no-break space grouping", kFrench, 12345.67, false, "12345,7 W"},

      {"Russian decimal comma", kRussian, -7.26, true, "-7,3 W"},
      {"Japanese", kJapanese, 3.21, true, "+3.2 W"},

      {"Arabic-Indic digits", kEgyptianArabic, 12.34, false, RLI "\u0661\u0662\u066B\u0663 W" PDI},
      {"Arabic plus with letter mark", kEgyptianArabic, 3.21, true,
       RLI "\u061C+\u0663\u066B\u0662 W" PDI},
      {"Arabic minus with letter mark", kEgyptianArabic, -7.26, true,
       RLI "\u061C-\u0667\u066B\u0663 W" PDI},
      {"Arabic dead band", kEgyptianArabic, -0.3, true, RLI "\u0660\u066B\u0660 W" PDI},
      {"Arabic, no grouping", kEgyptianArabic, 12345.67, false,
       RLI "\u0661\u0662\u0663\u0664\u0665\u066B\u0667 W" PDI},
      {"Hebrew: Western digits, signs with left-to-right marks", kHebrew, -7.26, true,
       RLI "\u200E-7.3 W" PDI},
  };
  for (const WattsCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wattsText(c.watts, c.isSigned, c.locale), c.expected);
  }
}

struct TitleCase {
  const char* what;
  Locale locale;
  std::optional<double> watts;
  std::int64_t minimumDigits;
  std::string_view expected;
};

// Figure spaces, which are as wide as a digit, pad the integer digits of the rounded number up to
// minimumDigits, and nothing is ever cut. For example, 9.94 rounds to 9.9, one digit, so it gets
// one space; 9.96 rounds to 10.0 and gets none. Counting stops at the first non-digit, so −3.2 and
// an absent reading count zero digits and get the full padding. A zero, negative or lowest int64
// minimum gives no padding. Right-to-left number locales put one RLM before the padding instead of
// an isolate.
TEST_F(ReadingFormatters, TitleTextPadsToTheMinimumDigitsWithFigureSpacesAndNeverCuts) {
  const TitleCase cases[] = {
      {"one digit, two wanted", kEnglish, 5.04, 2,
       "\u2007"
       "5.0 W"},
      {"two digits, two wanted", kEnglish, 12.3, 2, "12.3 W"},
      {"three digits, two wanted", kEnglish, 100.0, 2, "100.0 W"},
      {"absent", kEnglish, kAbsent, 2, "\u2007\u2007\u2013 W"},
      {"absent, three wanted", kEnglish, kAbsent, 3, "\u2007\u2007\u2007\u2013 W"},
      {"one digit, three wanted", kEnglish, 7.0, 3,
       "\u2007\u2007"
       "7.0 W"},
      {"three digits, three wanted", kEnglish, 100.0, 3, "100.0 W"},
      {"counted after rounding up", kEnglish, 9.96, 2, "10.0 W"},
      {"counted after rounding down", kEnglish, 9.94, 2,
       "\u2007"
       "9.9 W"},
      {"four digits are not cut", kEnglish, 1234.5, 3, "1234.5 W"},
      {"a minus stops the count", kEnglish, -3.2, 2, "\u2007\u2007-3.2 W"},
      {"nothing wanted", kEnglish, 5.0, 0, "5.0 W"},
      {"a negative minimum pads nothing", kEnglish, 5.0, -1, "5.0 W"},
      {"the lowest minimum pads nothing", kEnglish, 5.0, std::numeric_limits<std::int64_t>::min(),
       "5.0 W"},

      {"German", kGerman, 5.04, 2,
       "\u2007"
       "5,0 W"},
      {"French", kFrench, 12.34, 3,
       "\u2007"
       "12,3 W"},

      {"Japanese", kJapanese, 5.04, 2,
       "\u2007"
       "5.0 W"},

      {"Arabic-Indic, one digit", kEgyptianArabic, 5.04, 2, RLM "\u2007\u0665\u066B\u0660 W"},
      {"Arabic-Indic, two digits", kEgyptianArabic, 12.3, 2, RLM "\u0661\u0662\u066B\u0663 W"},
      {"Arabic-Indic, one digit, three wanted", kEgyptianArabic, 7.0, 3,
       RLM "\u2007\u2007\u0667\u066B\u0660 W"},
      {"Arabic-Indic, three digits", kEgyptianArabic, 100.0, 2,
       RLM "\u0661\u0660\u0660\u066B\u0660 W"},
      {"Arabic-Indic, rounded up to two digits", kEgyptianArabic, 9.96, 2,
       RLM "\u0661\u0660\u066B\u0660 W"},
      {"Arabic letter mark and minus stop the count", kEgyptianArabic, -3.2, 2,
       RLM "\u2007\u2007\u061C-\u0663\u066B\u0662 W"},
      {"Arabic, absent", kEgyptianArabic, kAbsent, 2, RLM "\u2007\u2007\u2013 W"},
      {"Hebrew: the mark before the figure spaces", kHebrew, 5.04, 2,
       RLM "\u2007"
           "5.0 W"},
  };
  // Titles use the explicit-locale overload, so the process locale plays no part here.
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(titleText(c.watts, c.minimumDigits, c.locale), c.expected);
  }
}

struct StatusCase {
  PowerState state;
  std::string_view english;
  std::string_view german;
  std::string_view french;
  std::string_view arabic;
};

// The noBattery state has no sentence and yields an empty string in every locale.
TEST_F(ReadingFormatters, StatusTextIsTheStatesTranslatedSentence) {
  const StatusCase cases[] = {
      {PowerState::charging(false), "Charging", "Wird aufgeladen", "En charge",
       "\u062C\u0627\u0631\u064D \u0627\u0644\u0634\u062D\u0646"},
      {PowerState::charging(true), "Slow Charger", "Langsames Ladeger\u00E4t", "Chargeur lent",
       "\u0634\u0627\u062D\u0646 \u0628\u0637\u064A\u0621"},
      {PowerState::battery(), "Power Source: Battery", "Stromquelle: Akku",
       "Alimentation\u00A0: batterie",
       "\u0645\u0635\u062F\u0631 \u0627\u0644\u0637\u0627\u0642\u0629: "
       "\u0627\u0644\u0628\u0637\u0627\u0631\u064A\u0629"},
      {PowerState::charged(), "Fully Charged", "Vollst\u00E4ndig geladen", "Charge compl\u00E8te",
       "\u0645\u0634\u062D\u0648\u0646\u0629 \u0628\u0627\u0644\u0643\u0627\u0645\u0644"},
      {PowerState::onHold(), "Charging On Hold", "Laden angehalten", "Charge en attente",
       "\u0627\u0644\u0634\u062D\u0646 \u0645\u0639\u0644\u0651\u0642"},
      {PowerState::assisted(), "Power adapter can\u2019t keep up", "Netzteil kommt nicht nach",
       "L\u2019adaptateur ne suffit pas",
       "\u0645\u062D\u0648\u0651\u0644 \u0627\u0644\u0637\u0627\u0642\u0629 \u0644\u0627 "
       "\u064A\u0643\u0641\u064A \u0627\u0644\u0627\u0633\u062A\u0647\u0644\u0627\u0643"},
      {PowerState::noBattery(), "", "", "", ""},
  };
  for (const StatusCase& c : cases) {
    // The trace uses the English text, which is empty for the noBattery case.
    SCOPED_TRACE(c.english);
    EXPECT_EQ(statusText(c.state, kEnglish), c.english);
    EXPECT_EQ(statusText(c.state, kGerman), c.german);
    EXPECT_EQ(statusText(c.state, kFrench), c.french);
    // A status line is a label, drawn in the panel's direction: no bidirectional controls.
    EXPECT_EQ(statusText(c.state, kEgyptianArabic), c.arabic);
    // No catalog for Hebrew: the English text.
    EXPECT_EQ(statusText(c.state, kHebrew), c.english);
  }
}

struct PercentCase {
  const char* what;
  Locale locale;
  std::optional<std::int64_t> level;
  std::string_view expected;
};

// An absent level yields an empty string, with no isolate even for Arabic. The level 57 matters
// because 0.57 × 100 is 56.99999999999999 in double arithmetic, so going through a fraction could
// print 56. German, French and Russian put a no-break space before the sign.
TEST_F(ReadingFormatters, PercentTextIsTheLocalesPercentForm) {
  const PercentCase cases[] = {
      {"absent", kEnglish, std::nullopt, ""},
      {"absent in Arabic", kEgyptianArabic, std::nullopt, ""},
      {"English", kEnglish, 85, "85%"},
      {"empty battery", kEnglish, 0, "0%"},
      {"full battery", kEnglish, 100, "100%"},
      {"a level no hundredth of a double spoils", kEnglish, 57, "57%"},
      {"German: no-break space before the sign", kGerman, 85, "85\u00A0%"},
      {"French: no-break space before the sign", kFrench, 85, "85\u00A0%"},
      {"French full battery", kFrench, 100, "100\u00A0%"},
      {"Russian: no-break space before the sign", kRussian, 85, "85\u00A0%"},
      {"Japanese", kJapanese, 85, "85%"},
      {"Arabic-Indic digits, percent sign, letter mark", kEgyptianArabic, 85,
       RLI "\u0668\u0665\u066A\u061C" PDI},
      {"Arabic full battery", kEgyptianArabic, 100, RLI "\u0661\u0660\u0660\u066A\u061C" PDI},
  };
  for (const PercentCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(percentText(c.level, c.locale), c.expected);
  }
}

struct VoltsCase {
  const char* what;
  Locale locale;
  double volts;
  std::string_view expected;
};

// Volts drop a zero tenth (20.0 gives "20 V") and, unlike watts, use the locale's grouping: a
// comma in English, a dot in German and a narrow no-break space in French.
TEST_F(ReadingFormatters, VoltsTextHasAtMostOneFractionDigit) {
  const VoltsCase cases[] = {
      {"trailing zero dropped", kEnglish, 20.0, "20 V"},
      {"one tenth kept", kEnglish, 15.5, "15.5 V"},
      {"rounded away", kEnglish, 9.02, "9 V"},
      {"rounded to the whole number", kEnglish, 20.04, "20 V"},
      {"tie to the even tenth below", kEnglish, 20.25, "20.2 V"},
      {"tie to the even tenth above", kEnglish, 20.75, "20.8 V"},
      {"an adapter that reports no voltage", kEnglish, 0.0, "0 V"},
      {"the locale's grouping", kEnglish, 1234.5, "1,234.5 V"},
      {"German", kGerman, 15.5, "15,5 V"},
      {"German grouping", kGerman, 1234.5, "1.234,5 V"},
      {"French", kFrench, 15.5, "15,5 V"},
      {"French grouping", kFrench, 1234.5, "1\u202F234,5 V"},
      {"Russian", kRussian, 15.5, "15,5 V"},
      {"Arabic-Indic", kEgyptianArabic, 20.0, RLI "\u0662\u0660 V" PDI},
      {"Arabic-Indic tenth", kEgyptianArabic, 15.5, RLI "\u0661\u0665\u066B\u0665 V" PDI},
  };
  for (const VoltsCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(voltsText(c.volts, c.locale), c.expected);
  }
}

struct RatingCase {
  const char* what;
  Locale locale;
  std::int64_t watts;
  std::string_view expected;
};

// The number sits inside a translated phrase whose word order varies by language. Its digits stay
// ASCII and ungrouped even in Arabic, and Hebrew, which has no catalog, falls back to English.
TEST_F(ReadingFormatters, AdapterRatingLabelIsTheTranslatedLabelWithPlainDigits) {
  const RatingCase cases[] = {
      {"English", kEnglish, 96, "96 W Power Adapter"},
      {"no grouping", kEnglish, 1000, "1000 W Power Adapter"},
      {"German", kGerman, 96, "96-W-Netzteil"},
      {"German, no grouping", kGerman, 1000, "1000-W-Netzteil"},
      {"French, no-break space before the unit", kFrench, 96, "Adaptateur secteur 96\u00A0W"},
      {"Japanese: number first", kJapanese, 96, "96 W \u96FB\u6E90\u30A2\u30C0\u30D7\u30BF"},
      {"Russian", kRussian, 65,
       "\u0410\u0434\u0430\u043F\u0442\u0435\u0440 \u043F\u0438\u0442\u0430\u043D\u0438"
       "\u044F 65 W"},
      {"Arabic: ASCII digits in the right-to-left label", kEgyptianArabic, 140,
       "\u0645\u062D\u0648\u0651\u0644 \u0637\u0627\u0642\u0629 \u0628\u0642\u062F\u0631"
       "\u0629 140 W"},
      {"no catalog for Hebrew: English", kHebrew, 140, "140 W Power Adapter"},
  };
  for (const RatingCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(adapterRatingLabel(c.watts, c.locale), c.expected);
  }
}

// The public formatters read the process locale at each call: numbers from LC_NUMERIC, texts
// from LC_MESSAGES.
TEST_F(ReadingFormatters, PublicFormattersFollowTheCurrentLocaleAtEachCall) {
  // A failed set means the locale is missing and every later expectation would be meaningless, so
  // the test stops with a hint to install it.
  ASSERT_TRUE(processLocale.set(LC_ALL, "en_US.UTF-8")) << "run tools/install-deps.sh";
  EXPECT_EQ(wattsText(12.34, false), "12.3 W");
  EXPECT_EQ(titleText(5.04, 2),
            "\u2007"
            "5.0 W");
  EXPECT_EQ(percentText(85), "85%");
  EXPECT_EQ(voltsText(15.5), "15.5 V");
  EXPECT_EQ(statusText(PowerState::charged()), "Fully Charged");
  EXPECT_EQ(adapterRatingLabel(96), "96 W Power Adapter");

  ASSERT_TRUE(processLocale.set(LC_ALL, "de_DE.UTF-8"));
  EXPECT_EQ(wattsText(-7.26, true), "-7,3 W");
  EXPECT_EQ(percentText(85), "85\u00A0%");
  EXPECT_EQ(statusText(PowerState::charged()), "Vollst\u00E4ndig geladen");
  EXPECT_EQ(adapterRatingLabel(96), "96-W-Netzteil");

  // Region format and language apart: Arabic numbers, French texts.
  ASSERT_TRUE(processLocale.set(LC_NUMERIC, "ar_EG.UTF-8"));
  ASSERT_TRUE(processLocale.set(LC_MESSAGES, "fr_FR.UTF-8"));
  EXPECT_EQ(titleText(5.04, 2), RLM "\u2007\u0665\u066B\u0660 W");
  EXPECT_EQ(voltsText(20.0), RLI "\u0662\u0660 V" PDI);
  EXPECT_EQ(statusText(PowerState::charged()), "Charge compl\u00E8te");
  EXPECT_EQ(adapterRatingLabel(96), "Adaptateur secteur 96\u00A0W");

  // The C locale, as in a process that never adopted the user's settings.
  ASSERT_TRUE(processLocale.set(LC_ALL, "C"));
  EXPECT_EQ(wattsText(3.21, true), "+3.2 W");
  EXPECT_EQ(percentText(100), "100%");
  EXPECT_EQ(statusText(PowerState::onHold()), "Charging On Hold");
}

// How a line holding only `text` looks, left to right, when laid out by the Unicode
// bidirectional algorithm (ICU's, which Qt's and the desktop's text engines also follow) in a
// paragraph of `paragraphLevel`: 0 left to right, 1 right to left, UBIDI_DEFAULT_LTR or
// UBIDI_DEFAULT_RTL from the first strong character. The invisible controls are left out.
std::string drawnLeftToRight(std::string_view text, UBiDiLevel paragraphLevel) {
  // ICU's bidirectional API works on UTF-16, so the UTF-8 text is converted first.
  const icu::UnicodeString logical = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  // The paragraph level is either a fixed direction (0 or 1) or one of the defaults that take the
  // direction from the first strong character, as the title test needs.
  ubidi_setPara(bidi, logical.getBuffer(), logical.length(), paragraphLevel, nullptr, &status);
  icu::UnicodeString visual;
  // Removing the controls only shortens the text, so the logical length plus one for a terminator
  // is enough room.
  const int32_t capacity = logical.length() + 1;
  const int32_t length = ubidi_writeReordered(bidi, visual.getBuffer(capacity), capacity,
                                              UBIDI_REMOVE_BIDI_CONTROLS, &status);
  // On an error status the buffer is released as empty, so a failure shows up as a mismatching
  // string rather than as stray buffer contents.
  visual.releaseBuffer(U_SUCCESS(status) ? length : 0);
  ubidi_close(bidi);
  std::string result;
  // moveIndex32 steps over surrogate pairs, so each iteration handles one whole code point.
  for (int32_t i = 0; i < visual.length(); i = visual.moveIndex32(i, 1)) {
    const UChar32 character = visual.char32At(i);
    // ICU keeps U+061C ARABIC LETTER MARK, which is as invisible as the controls it removes.
    if (!u_hasBinaryProperty(character, UCHAR_BIDI_CONTROL)) {
      icu::UnicodeString(character).toUTF8String(result);
    }
  }
  return result;
}

struct DrawnCase {
  const char* what;
  // Locale name set as LC_NUMERIC before formatting; texts is the one set as LC_MESSAGES.
  const char* numbers;
  const char* texts;
  std::function<std::string()> format;
  std::string_view drawn;
};

// A reading keeps its sign before and its unit after the number, as its numbers' readers read,
// whichever way the line it is drawn in runs: the panel's rows run in the language's direction,
// and Arabic or Hebrew readings can sit in left-to-right rows and English ones in right-to-left
// rows when region format and language differ.
TEST_F(ReadingFormatters, PanelValuesReadTheSameInRowsOfEitherDirection) {
  // Expected strings are in visual order from left to right. "W ٣٫٢+" shows the plus at the right
  // edge, where a right-to-left reader starts, followed by the number and then the unit. The
  // Hebrew and English cases stay as typed.
  const DrawnCase cases[] = {
      {"Arabic plus sign first for a right-to-left reader", "ar_EG.UTF-8", "ar_EG.UTF-8",
       [] { return wattsText(3.21, true); }, "W \u0663\u066B\u0662+"},
      {"Arabic minus", "ar_EG.UTF-8", "ar_EG.UTF-8", [] { return wattsText(-7.26, true); },
       "W \u0667\u066B\u0663-"},
      {"Arabic unsigned", "ar_EG.UTF-8", "ar_EG.UTF-8", [] { return wattsText(42.8, false); },
       "W \u0664\u0662\u066B\u0668"},
      {"Arabic absent", "ar_EG.UTF-8", "ar_EG.UTF-8", [] { return wattsText(kAbsent, true); },
       "W \u2013"},
      {"Arabic percent", "ar_EG.UTF-8", "ar_EG.UTF-8", [] { return percentText(85); },
       "\u066A\u0668\u0665"},
      {"Arabic volts", "ar_EG.UTF-8", "ar_EG.UTF-8", [] { return voltsText(20.0); },
       "V \u0662\u0660"},
      {"Arabic numbers, French texts", "ar_EG.UTF-8", "fr_FR.UTF-8",
       [] { return wattsText(3.21, true); }, "W \u0663\u066B\u0662+"},
      // Hebrew signs carry left-to-right marks, which keep a signed reading in one piece.
      {"Hebrew", "he_IL.UTF-8", "he_IL.UTF-8", [] { return wattsText(-7.26, true); }, "-7.3 W"},
      {"English numbers, Arabic texts", "en_US.UTF-8", "ar_EG.UTF-8",
       [] { return wattsText(-7.26, true); }, "-7.3 W"},
      {"English percent, Arabic texts", "en_US.UTF-8", "ar_EG.UTF-8",
       [] { return percentText(85); }, "85%"},
      {"German volts, Hebrew texts", "de_DE.UTF-8", "he_IL.UTF-8", [] { return voltsText(15.5); },
       "15,5 V"},
  };
  for (const DrawnCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(processLocale.set(LC_NUMERIC, c.numbers)) << "run tools/install-deps.sh";
    ASSERT_TRUE(processLocale.set(LC_MESSAGES, c.texts));
    const std::string text = c.format();
    // Running the same text through both paragraph directions shows that the isolate or marks make
    // the layout independent of the surrounding row.
    EXPECT_EQ(drawnLeftToRight(text, 0), c.drawn) << "in a left-to-right row";
    EXPECT_EQ(drawnLeftToRight(text, 1), c.drawn) << "in a right-to-left row";
  }
}

// The title is a line of its own that the desktop's panel draws, taking its direction from its
// first strong character, with either direction for a line that has none.
TEST_F(ReadingFormatters, TitleReadsInItsNumbersDirectionWhereThePanelGuessesTheDirection) {
  // The title starts with an RLM in Arabic number locales. That strong character makes the
  // guessing panel pick right to left, so the padding lands on the right, where a right-to-left
  // reader begins. English numbers get no mark and pad on the left.
  const DrawnCase cases[] = {
      {"Arabic, unit last for a right-to-left reader", "ar_EG.UTF-8", "ar_EG.UTF-8",
       [] { return titleText(42.8, 2); }, "W \u0664\u0662\u066B\u0668"},
      {"Arabic, padded on the side a right-to-left reader starts", "ar_EG.UTF-8", "ar_EG.UTF-8",
       [] { return titleText(5.04, 2); }, "W \u0665\u066B\u0660\u2007"},
      {"Arabic, absent", "ar_EG.UTF-8", "ar_EG.UTF-8", [] { return titleText(kAbsent, 2); },
       "W \u2013\u2007\u2007"},
      {"Arabic numbers, English texts", "ar_EG.UTF-8", "en_US.UTF-8",
       [] { return titleText(-3.2, 2); }, "W \u0663\u066B\u0662-\u2007\u2007"},
      {"English numbers, Arabic texts", "en_US.UTF-8", "ar_EG.UTF-8",
       [] { return titleText(-3.2, 2); }, "\u2007\u2007-3.2 W"},
      {"English", "en_US.UTF-8", "en_US.UTF-8", [] { return titleText(5.04, 2); },
       "\u2007"
       "5.0 W"},
      {"Russian", "ru_RU.UTF-8", "ru_RU.UTF-8", [] { return titleText(12.34, 2); }, "12,3 W"},
  };
  for (const DrawnCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(processLocale.set(LC_NUMERIC, c.numbers)) << "run tools/install-deps.sh";
    ASSERT_TRUE(processLocale.set(LC_MESSAGES, c.texts));
    const std::string text = c.format();
    // The two defaults differ only for a line with no strong character. Both must give the same
    // result, so the title does not depend on the panel's fallback direction.
    EXPECT_EQ(drawnLeftToRight(text, UBIDI_DEFAULT_LTR), c.drawn);
    EXPECT_EQ(drawnLeftToRight(text, UBIDI_DEFAULT_RTL), c.drawn);
  }
}

// Where numbers and texts both run left to right, the texts carry no bidirectional controls.
TEST_F(ReadingFormatters, LeftToRightLocalesGetNoBidirectionalControls) {
  // Chinese and the C locale are included as further left-to-right cases with different script and
  // number conventions.
  for (const char* locale :
       {"en_US.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8", "ja_JP.UTF-8", "zh_CN.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    ASSERT_TRUE(processLocale.set(LC_ALL, locale)) << "run tools/install-deps.sh";
    for (const std::string& text :
         {wattsText(-7.26, true), wattsText(kAbsent, false), titleText(5.04, 2), percentText(85),
          voltsText(20.0), adapterRatingLabel(96)}) {
      // Every code point is checked, so even one stray isolate, embedding or mark in any
      // formatter's output fails the test and reports the whole text.
      const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
      for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        EXPECT_FALSE(u_hasBinaryProperty(unicode.char32At(i), UCHAR_BIDI_CONTROL)) << text;
      }
    }
  }
}

}  // namespace
}  // namespace corvane

/*
 * Tests the locale-aware number helpers. formatNumber writes a double with a locale's digits,
 * separators, signs and percent form, as a NumberFormat directs. leadingNumericCharacterCount
 * counts the numeric characters at the start of a UTF-8 text. isRightToLeft tells the writing
 * direction of a locale's language. Locales are POSIX-style names; the cases show that dropping
 * the code set or adding an @modifier does not change the result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/Foundation.h"

namespace corvane::foundation {
namespace {

const Locale kEnglish{"en_US.UTF-8"};
const Locale kGerman{"de_DE.UTF-8"};
const Locale kFrench{"fr_FR.UTF-8"};
const Locale kEgyptianArabic{"ar_EG.UTF-8"};
const Locale kC{"C"};

// Setting the minimum and maximum to the same count gives exactly that many fraction digits,
// padding with zeros as well as rounding: 7 with one digit gives 7.0.
NumberFormat fixedFraction(int digits, bool usesGrouping, SignDisplay sign) {
  NumberFormat format;
  format.minimumFractionDigits = digits;
  format.maximumFractionDigits = digits;
  format.usesGrouping = usesGrouping;
  format.sign = sign;
  return format;
}

// A minimum of 0 lets a trailing zero drop: 20.0 with up to one digit gives 20, while 15.5 stays
// 15.5.
NumberFormat upToFraction(int digits) {
  NumberFormat format;
  format.minimumFractionDigits = 0;
  format.maximumFractionDigits = digits;
  return format;
}

// The cases expect the value scaled by 100, with no fraction on whole results and the locale's
// grouping on: 0.85 gives 85% and 15.0 gives 1,500%.
NumberFormat percent() {
  NumberFormat format;
  format.style = NumberStyle::percent;
  return format;
}

const NumberFormat kOneDigit = fixedFraction(1, false, SignDisplay::automatic);
const NumberFormat kOneDigitSigned = fixedFraction(1, false, SignDisplay::exceptZero);
const NumberFormat kOneDigitGrouped = fixedFraction(1, true, SignDisplay::automatic);

// One row: locale, value and format, with the exact UTF-8 text expected, including any no-break
// spaces or letter marks.
struct FormatCase {
  const char* what;
  Locale locale;
  double value;
  NumberFormat format;
  std::string_view expected;
};

// Under automatic, a negative that rounds to zero keeps its minus (-0.04 gives -0.0). Under
// exceptZero, zero, negative zero and values that round to zero carry no sign, and positives gain
// a plus.
TEST(FormatNumber, WritesTheLocalesSeparatorsDigitsSignsAndPercentForm) {
  const double infinity = std::numeric_limits<double>::infinity();
  // Rounding rows expect half-to-even on the shortest decimal that reads back as the double. 0.35
  // is stored slightly below 0.35, yet it counts as a tie and goes to the even 0.4. 0.25 gives
  // 0.2, 0.75 gives 0.8, and 1234567.25 gives 1234567.2.
  const FormatCase cases[] = {
      {"English decimal point", kEnglish, 12.34, kOneDigit, "12.3"},
      {"German decimal comma", kGerman, 12.34, kOneDigit, "12,3"},
      {"French decimal comma", kFrench, 12.34, kOneDigit, "12,3"},
      {"Arabic-Indic digits and separator", kEgyptianArabic, 12.34, kOneDigit,
       "\u0661\u0662\u066B\u0663"},
      {"C locale writes POSIX English", kC, 12.34, kOneDigit, "12.3"},
      {"a name without code set", Locale{"de_DE"}, 12.34, kOneDigit, "12,3"},
      {"a modifier is not part of the language", Locale{"de_DE.UTF-8@euro"}, 12.34, kOneDigit,
       "12,3"},

      {"minimum fraction digits pad", kEnglish, 7, kOneDigit, "7.0"},
      {"a dropped trailing zero", kEnglish, 20.0, upToFraction(1), "20"},
      {"a kept tenth", kEnglish, 15.5, upToFraction(1), "15.5"},
      {"tie below an even tenth rounds down", kEnglish, 0.25, kOneDigit, "0.2"},
      {"tie below an odd tenth rounds up", kEnglish, 0.75, kOneDigit, "0.8"},
      {"tie to an even integer", kEnglish, 2.5, upToFraction(0), "2"},
      {"tie to an even integer, upwards", kEnglish, 3.5, upToFraction(0), "4"},
      {"the decimal tie a double stands for", kEnglish, 0.35, kOneDigit, "0.4"},
      {"negative tie", kEnglish, -0.25, kOneDigit, "-0.2"},

      {"no grouping at any size", kEnglish, 1234567.25, kOneDigit, "1234567.2"},
      {"no German grouping", kGerman, 1234567.25, kOneDigit, "1234567,2"},
      {"English grouping", kEnglish, 1234567.25, kOneDigitGrouped, "1,234,567.2"},
      {"German grouping", kGerman, 1234567.25, kOneDigitGrouped, "1.234.567,2"},
      {"French grouping is a narrow no-break space", kFrench, 1234567.25, kOneDigitGrouped,
       "1\u202F234\u202F567,2"},
      {"Arabic grouping", kEgyptianArabic, 1234.5, kOneDigitGrouped,
       "\u0661\u066C\u0662\u0663\u0664\u066B\u0665"},

      {"automatic: minus", kEnglish, -7.26, kOneDigit, "-7.3"},
      {"automatic: no plus", kEnglish, 3.21, kOneDigit, "3.2"},
      {"automatic: a negative that rounds to zero keeps its minus", kEnglish, -0.04, kOneDigit,
       "-0.0"},
      {"except zero: plus", kEnglish, 3.21, kOneDigitSigned, "+3.2"},
      {"except zero: minus", kEnglish, -7.26, kOneDigitSigned, "-7.3"},
      {"except zero: no sign on zero", kEnglish, 0.0, kOneDigitSigned, "0.0"},
      {"except zero: no sign on negative zero", kEnglish, -0.0, kOneDigitSigned, "0.0"},
      {"except zero: no sign on what rounds to zero", kEnglish, -0.04, kOneDigitSigned, "0.0"},
      {"Arabic plus carries a letter mark", kEgyptianArabic, 3.21, kOneDigitSigned,
       "\u061C+\u0663\u066B\u0662"},
      {"Arabic minus carries a letter mark", kEgyptianArabic, -7.26, kOneDigit,
       "\u061C-\u0667\u066B\u0663"},

      {"English percent", kEnglish, 0.85, percent(), "85%"},
      {"whole percentages show no fraction", kEnglish, 1.0, percent(), "100%"},
      {"percent keeps the locale's grouping", kEnglish, 15.0, percent(), "1,500%"},
      {"German percent after a no-break space", kGerman, 0.85, percent(), "85\u00A0%"},
      {"French percent after a no-break space", kFrench, 0.85, percent(), "85\u00A0%"},
      {"Arabic percent sign and letter mark", kEgyptianArabic, 0.85, percent(),
       "\u0668\u0665\u066A\u061C"},
      {"C locale percent", kC, 0.85, percent(), "85%"},

      {"not a number", kEnglish, std::numeric_limits<double>::quiet_NaN(), kOneDigit, "NaN"},
      {"infinity", kEnglish, infinity, kOneDigit, "\u221E"},
      {"negative infinity", kEnglish, -infinity, kOneDigit, "-\u221E"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(formatNumber(c.value, c.format, c.locale), c.expected);
  }
}

// One row: a UTF-8 text and the number of numeric characters expected at its start.
struct CountCase {
  const char* what;
  std::string_view text;
  std::int64_t expected;
};

// Counting is by grapheme cluster, not by byte or code point. A digit followed by combining marks,
// or a keycap sequence, counts once. Digits of any script, vulgar fractions and Roman numerals
// count. A sign, space or letter mark coming first gives 0, and the first non-numeric character
// ends the count.
TEST(LeadingNumericCharacterCount, CountsNumericGraphemeClustersOfEveryScript) {
  const CountCase cases[] = {
      {"empty", "", 0},
      {"two ASCII digits before the separator", "12.3 W", 2},
      {"three digits", "100.0 W", 3},
      {"only digits", "1234", 4},
      {"en dash first", "\u2013 W", 0},
      {"minus sign first", "-3.2 W", 0},
      {"figure space first",
       "\u2007"
       "5.0 W",
       0},
      {"Arabic-Indic digits", "\u0661\u0662\u066B\u0663 W", 2},
      {"Arabic letter mark before the minus", "\u061C-\u0667\u066B\u0663 W", 0},
      {"Extended Arabic-Indic digits", "\u06F1\u06F2\u066B\u06F3", 2},
      {"Devanagari digits", "\u0967\u0968\u0969.\u0966", 3},
      {"fullwidth digits", "\uFF11\uFF12\uFF0E\uFF13", 2},
      {"a digit with a combining mark is one character", "5\u0301\u0302.0", 1},
      {"a keycap sequence is one character",
       "1\uFE0F\u20E3"
       "2",
       2},
      {"vulgar fraction", "\u00BD W", 1},
      {"Roman numeral", "\u2167 W", 1},
      {"letters are not numeric", "W12", 0},
      {"invalid UTF-8 stops the count",
       "12\xFF"
       "3",
       2},
  };
  // Invalid UTF-8 ends the count at the bad byte, so 12, then 0xFF, then 3 gives 2 rather than an
  // error or 3.
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(leadingNumericCharacterCount(c.text), c.expected);
  }
}

// A locale name and whether its language writes right to left.
struct DirectionCase {
  const char* locale;
  bool isRightToLeft;
};

// Direction follows the language's script, not its region or digits. ar_MA is right to left
// although it writes Western digits, while sr_RS@latin, C and POSIX are left to right.
TEST(IsRightToLeft, FollowsTheScriptOfTheLocalesLanguage) {
  const DirectionCase cases[] = {
      {"ar_EG.UTF-8", true},  {"ar_MA.UTF-8", true},  // Western digits, but Arabic script
      {"ar", true},           {"he_IL.UTF-8", true},
      {"fa_IR.UTF-8", true},  {"ur_PK.UTF-8", true},
      {"ckb_IQ.UTF-8", true}, {"en_US.UTF-8", false},
      {"de_DE.UTF-8", false}, {"ru_RU.UTF-8", false},
      {"ja_JP.UTF-8", false}, {"zh_CN.UTF-8", false},
      {"sr_RS@latin", false}, {"C", false},
      {"POSIX", false},       {"", false},
  };
  for (const DirectionCase& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(isRightToLeft(Locale{c.locale}), c.isRightToLeft);
  }
}

}  // namespace
}  // namespace corvane::foundation

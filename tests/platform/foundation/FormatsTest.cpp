/*
 * Tests formatted, which fills a printf-style format from a list of FormatValue items or returns
 * nullopt when it refuses the format. The cases expect %s for texts, %lld for 64-bit integers, %%
 * and numbered %N$ forms to be accepted. Any other conversion, length, width or pointer write is
 * refused, as is any mismatch between conversions and values. formattedTranslation tries a
 * translation first and falls back to the English text. localizedFormat looks the English text up
 * in a locale's catalog before filling it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Foundation.h"
#include "tests/platform/foundation/ScopedProcessLocale.h"

namespace corvane::foundation {
namespace {

// One table row: a format, its values in order, and the text expected, or nullopt where the format
// must be refused.
struct FormattedCase {
  const char* what;
  std::string_view format;
  std::vector<FormatValue> values;
  // Empty: the format is refused.
  std::optional<std::string_view> expected;
};

TEST(Formatted, FillsTheConversionsOfItsValuesAndRefusesEveryOtherFormat) {
  // The most negative int64, whose magnitude does not fit in a positive int64, is the edge case
  // for writing a sign and digits.
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  const FormattedCase cases[] = {
      {"a text", "rated %s W", {"45"}, "rated 45 W"},
      {"an integer", "%lld W Power Adapter", {std::int64_t{96}}, "96 W Power Adapter"},
      {"a negative integer", "%lld", {std::int64_t{-3}}, "-3"},
      {"the lowest integer", "%lld", {lowest}, "-9223372036854775808"},
      {"texts in order", "rated %s W; draws %s W", {"45", "62"}, "rated 45 W; draws 62 W"},
      {"texts numbered in another order",
       "%2$s W drawn, %1$s W rated",
       {"45", "62"},
       "62 W drawn, 45 W rated"},
      {"a percent sign beside a value",
       "Held at %s %% by the limit",
       {"80"},
       "Held at 80 % by the limit"},
      {"a numbered integer", "%1$lld-W-Netzteil", {std::int64_t{60}}, "60-W-Netzteil"},
      {"texts and an integer in order", "%s: %lld of %s", {"a", std::int64_t{2}, "b"}, "a: 2 of b"},
      {"a value's own percent sign is not read as a conversion",
       "%s",
       {"%s %lld %n"},
       "%s %lld %n"},
      {"UTF-8 around the value",
       "\u0645\u064F\u0628\u0642\u0627\u0629 %s \u066A",
       {"80"},
       "\u0645\u064F\u0628\u0642\u0627\u0629 80 \u066A"},
      {"no conversion and no value", "Battery", {}, "Battery"},
      // Broken: each of these would make printf read or write what it was not given.
      {"another conversion", "%d W", {std::int64_t{60}}, std::nullopt},
      {"another length", "%ld W", {std::int64_t{60}}, std::nullopt},
      {"a width", "%5s W", {"60"}, std::nullopt},
      {"a pointer write", "%n%s", {"60"}, std::nullopt},
      {"a lone percent sign", "60 %", {}, std::nullopt},
      {"a percent sign before a space", "% s", {"60"}, std::nullopt},
      {"a text conversion for an integer", "%s W", {std::int64_t{60}}, std::nullopt},
      {"an integer conversion for a text", "%lld W", {"60"}, std::nullopt},
      {"more conversions than values", "%s and %s", {"60"}, std::nullopt},
      {"a value left out", "%s W", {"45", "62"}, std::nullopt},
      {"a value taken twice", "%1$s and %1$s", {"45", "62"}, std::nullopt},
      {"numbered beyond the values", "%3$s", {"45", "62"}, std::nullopt},
      {"numbered from zero", "%0$s", {"45"}, std::nullopt},
      {"numbered without its dollar", "%1s", {"45"}, std::nullopt},
      {"numbered past any count", "%12345$s", {"45"}, std::nullopt},
      {"numbered and unnumbered mixed", "%s and %2$s", {"45", "62"}, std::nullopt},
  };
  // A value whose own text holds percent signs is copied as is, never scanned again as part of the
  // format.
  for (const FormattedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> text = formatted(c.format, c.values);
    // ASSERT ends the test when refusal does not match. This keeps *text below from being read out
    // of an empty optional. The message shows the produced text, or (refused).
    ASSERT_EQ(text.has_value(), c.expected.has_value()) << text.value_or("(refused)");
    if (c.expected) {
      EXPECT_EQ(*text, *c.expected);
    }
  }
}

// One row: an English format, its translation, the values, and the single text that must come
// back.
struct TranslationCase {
  const char* what;
  std::string_view english;
  std::string_view translation;
  std::vector<FormatValue> values;
  std::string_view expected;
};

// The rows show the fallback order. The translation is filled if it is accepted with these values;
// otherwise the English text is filled. Failing both, the English text is returned unfilled, as in
// the last row, where %s with no values refuses both formats.
TEST(FormattedTranslation, FallsBackToTheEnglishTextWhereATranslationIsBroken) {
  const TranslationCase cases[] = {
      {"a sound translation",
       "%lld W Power Adapter",
       "%lld-W-Netzteil",
       {std::int64_t{60}},
       "60-W-Netzteil"},
      {"a translation in its own order",
       "rated %s W; the computer draws %s W",
       "%2$s W verbraucht, %1$s W Nennleistung",
       {"45", "62"},
       "62 W verbraucht, 45 W Nennleistung"},
      {"no translation: the English text itself comes back",
       "the battery supplies %s W",
       "the battery supplies %s W",
       {"17"},
       "the battery supplies 17 W"},
      {"a translation written with %d",
       "%lld W Power Adapter",
       "%d W Netzteil",
       {std::int64_t{60}},
       "60 W Power Adapter"},
      {"a translation that drops a value",
       "rated %s W; the computer draws %s W",
       "Nennleistung %s W",
       {"45", "62"},
       "rated 45 W; the computer draws 62 W"},
      {"a translation with a value too many",
       "the battery supplies %s W",
       "der Akku liefert %s W von %s W",
       {"17"},
       "the battery supplies 17 W"},
      {"a translation whose percent sign lost its pair",
       "Held at %s %% by the charge limit",
       "Gehalten bei %s % durch die Grenze",
       {"80"},
       "Held at 80 % by the charge limit"},
      {"an empty translation",
       "the battery supplies %s W",
       "",
       {"17"},
       "the battery supplies 17 W"},
      {"an English text that does not fit either: as it stands",
       "rated %s W",
       "Nennleistung %d W",
       {},
       "rated %s W"},
  };
  for (const TranslationCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Unlike formatted, this never returns nullopt, so the result compares directly with a string.
    EXPECT_EQ(formattedTranslation(c.english, c.translation, c.values), c.expected);
  }
}

// Here the translation comes from the real catalog for the locale passed in, not from a string the
// test supplies. The C locale yields the English text, filled. ScopedProcessLocale keeps the
// environment's language setting out of the lookup.
TEST(LocalizedFormat, FillsTheCatalogsTranslationOfTheLocalesLanguage) {
  const testing::ScopedProcessLocale processLocale;
  EXPECT_EQ(localizedFormat("%lld W Power Adapter", {std::int64_t{60}}, Locale{"de_DE.UTF-8"}),
            "60-W-Netzteil");
  EXPECT_EQ(
      localizedFormat("rated %s W; the computer draws %s W", {"45", "62"}, Locale{"de_DE.UTF-8"}),
      "Nennleistung 45 W; der Computer nimmt 62 W auf");
  EXPECT_EQ(localizedFormat("%lld W Power Adapter", {std::int64_t{60}}, Locale{"C"}),
            "60 W Power Adapter");
}

}  // namespace
}  // namespace corvane::foundation

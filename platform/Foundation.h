#pragma once

// The platform's basic services that the program relies on. Standard types only; the backend
// that implements them is chosen by the build. Every operation runs on the main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::foundation {

// ---------------------------------------------------------------------------------------------
// Text and numbers: the user's locale, translated texts, numbers in the locale's form.
// ---------------------------------------------------------------------------------------------

// Which of the user's settings a locale is read for: numbers follow the region format
// (LC_NUMERIC), texts follow the language (LC_MESSAGES).
enum class LocaleCategory : std::uint8_t { numbers, texts };

// A locale, named as the C library names it ("de_DE.UTF-8", "sr_RS@latin", "C"). A name without
// a code set ("ar_EG") names the same locale.
struct Locale {
  std::string name;
};

// The user's current locale for `category`, read at this call: the process locale that
// setlocale() last set for that category. At start, setlocale(LC_ALL, "") (which Qt's application
// object calls on Linux) resolves it from the system's LC_ALL, LC_NUMERIC or LC_MESSAGES, and
// LANG, in that order. "C" before any setlocale() call.
[[nodiscard]] Locale currentLocale(LocaleCategory category);

// The text the user sees for `english`: its translation in the program's catalog for the
// language of `locale` (or of the user's current texts locale), or `english` itself when the
// catalog has none, the language has no catalog, or the locale is "C". `english` is the message
// id; the system's LANGUAGE list, when set, comes before the locale's language, as in every
// gettext program. UTF-8 in and out. Translations of a format text carry the same conversions as
// `english`.
[[nodiscard]] std::string localizedString(std::string_view english);
[[nodiscard]] std::string localizedString(std::string_view english, const Locale& locale);

enum class NumberStyle : std::uint8_t {
  decimal,
  // Multiplies by 100 and adds the locale's percent sign in the locale's position.
  percent,
};

enum class SignDisplay : std::uint8_t {
  // The locale's minus before negative numbers, no sign before positive ones.
  automatic,
  // The locale's plus or minus before every number that does not show as zero.
  exceptZero,
};

// How a number is written. Rounding is always to the nearest, ties to even.
struct NumberFormat {
  NumberStyle style = NumberStyle::decimal;
  // Fraction digits; an empty bound is the style's default.
  std::optional<int> minimumFractionDigits;
  std::optional<int> maximumFractionDigits;
  // True: the locale's grouping separators; false: none, at any size.
  bool usesGrouping = true;
  SignDisplay sign = SignDisplay::automatic;
};

// `value` written with `locale`'s digits (its default numbering system), decimal separator,
// signs and percent form. Not a number and infinities come out as the locale's symbols. UTF-8.
[[nodiscard]] std::string formatNumber(double value, const NumberFormat& format,
                                       const Locale& locale);

// How many user-perceived characters (grapheme clusters) at the start of the UTF-8 `text` are
// numeric, up to the first that is not. A character is numeric when its first code point has a
// Unicode numeric type: decimal digits of every script, and other digits and numerals. A byte
// sequence that is not valid UTF-8 counts as a character that is not numeric.
[[nodiscard]] std::int64_t leadingNumericCharacterCount(std::string_view text);

}  // namespace corvane::foundation

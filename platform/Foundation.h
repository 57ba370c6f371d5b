#pragma once

// The platform's basic services that the program relies on. Standard types only; the backend
// that implements them is chosen by the build. Every operation runs on the main thread.

#include <compare>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// `english` unchanged. Marks a text that a backend hands to the program in English for the
// program to look up later, so that the catalog tools, which collect the arguments of
// localizedString and of this, find it where it is written.
[[nodiscard]] constexpr std::string_view localizableText(std::string_view english) {
  return english;
}

// A value for one conversion of a format text: a text fills a "%s", an integer a "%lld" (written
// in plain decimal: ASCII digits, a leading '-' for negatives, no grouping).
using FormatValue = std::variant<std::string_view, std::int64_t>;

// The C format text `format` (a message of the catalogs, or its translation) with its conversions
// filled in with `values` and each "%%" written as "%". A conversion is "%s" or "%lld", either all
// in order (the n-th takes the n-th value) or all numbered ("%2$s" takes the second value, so that
// a translation can put them in its own order), and takes a value of its kind. Empty when the
// format has any other conversion (a width, another length, a lone '%'), mixes numbered and
// unnumbered ones, or does not take each value exactly once. The format is never handed to
// printf: a translation with a broken conversion reads nothing that is not among `values`.
[[nodiscard]] std::optional<std::string> formatted(std::string_view format,
                                                   std::span<const FormatValue> values);

// `translation`, the translation of the format text `english`, filled in with `values`; where its
// conversions don't fit them (a catalog written with a broken conversion), `english` filled in
// instead, and where not even `english`'s do, `english` as it stands.
[[nodiscard]] std::string formattedTranslation(std::string_view english,
                                               std::string_view translation,
                                               std::span<const FormatValue> values);

// The translation of the format text `english` for `locale`'s language, as localizedString finds
// it, filled in with `values` as formattedTranslation fills it. The catalog tools collect
// `english`, as the arguments of localizedString, and mark it a C format text.
[[nodiscard]] std::string localizedFormat(std::string_view english,
                                          std::initializer_list<FormatValue> values,
                                          const Locale& locale);

// The words that name things of the platform itself, which the program can't know: English
// texts, each written as a localizableText by the backend that gives it, and looked up with
// localizedString where the program shows them, like every text.
struct PlatformWords {
  // The label of the computer's own power row ("Mac" on a Mac).
  std::string computer;
  // The informative text of the alert after a failed move into the Applications folder: how to
  // move the application by hand, with the platform's file manager.
  std::string moveByHand;
};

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

// A span of whole hours and minutes in `locale`'s short words and digits for them ("3 hr, 12 min"
// in English, "3 Std., 12 Min." in German); an hours part of 0 is left out, so that a span under
// an hour shows its minutes alone. `minutes` from 0 to 59, `hours` from 0. UTF-8; empty when the
// locale's data can't make it.
[[nodiscard]] std::string formatHoursAndMinutes(std::int64_t hours, std::int64_t minutes,
                                                const Locale& locale);

// Whether `locale`'s language is written from right to left (Arabic, Hebrew, Persian, Urdu...),
// judged from its script, written or likely.
[[nodiscard]] bool isRightToLeft(const Locale& locale);

// How many user-perceived characters (grapheme clusters) at the start of the UTF-8 `text` are
// numeric, up to the first that is not. A character is numeric when its first code point has a
// Unicode numeric type: decimal digits of every script, and other digits and numerals. A byte
// sequence that is not valid UTF-8 counts as a character that is not numeric.
[[nodiscard]] std::int64_t leadingNumericCharacterCount(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Errors.
// ---------------------------------------------------------------------------------------------

// Why an operation failed: where the code comes from, the code, and a sentence for the user in
// the user's language.
struct Error {
  std::string domain;
  std::int64_t code = 0;
  std::string localizedDescription;
  friend bool operator==(const Error&, const Error&) = default;
};

// ---------------------------------------------------------------------------------------------
// Time, timers and the main queue.
// ---------------------------------------------------------------------------------------------

// A span of time in seconds.
using TimeInterval = double;

// An instant, in seconds on a clock that runs from boot, counts time spent suspended and never
// goes back: a wall clock set back by hand or by time synchronisation moves no Date, so intervals
// between Dates are always the time that really passed.
class Date {
 public:
  // Earlier than every instant a clock gives; as in Foundation, about 2000 years before the
  // clock's start, so that it stays finite and intervals to it stay exact enough to compare.
  static constexpr Date distantPast() { return Date(-63113904000.0); }

  constexpr explicit Date(double secondsSinceBoot) : seconds(secondsSinceBoot) {}

  [[nodiscard]] constexpr double secondsSinceBoot() const { return seconds; }
  // This instant minus `other`, in seconds; negative when `other` is later.
  [[nodiscard]] constexpr TimeInterval timeIntervalSince(Date other) const {
    return seconds - other.seconds;
  }
  [[nodiscard]] constexpr Date addingTimeInterval(TimeInterval interval) const {
    return Date(seconds + interval);
  }

  friend constexpr auto operator<=>(Date, Date) = default;

 private:
  double seconds;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Read afresh at every call. Main thread.
  [[nodiscard]] virtual Date now() = 0;
};

// A timer made by a RunLoop. It fires only once added to the run loop.
class Timer {
 public:
  virtual ~Timer() = default;
  // How late the timer may fire, at most, so that the system can group wake-ups; 0 initially.
  [[nodiscard]] virtual TimeInterval tolerance() const = 0;
  virtual void setTolerance(TimeInterval tolerance) = 0;
  // When it is due next.
  [[nodiscard]] virtual Date fireDate() const = 0;
  // False once a one-shot timer has fired or any timer has been invalidated.
  [[nodiscard]] virtual bool isValid() const = 0;
  // Stops it for good; its block is released.
  virtual void invalidate() = 0;
};

// What a timer calls when it fires.
class TimerTarget {
 public:
  virtual ~TimerTarget() = default;
  virtual void timerFired(Timer& timer) = 0;
};

// Which run-loop modes a timer fires in. common: also while a menu is open and tracking.
enum class RunLoopMode : std::uint8_t { defaultMode, common };

// The main thread's run loop and dispatch queue. Everything it calls runs on the main thread,
// one callback at a time, never inside the call that scheduled it.
class RunLoop {
 public:
  virtual ~RunLoop() = default;

  // A timer that, once added, fires `interval` seconds after its creation (at once for a
  // negative or zero interval), then again every `interval` seconds when `repeats`. The run loop
  // keeps an added timer until it is invalidated or, for a one-shot timer, until it has fired;
  // whoever else holds it need not keep it.
  [[nodiscard]] virtual std::shared_ptr<Timer> makeTimer(TimeInterval interval, bool repeats,
                                                         std::function<void()> block) = 0;
  // The same, calling `target`'s timerFired. The timer holds its target weakly: when the target
  // no longer exists at the time it fires, nothing is called. Making such a timer costs the caller
  // no heap allocation, so that a chain of one-shot timers can run allocation-free.
  [[nodiscard]] virtual std::shared_ptr<Timer> makeTimer(TimeInterval interval, bool repeats,
                                                         std::weak_ptr<TimerTarget> target) = 0;
  virtual void addTimer(std::shared_ptr<Timer> timer, RunLoopMode mode) = 0;

  // Runs `block` on the main thread after the callback in progress has returned, in the order
  // submitted.
  virtual void dispatchAsync(std::function<void()> block) = 0;
};

// ---------------------------------------------------------------------------------------------
// The application's bundle, files and stored settings.
// ---------------------------------------------------------------------------------------------

// Paths are UTF-8 path texts, absolute, without a trailing slash (but "/" itself).

// The running application's folder and what it says of itself.
class Bundle {
 public:
  virtual ~Bundle() = default;
  // Where the running application's folder is, as it was started: links not resolved.
  [[nodiscard]] virtual std::string bundlePath() = 0;
  // Reverse-domain identifier; empty when the bundle declares none.
  [[nodiscard]] virtual std::optional<std::string> bundleIdentifier() = 0;
};

class FileManager {
 public:
  virtual ~FileManager() = default;

  // The user's home folder.
  [[nodiscard]] virtual std::string homeDirectory() = 0;
  // The folder where the system keeps applications for every user ("/Applications" on a Mac).
  [[nodiscard]] virtual std::string systemApplicationsFolder() = 0;
  // `path` with every symbolic link in it resolved, as far as its components exist, and "." and
  // ".." removed; never fails.
  [[nodiscard]] virtual std::string resolvingSymlinks(const std::string& path) = 0;
  // Whether anything is at `path`, following a final symbolic link.
  [[nodiscard]] virtual bool fileExists(const std::string& path) = 0;
  // Moves the item at `path` to the user's trash; empty on success.
  [[nodiscard]] virtual std::optional<Error> trashItem(const std::string& path) = 0;
  // Copies the item at `from`, folders recursively and links as links, to `to`, which must not
  // exist yet; empty on success.
  [[nodiscard]] virtual std::optional<Error> copyItem(const std::string& from,
                                                      const std::string& to) = 0;
  // Every file and folder below `path`, at every depth, as paths relative to it, folders before
  // their contents; empty when `path` can't be listed.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> enumerator(
      const std::string& path) = 0;
  // Removes the extended attribute `name` from the item at `path` itself, never from a link's
  // target; 0 on success, else the system's error number.
  virtual int removeExtendedAttribute(const std::string& path, std::string_view name) = 0;
};

// Why a setting was not stored.
enum class UserDefaultsFailure : std::uint8_t {
  // The store is a symbolic link that does not lead to a file of the user's own in the user's
  // home folder (it leads out of home, nowhere, or to someone else's file). It is never written
  // through, and writing again won't help until the user changes the link.
  refusedLink,
  // Any other reason: the store can't be read or written, would grow larger than is read back,
  // or the key can't be held.
  notWritten,
};

// Settings that persist across launches.
class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  // False for a missing key.
  [[nodiscard]] virtual bool boolForKey(std::string_view key) = 0;
  // Empty once `value` is stored, and boolForKey answers it from then on; else why it was not,
  // and boolForKey keeps answering what the store really holds.
  [[nodiscard]] virtual std::optional<UserDefaultsFailure> setBool(bool value,
                                                                   std::string_view key) = 0;
};

}  // namespace corvane::foundation

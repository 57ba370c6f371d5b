// Numbers in the locale's form, and the numeric characters at the start of a text, with ICU.

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <string>

#include "platform/Foundation.h"

namespace corvane::foundation {

namespace {

// ICU's identifier for a C library locale name: without the code set, the modifier as a variant,
// and the C locale as ICU's POSIX English (as ICU itself maps it for its default locale).
icu::Locale icuLocale(const Locale& locale) {
  const std::string& name = locale.name;
  const std::string language = name.substr(0, name.find_first_of(".@"));
  if (language.empty() || language == "C" || language == "POSIX") {
    return icu::Locale("en_US_POSIX");
  }
  return icu::Locale::createCanonical(name.c_str());
}

icu::number::LocalizedNumberFormatter formatter(const NumberFormat& format, const Locale& locale) {
  auto settings =
      icu::number::NumberFormatter::with()
          .roundingMode(UNUM_ROUND_HALFEVEN)
          .grouping(format.usesGrouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
          .sign(format.sign == SignDisplay::exceptZero ? UNUM_SIGN_EXCEPT_ZERO : UNUM_SIGN_AUTO);
  if (format.style == NumberStyle::percent) {
    settings = settings.unit(icu::NoUnit::percent()).scale(icu::number::Scale::powerOfTen(2));
  }
  const auto& minimum = format.minimumFractionDigits;
  const auto& maximum = format.maximumFractionDigits;
  if (minimum && maximum) {
    settings = settings.precision(icu::number::Precision::minMaxFraction(*minimum, *maximum));
  } else if (minimum) {
    settings = settings.precision(icu::number::Precision::minFraction(*minimum));
  } else if (maximum) {
    settings = settings.precision(icu::number::Precision::maxFraction(*maximum));
  }
  return settings.locale(icuLocale(locale));
}

}  // namespace

std::string formatNumber(double value, const NumberFormat& format, const Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text =
      formatter(format, locale).formatDouble(value, status).toString(status);
  std::string result;
  if (U_SUCCESS(status)) {
    text.toUTF8String(result);
  }
  return result;
}

std::string formatHoursAndMinutes(std::int64_t hours, std::int64_t minutes, const Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::MeasureFormat format(icuLocale(locale), UMEASFMT_WIDTH_SHORT, status);
  // Measures own their units; the array keeps them until formatting is done.
  std::array<icu::Measure, 2> measures = {
      icu::Measure(icu::Formattable(static_cast<int64_t>(hours)),
                   icu::MeasureUnit::createHour(status), status),
      icu::Measure(icu::Formattable(static_cast<int64_t>(minutes)),
                   icu::MeasureUnit::createMinute(status), status),
  };
  if (U_FAILURE(status)) {
    return {};
  }
  const bool isMinutesOnly = hours == 0;
  icu::UnicodeString text;
  icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
  format.formatMeasures(isMinutesOnly ? &measures[1] : measures.data(), isMinutesOnly ? 1 : 2, text,
                        position, status);
  std::string result;
  if (U_SUCCESS(status)) {
    text.toUTF8String(result);
  }
  return result;
}

bool isRightToLeft(const Locale& locale) {
  return icuLocale(locale).isRightToLeft();
}

std::int64_t leadingNumericCharacterCount(std::string_view text) {
  // Invalid UTF-8 becomes U+FFFD, which has no numeric type and so ends the count.
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  // Grapheme clusters do not depend on the locale.
  const std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !characters) {
    return 0;
  }
  characters->setText(unicode);
  std::int64_t count = 0;
  for (int32_t start = characters->first(), end = characters->next();
       end != icu::BreakIterator::DONE; start = end, end = characters->next()) {
    if (u_getIntPropertyValue(unicode.char32At(start), UCHAR_NUMERIC_TYPE) == U_NT_NONE) {
      break;
    }
    ++count;
  }
  return count;
}

}  // namespace corvane::foundation

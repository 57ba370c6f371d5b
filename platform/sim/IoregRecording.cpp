/*
 * Holds the number reading that both recording forms share, and picks the reader for a whole
 * recording: any `<plist` anywhere in the text sends it to the XML reader, otherwise it goes to
 * the text form's reader.
 */
#include "platform/sim/IoregRecording.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/sim/IoregForms.h"

namespace corvane::sim {

namespace ioreg {

std::optional<unsigned> hexDigit(char character) {
  if (isDigit(character)) {
    return static_cast<unsigned>(character - '0');
  }
  if (character >= 'a' && character <= 'f') {
    return static_cast<unsigned>(character - 'a' + 10);
  }
  if (character >= 'A' && character <= 'F') {
    return static_cast<unsigned>(character - 'A' + 10);
  }
  return std::nullopt;
}

std::optional<std::int64_t> integerFromText(std::string_view text) {
  bool isNegative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    isNegative = text.front() == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  // A hex prefix needs at least one digit after it, so a bare 0x stays in base ten and fails on
  // the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  for (char character : text) {
    const auto digit = hexDigit(character);
    if (!digit || *digit >= base) {
      return std::nullopt;
    }
    // Refuses, before multiplying, the digit that would carry past 2^64 − 1, so the check itself
    // never overflows.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - *digit) / base) {
      return std::nullopt;
    }
    magnitude = magnitude * base + *digit;
  }
  if (isNegative) {
    constexpr auto kLowestMagnitude = std::uint64_t{1} << 63;
    // The lowest allowed is −2^63. ~m+1 negates in 64 bits, so -0x10 gives −16 and
    // -9223372036854775808 gives the lowest int64.
    if (magnitude > kLowestMagnitude) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(~magnitude + 1);
  }
  // Two's complement: the same 64 bits read as signed.
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace ioreg

iokit::PropertyDictionary parseIoregRecording(std::string_view text) {
  if (text.find("<plist") != std::string_view::npos) {
    return ioreg::parsePlistRecording(text);
  }
  return ioreg::parseTextRecording(text);
}

}  // namespace corvane::sim

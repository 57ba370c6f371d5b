/*
 * Splits an ini-style text into lines lazily and classifies each one. The iterator keeps the
 * unread rest of the text, and each increment cuts off one line, its "\n" included. lineOf then
 * finds the line ending, the text with blanks removed as the IniBlanks mode says, the kind, and
 * the key and value of an entry.
 */
#include "platform/xdg/IniLines.h"

namespace corvane::xdg {

namespace {

// Spaces and tabs, and carriage returns at the end, as a line written on another system may
// carry.
std::string_view trimmedBlanks(std::string_view text) {
  // A carriage return is trimmed only at the end, where a CRLF line leaves it.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string_view withoutTrailingSpaces(std::string_view text) {
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  return text;
}

std::string_view withoutLeadingSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  return text;
}

// One "\n" and then one "\r" come off the end, so "a = b\r\n" has the content "a = b" and the
// ending "\r\n".
IniLine lineOf(std::string_view raw, IniBlanks blanks) {
  IniLine line;
  line.raw = raw;
  std::string_view content = raw;
  if (!content.empty() && content.back() == '\n') {
    content.remove_suffix(1);
  }
  if (!content.empty() && content.back() == '\r') {
    content.remove_suffix(1);
  }
  line.ending = raw.substr(content.size());
  line.text = blanks == IniBlanks::everywhere ? trimmedBlanks(content) : content;
  const std::string_view text = line.text;
  // The first "=" splits an entry, so "a=b=c" has the key "a" and the value "b=c".
  const auto equals = text.find('=');
  if (text.empty()) {
    line.kind = IniLineKind::blank;
  } else if (text.front() == '#') {
    line.kind = IniLineKind::comment;
  } else if (text.front() == '[') {
    line.kind = IniLineKind::group;
  } else if (equals != std::string_view::npos) {
    line.kind = IniLineKind::entry;
    const std::string_view key = text.substr(0, equals);
    const std::string_view value = text.substr(equals + 1);
    // With aroundEquals, "Name = x" gives "Name" and "x", while any spaces before the key and
    // after the value stay.
    line.key = blanks == IniBlanks::everywhere ? trimmedBlanks(key) : withoutTrailingSpaces(key);
    line.value =
        blanks == IniBlanks::everywhere ? trimmedBlanks(value) : withoutLeadingSpaces(value);
  } else {
    line.kind = IniLineKind::other;
  }
  return line;
}

}  // namespace

IniLineRange::Iterator::Iterator(std::string_view text, IniBlanks lineBlanks)
    : rest(text), blanks(lineBlanks), isDone(false) {
  // Reads the first line at once; an empty text is done at once, so its range has no lines.
  ++*this;
}

IniLineRange::Iterator& IniLineRange::Iterator::operator++() {
  if (rest.empty()) {
    isDone = true;
    return *this;
  }
  const auto end = rest.find('\n');
  // Without a further "\n", the whole rest is the last line.
  const std::string_view raw = rest.substr(0, end == std::string_view::npos ? end : end + 1);
  rest.remove_prefix(raw.size());
  line = lineOf(raw, blanks);
  return *this;
}

IniLineRange iniLines(std::string_view text, IniBlanks blanks) {
  return {text, blanks};
}

}  // namespace corvane::xdg

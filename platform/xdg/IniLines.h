#pragma once

// The lines of an ini-style key file (the settings store, an autostart entry, the bundle's
// description), each told apart as a group header, a key and its value, or neither. Which groups
// and keys count is for each reader to say; a writer that changes one line keeps every other as
// it was written.

#include <cstdint>
#include <iterator>
#include <string_view>

namespace corvane::xdg {

// The blanks a reader passes over.
enum class IniBlanks : std::uint8_t {
  // Spaces just before and after the "=", as desktop entries have it; every other blank counts.
  aroundEquals,
  // Spaces and tabs around the line, its key and its value.
  everywhere,
};

enum class IniLineKind : std::uint8_t {
  // Empty, once its line break and the blanks the reader passes over are gone.
  blank,
  // Starts with "#".
  comment,
  // Starts with "["; whether it ends with "]" is for the reader to check.
  group,
  // Holds "=": a key (before the first one, possibly empty) and a value.
  entry,
  // Anything else.
  other,
};

struct IniLine {
  // The line as written, its line break included.
  std::string_view raw;
  // The line without its line break, and without the blanks around it for IniBlanks::everywhere;
  // what it was told apart by.
  std::string_view text;
  // The line's ending as written: "\n", "\r\n", or, at the end of the text, "\r" or nothing.
  std::string_view ending;
  IniLineKind kind = IniLineKind::blank;
  // Of an entry, without the blanks the reader passes over; empty for other lines.
  std::string_view key;
  std::string_view value;
};

// The lines of a text, told apart one at a time as they are walked: a store of a million short
// lines costs no more memory than one.
class IniLineRange {
 public:
  class Iterator {
   public:
    Iterator() = default;
    Iterator(std::string_view text, IniBlanks blanks);
    const IniLine& operator*() const { return line; }
    const IniLine* operator->() const { return &line; }
    Iterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t /*end*/) const { return isDone; }

   private:
    std::string_view rest;
    IniBlanks blanks = IniBlanks::everywhere;
    IniLine line;
    bool isDone = true;
  };

  IniLineRange(std::string_view lines, IniBlanks lineBlanks) : text(lines), blanks(lineBlanks) {}
  [[nodiscard]] Iterator begin() const { return {text, blanks}; }
  [[nodiscard]] std::default_sentinel_t end() const { return {}; }

 private:
  std::string_view text;
  IniBlanks blanks;
};

// The lines of `text` in order; a last line without a line break is a line too. They view into
// `text`.
[[nodiscard]] IniLineRange iniLines(std::string_view text, IniBlanks blanks);

}  // namespace corvane::xdg

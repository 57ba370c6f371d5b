/*
 * Checks how iniLines splits text into classified lines under the two blank modes,
 * IniBlanks::everywhere and IniBlanks::aroundEquals. Each case lists the expected kind, trimmed
 * text, line ending, key and value of every line. expectLines collects what the iterator yields,
 * compares it field by field, and then joins the raw pieces to prove the split loses no byte. The
 * two tests differ only in the mode they pass, so the same kind of input can be read in both
 * tables to see what each mode trims.
 */
#include "platform/xdg/IniLines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane::xdg {
namespace {

// One line as iniLines should report it; key and value default to empty views, so blank, comment,
// group and other lines list only kind, text and ending.
struct Expected {
  IniLineKind kind;
  std::string_view text;
  std::string_view ending;
  std::string_view key = {};
  std::string_view value = {};
};

// The lines are copied out first so their count can be asserted before expected is indexed;
// ASSERT_EQ ends the check on a count mismatch instead of reading past the end of expected.
void expectLines(std::string_view text, IniBlanks blanks, const std::vector<Expected>& expected) {
  std::vector<IniLine> lines;
  for (const IniLine& line : iniLines(text, blanks)) {
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), expected.size());
  std::string written;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    // Lines are numbered from one so a failure points at the line as a person counts it.
    SCOPED_TRACE("line " + std::to_string(index + 1));
    const IniLine& line = lines[index];
    EXPECT_EQ(line.kind, expected[index].kind);
    EXPECT_EQ(line.text, expected[index].text);
    EXPECT_EQ(line.ending, expected[index].ending);
    EXPECT_EQ(line.key, expected[index].key);
    EXPECT_EQ(line.value, expected[index].value);
    // raw is joined rather than text plus ending, because raw also holds the blanks that text
    // drops, such as the leading " \t" of the blanks case.
    written += line.raw;
  }
  // Nothing is lost between the lines: a writer that keeps every line writes the text back.
  EXPECT_EQ(written, text);
}

using enum IniLineKind;

// With IniBlanks::everywhere, blanks before the line, around key and value and before the break
// are trimmed, and a line of blanks is blank. The trimmed text's first character decides first:
// '#' makes a comment and '[' a group, even with an '=' inside; only then does an '=' make an
// entry, split at the first '='.
TEST(IniLines, TellsLinesApartWithBlanksPassedOverEverywhere) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<Expected> lines;
  };
  // In "a=b\r \r\n" both the first carriage return and the space are trimmed as blanks, leaving
  // text "a=b" and ending "\r\n".
  const Case cases[] = {
      {"no text", "", {}},
      {"a last line without a break", "a=b", {{entry, "a=b", "", "a", "b"}}},
      {"a line break from another system", "a=b\r\n", {{entry, "a=b", "\r\n", "a", "b"}}},
      {"a carriage return that ends the text", "a=b\r", {{entry, "a=b", "\r", "a", "b"}}},
      {"blank lines", "\n \t\r\n", {{blank, "", "\n"}, {blank, "", "\r\n"}}},
      {"blanks around the line, its key and its value",
       " \tkey \t= value \t\r\n",
       {{entry, "key \t= value", "\r\n", "key", "value"}}},
      {"carriage returns and blanks mixed at the end",
       "a=b\r \r\n",
       {{entry, "a=b", "\r\n", "a", "b"}}},
      {"a value holding an equals sign", "a=b=c\n", {{entry, "a=b=c", "\n", "a", "b=c"}}},
      {"an empty key and an empty value",
       "=v\nk=\n",
       {{entry, "=v", "\n", "", "v"}, {entry, "k=", "\n", "k", ""}}},
      {"a comment, even with an equals sign", "  # a=b\n", {{comment, "# a=b", "\n"}}},
      {"a group, closed or not, even with an equals sign",
       "[Group]\n[Open\n[a=b]\n",
       {{group, "[Group]", "\n"}, {group, "[Open", "\n"}, {group, "[a=b]", "\n"}}},
      {"words without an equals sign", "just words\n", {{other, "just words", "\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectLines(c.text, IniBlanks::everywhere, c.lines);
  }
}

// With IniBlanks::aroundEquals only spaces right beside '=' are passed over: "Exec\t=\ta" keeps
// key "Exec\t" and value "\ta", and a trailing space stays in the value. A leading blank hides '#'
// and '[', so those lines are other, and a line of blanks is other, not blank.
TEST(IniLines, PassesOverOnlySpacesAroundTheEqualsSignInDesktopEntries) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<Expected> lines;
  };
  // Only one carriage return joins the line feed in the ending: in "a=b\r\r\n" the first one stays
  // in text and value.
  const Case cases[] = {
      {"spaces around the equals sign",
       "Exec = a b \n",
       {{entry, "Exec = a b ", "\n", "Exec", "a b "}}},
      {"tabs around the equals sign count",
       "Exec\t=\ta\n",
       {{entry, "Exec\t=\ta", "\n", "Exec\t", "\ta"}}},
      {"blanks before the line count",
       " Exec=a\n\t# c\n  [Desktop Entry]\n",
       {{entry, " Exec=a", "\n", " Exec", "a"},
        {other, "\t# c", "\n"},
        {other, "  [Desktop Entry]", "\n"}}},
      {"a line of blanks is not blank", "  \n\n", {{other, "  ", "\n"}, {blank, "", "\n"}}},
      {"one carriage return goes with the line break",
       "a=b\r\r\n",
       {{entry, "a=b\r", "\r\n", "a", "b\r"}}},
      {"a comment and a group",
       "#x\r\n[Desktop Entry]\r\n",
       {{comment, "#x", "\r\n"}, {group, "[Desktop Entry]", "\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectLines(c.text, IniBlanks::aroundEquals, c.lines);
  }
}

}  // namespace
}  // namespace corvane::xdg

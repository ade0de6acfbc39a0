// The close report's page takes texts from the file and the database: none
// of them may become markup, end a CSS string or its <style> element, or
// reach the reader as a raw control character.
#include <gtest/gtest.h>

#include <string>

#include "hostapp/report/html.h"

namespace plema_test {
namespace {

using hostapp::report::css_string;
using hostapp::report::html;
using hostapp::report::html_cp1252;

struct Shown {
  const char* what;
  std::string text, expected;
};

TEST(Html, ATextIsShownAsTextAndNeverAsMarkup) {
  const Shown cases[] = {
      {"the five characters of markup", "a&b<c>\"d'e", "a&amp;b&lt;c&gt;&quot;d&#39;e"},
      {"an element that would end the page's own", "</table><script>", "&lt;/table&gt;&lt;script&gt;"},
      {"an entity already written", "&amp;", "&amp;amp;"},
      {"UTF-8 text, kept", "N\xC3\xB3mina Pe\xC3\xB1" "a", "N\xC3\xB3mina Pe\xC3\xB1" "a"},
      {"a control character, escaped", "a\x1B[2Jb", "a\\x1B[2Jb"},
      {"a byte that is no UTF-8, escaped", "x\xFFy", "x\\xFFy"},
  };
  for (const Shown& c : cases) EXPECT_EQ(html(c.text), c.expected) << c.what;
}

// The file's own bytes are Windows-1252: 0xF1 is "ñ", and markup in them is
// escaped as in any text.
TEST(Html, AFileTextIsReadAsWindows1252) {
  EXPECT_EQ(html_cp1252("Pe\xF1" "a <b>"), "Pe\xC3\xB1" "a &lt;b&gt;");
}

TEST(Html, ACssStringEscapesAllButPlainCharacters) {
  const Shown cases[] = {
      {"plain characters, kept", "Voucher 206, 2026-03/x_y.z:1", "\"Voucher 206, 2026-03/x_y.z:1\""},
      {"a quote and the end of the element", "a\"</style>", "\"a\\22 \\3c /style\\3e \""},
      // A line end is shown as html() shows it (\x0A), then its backslash escaped.
      {"a backslash and a line end", "\\\n", "\"\\5c \\5c x0A\""},
      {"a character beyond ASCII, by its code point", "\xC3\xB1", "\"\\f1 \""},
  };
  for (const Shown& c : cases) EXPECT_EQ(css_string(c.text), c.expected) << c.what;
}

}  // namespace
}  // namespace plema_test

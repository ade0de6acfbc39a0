// The data library's conversion into a row buffer stays inside the buffer
// when the buffer fills up right before a character it cannot convert.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostapp/lib/encoding.h"

namespace {

struct Case {
  const char* utf8;
  std::size_t size;
  std::string expected;
};

TEST(TextConversion, BufferFilledBeforeABadSequenceIsNotOverrun) {
  const Case cases[] = {
      {"\xff\x08\xd5", 3, "?\x08"},                 // bad byte, then an incomplete end
      {"\xc3\xb1\xc3", 2, "\xf1"},                  // n-tilde, then an incomplete end
      {"\xe2\x82\xac\xf0\x9f\x98\x80", 2, "\x80"},  // euro, then no Windows-1252 form
      {"\xe2\x82\xac\xf0\x9f\x98\x80", 3, "\x80?"},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(c.size + 8, '#');
    hostapp::to_cp1252(c.utf8, buffer.data(), c.size);
    EXPECT_EQ(std::string(buffer.data()), c.expected) << c.utf8;
    EXPECT_EQ(std::string(buffer.begin() + static_cast<std::ptrdiff_t>(c.size), buffer.end()), std::string(8, '#'))
        << "wrote past a buffer of " << c.size;
  }
}

}  // namespace

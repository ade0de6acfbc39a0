// SQL literals: whatever the text, SQLite evaluating `SELECT <literal>` gives
// back the text with its trailing blanks removed, as one value, so nothing
// typed can leave the literal. The statement goes through the data library's
// own path: Windows-1252 text converted to UTF-8, run as one statement.
//
// The module's texts are fixed-width fields, which hold no NUL; a fuzzed text
// ends at its first NUL as such a field would.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/binlo.h"
#include "hostapp/db/connection.h"
#include "hostapp/lib/encoding.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto db = hostapp::connect(":memory:", true);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));

  const std::string statement = hostapp::to_utf8("SELECT " + binlo::FNSQLFMT(text));
  std::string got;
  try {
    auto rows = db->query(statement);
    if (rows->next() != hostapp::Rows::Step::Row || rows->columns() != 1) {
      std::fprintf(stderr, "the literal did not give one value: %s\n", statement.c_str());
      std::abort();
    }
    got = rows->text(0);
    if (rows->next() != hostapp::Rows::Step::End) std::abort();
  } catch (const hostapp::DatabaseError& e) {
    std::fprintf(stderr, "SQLite refused the literal (%s): %s\n", e.what(), statement.c_str());
    std::abort();
  }
  if (got != hostapp::to_utf8(platform::clip(text))) {
    std::fprintf(stderr, "the literal changed the text: %s\n", statement.c_str());
    std::abort();
  }
  return 0;
}

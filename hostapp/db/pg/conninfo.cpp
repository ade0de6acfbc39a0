// libpq's reading of a connection URI or string, inside the driver plug-in.
#include <libpq-fe.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostapp/db/pg/plugin.h"
#include "hostapp/db/pg/uri.h"

namespace hostapp::pg {
namespace {

struct OptionsFree {
  void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsFree>;

}  // namespace

// Pairs are appended to `values`, which is not cleared first; on failure it stays untouched and
// only `error` is set.
bool parse_conninfo(const std::string& text, std::vector<std::pair<std::string, std::string>>& values,
                    std::string& error) {
  char* why = nullptr;
  Options options(PQconninfoParse(text.c_str(), &why));
  if (!options) {
    // libpq leaves `why` null when it ran out of memory. The text is copied before the buffer goes
    // back to libpq.
    error = why ? why : "out of memory";
    PQfreemem(why);
    return false;
  }
  // An entry with a null keyword ends the array; options the text leaves out have a null `val`, so
  // "host=db port=5433" gives two pairs.
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
    if (o->val) values.emplace_back(o->keyword, o->val);
  return true;
}

}  // namespace hostapp::pg

int plema_pg_parse_conninfo(const char* text, hostapp::PostgresKeyword keyword, hostapp::PostgresTell tell,
                            void* to) noexcept {
  try {
    std::vector<std::pair<std::string, std::string>> values;
    std::string error;
    if (!hostapp::pg::parse_conninfo(text, values, error)) {
      tell(to, hostapp::kPostgresFailed, error.c_str());
      return 0;
    }
    // Parsing is over before the first callback, so a refused text gives no keywords. The pointers
    // last only until this function returns.
    for (const auto& [name, value] : values) keyword(to, name.c_str(), value.c_str());
    return 1;
  } catch (const std::exception& e) {
    tell(to, hostapp::kPostgresFailed, e.what());
    return 0;
  }
}

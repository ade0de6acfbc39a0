// libpq's reading of a connection URI or string, inside the driver plug-in.
#include <libpq-fe.h>

#include <memory>

#include "hostapp/db/pg/plugin.h"
#include "hostapp/db/pg/uri.h"

namespace hostapp::pg {
namespace {

struct OptionsFree {
  void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsFree>;

}  // namespace

bool parse_conninfo(const std::string& text, std::vector<std::pair<std::string, std::string>>& values,
                    std::string& error) {
  char* why = nullptr;
  Options options(PQconninfoParse(text.c_str(), &why));
  if (!options) {
    error = why ? why : "out of memory";
    PQfreemem(why);
    return false;
  }
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
    if (o->val) values.emplace_back(o->keyword, o->val);
  return true;
}

}  // namespace hostapp::pg

bool plema_pg_parse_conninfo(const std::string& text,
                             std::vector<std::pair<std::string, std::string>>& values,
                             std::string& error) {
  return hostapp::pg::parse_conninfo(text, values, error);
}

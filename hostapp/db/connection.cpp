// Choosing the driver for a database name, and showing the name safely.
#include "hostapp/db/connection.h"

#include "hostapp/db/drivers.h"
#include "hostapp/db/pg/uri.h"

namespace hostapp {

// The scheme in any case, blanks around the URI disregarded.
bool is_server_uri(std::string_view db) { return pg::normalized_uri(db).has_value(); }

std::unique_ptr<Connection> connect(const std::string& db, bool create) {
  if (auto uri = pg::normalized_uri(db)) return connect_postgresql(*uri);
  return connect_sqlite(db, create);
}

// A text that only looks like a URI or a connection string (a mistyped
// scheme, say) is shown without what may be its password too.
std::string display_name(const std::string& db) { return pg::without_secrets(db); }

}  // namespace hostapp

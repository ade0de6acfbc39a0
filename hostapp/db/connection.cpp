// Choosing the driver for a database name, and showing the name safely.
#include "hostapp/db/connection.h"

#include "hostapp/db/drivers.h"
#include "hostapp/db/pg/uri.h"

namespace hostapp {

bool is_server_uri(std::string_view db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

std::unique_ptr<Connection> connect(const std::string& db, bool create) {
  if (is_server_uri(db)) return connect_postgresql(db);
  return connect_sqlite(db, create);
}

// A password can stand in two places: between the first ":" and the "@" of
// the user part, and as a password=... parameter.
std::string display_name(const std::string& db) {
  return is_server_uri(db) ? pg::uri_without_password(db) : db;
}

}  // namespace hostapp

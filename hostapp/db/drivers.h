#pragma once
// The database drivers behind hostapp::connect(). Each throws DatabaseError
// with a message that names the database (a URI's password left out).
#include <memory>
#include <string>

#include "hostapp/db/connection.h"

namespace hostapp {

// An SQLite file; it must exist unless `create` is true.
std::unique_ptr<Connection> connect_sqlite(const std::string& path, bool create);

// A PostgreSQL database named by a postgresql:// or postgres:// URI.
std::unique_ptr<Connection> connect_postgresql(const std::string& uri);

// The version of the PostgreSQL client library the driver runs with, major *
// 10000 + minor. Loads the driver as connect_postgresql() does; throws
// DatabaseError when it cannot be loaded.
int postgresql_library_version();

}  // namespace hostapp

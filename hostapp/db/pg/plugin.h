#pragma once
// The one entry point of the PostgreSQL driver plug-in: the connection to the
// server a postgresql:// URI names, owned by the caller. It throws
// DatabaseError as connect_postgresql() does.
#include <string>

#include "hostapp/db/connection.h"

namespace hostapp {

constexpr const char* kPostgresPlugin = "libplema_pg.so";
constexpr const char* kPostgresEntry = "plema_pg_connect";
using PostgresConnect = Connection* (*)(const std::string& uri);

}  // namespace hostapp

extern "C" hostapp::Connection* plema_pg_connect(const std::string& uri);

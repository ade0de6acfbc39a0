#pragma once
// The entry points of the PostgreSQL driver plug-in: the connection to the
// server a postgresql:// URI names, owned by the caller (it throws
// DatabaseError as connect_postgresql() does), and the version of the client
// library it runs with.
#include <string>

#include "hostapp/db/connection.h"

namespace hostapp {

constexpr const char* kPostgresPlugin = "libplema_pg.so";
constexpr const char* kPostgresEntry = "plema_pg_connect";
constexpr const char* kPostgresVersionEntry = "plema_pg_library_version";
using PostgresConnect = Connection* (*)(const std::string& uri);
using PostgresVersion = int (*)();

}  // namespace hostapp

extern "C" hostapp::Connection* plema_pg_connect(const std::string& uri);
extern "C" int plema_pg_library_version();   // major * 10000 + minor

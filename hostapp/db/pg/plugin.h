#pragma once
// The entry points of the PostgreSQL driver plug-in: the connection to the
// server a postgresql:// URI names, owned by the caller (it throws
// DatabaseError as connect_postgresql() does), and the version of the client
// library it runs with, and libpq's own reading of a connection URI or
// string (what the host's password rules are built on).
#include <string>
#include <utility>
#include <vector>

#include "hostapp/db/connection.h"

namespace hostapp {

constexpr const char* kPostgresPlugin = "libplema_pg.so";
constexpr const char* kPostgresEntry = "plema_pg_connect";
constexpr const char* kPostgresVersionEntry = "plema_pg_library_version";
using PostgresConnect = Connection* (*)(const std::string& uri);
using PostgresVersion = int (*)();
constexpr const char* kPostgresParseEntry = "plema_pg_parse_conninfo";
// True with the keywords and values the text sets; false with libpq's error.
using PostgresParse = bool (*)(const std::string& text,
                               std::vector<std::pair<std::string, std::string>>& values,
                               std::string& error);

}  // namespace hostapp

extern "C" hostapp::Connection* plema_pg_connect(const std::string& uri);
extern "C" int plema_pg_library_version();   // major * 10000 + minor
extern "C" bool plema_pg_parse_conninfo(const std::string& text,
                                        std::vector<std::pair<std::string, std::string>>& values,
                                        std::string& error);

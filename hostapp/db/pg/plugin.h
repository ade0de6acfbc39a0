#pragma once
// The entry points of the PostgreSQL driver plug-in, which the host library
// looks up by name: the connection to the server a postgresql:// URI names,
// the version of the client library it runs with, and libpq's own reading
// of a connection URI or string (what the host's password rules are built
// on). They take and give plain C types and throw nothing: what failed is
// told through a callback. The connection they give is the caller's, to
// delete as a hostapp::Connection; its members throw DatabaseError as
// connect_postgresql() does.
#include "hostapp/db/connection.h"

namespace hostapp {

constexpr const char* kPostgresPlugin = "libplema_pg.so";
constexpr const char* kPostgresEntry = "plema_pg_connect";
constexpr const char* kPostgresVersionEntry = "plema_pg_library_version";
constexpr const char* kPostgresParseEntry = "plema_pg_parse_conninfo";

// What an entry point tells of a failure: its kind and the message (never
// a password).
enum PostgresFailure : int { kPostgresFailed = 1, kPostgresMissing = 2 };   // DatabaseError, DatabaseMissing
using PostgresTell = void (*)(void* to, int failure, const char* message);
// One keyword and its value, as libpq reads them.
using PostgresKeyword = void (*)(void* to, const char* keyword, const char* value);

using PostgresConnect = Connection* (*)(const char* uri, PostgresTell tell, void* to);
using PostgresVersion = int (*)();
using PostgresParse = int (*)(const char* text, PostgresKeyword keyword, PostgresTell tell, void* to);

}  // namespace hostapp

// A new connection, or nullptr with the failure told.
extern "C" hostapp::Connection* plema_pg_connect(const char* uri, hostapp::PostgresTell tell,
                                                 void* to) noexcept;
// major * 10000 + minor
extern "C" int plema_pg_library_version() noexcept;
// 1 with every keyword the text sets given to `keyword`; 0 with libpq's
// error told.
extern "C" int plema_pg_parse_conninfo(const char* text, hostapp::PostgresKeyword keyword,
                                       hostapp::PostgresTell tell, void* to) noexcept;

// plema_bench_floor: the floor of reading a statement on one SQLite
// connection: steps its rows and reads every value as the type SQLite holds
// it (an integer, a real, a text's bytes), writing nothing. What an export
// on one connection cannot go below.
//
//   plema_bench_floor FILE STATEMENT
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plema_bench_floor FILE STATEMENT\n");
    return 2;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, argv[2], -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "plema_bench_floor: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  std::uint64_t rows = 0, sum = 0;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    ++rows;
    for (int i = 0, n = sqlite3_column_count(stmt); i < n; ++i) switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: sum += static_cast<std::uint64_t>(sqlite3_column_int64(stmt, i)); break;
        case SQLITE_FLOAT: sum += static_cast<std::uint64_t>(sqlite3_column_double(stmt, i)); break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
          const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
          const int bytes = sqlite3_column_bytes(stmt, i);
          if (bytes > 0) sum += p[0] + static_cast<std::uint64_t>(bytes);
          break;
        }
        default: break;
      }
  }
  if (rc != SQLITE_DONE) {
    std::fprintf(stderr, "plema_bench_floor: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  std::printf("%llu rows (%llu)\n", static_cast<unsigned long long>(rows), static_cast<unsigned long long>(sum));
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return 0;
}

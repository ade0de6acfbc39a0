// SQLite driver: the C API directly. Statements are stepped row by row; the
// prepared form of a statement with parameters is kept for its next use, since
// the keyed reads run the same few statements over and over.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "hostapp/db/drivers.h"

namespace hostapp {
namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr int kShareWaitMs = 1000;
constexpr off_t kClaimBytes = off_t{1} << 62;   // where the claims' bytes begin
constexpr std::size_t kMaxCachedTexts = 64;

class SqliteConnection;

// The connection's last error, as a DatabaseBusy when a lock stood in the way.
[[noreturn]] void throw_error(sqlite3* db) {
  const int code = sqlite3_errcode(db) & 0xFF;
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) throw DatabaseBusy(sqlite3_errmsg(db));
  throw DatabaseError(sqlite3_errmsg(db));
}

class SqliteRows final : public Rows {
 public:
  SqliteRows(SqliteConnection& owner, std::string sql, sqlite3_stmt* stmt)
      : owner_(owner), sql_(std::move(sql)), stmt_(stmt) {}
  ~SqliteRows() override;

  Step next() override {
    if (last_ != Step::Row) return last_;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return Step::Row;
    if (rc == SQLITE_DONE) return last_ = Step::End;
    error_ = sqlite3_errmsg(sqlite3_db_handle(stmt_));
    busy_ = (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
    return last_ = Step::Error;
  }
  int columns() const override { return sqlite3_column_count(stmt_); }
  std::string_view column_name(int i) const override { return sqlite3_column_name(stmt_, i); }
  // A value is read through its sqlite3_value: one call into the statement
  // for each value instead of one for its type, its text and its length.
  // The value is the statement's own, unprotected by a mutex, which is sound
  // since a connection is used by one thread only (SQLITE_OPEN_NOMUTEX).
  bool is_null(int i) const override { return sqlite3_value_type(value(i)) == SQLITE_NULL; }
  std::string_view text(int i) const override {
    sqlite3_value* v = value(i);
    auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_value_bytes(v))};
  }
  double real(int i) const override { return sqlite3_value_double(value(i)); }
  // SQLite keeps each value's own type: a REAL is taken as it is stored
  // (an infinity is none; NaN is stored as NULL), a text is read as a
  // decimal number, a blob is none.
  std::optional<double> number(int i) const override {
    sqlite3_value* v = value(i);
    switch (sqlite3_value_type(v)) {
      case SQLITE_INTEGER:
        return static_cast<double>(sqlite3_value_int64(v));
      case SQLITE_FLOAT: {
        double number = sqlite3_value_double(v);
        return std::isfinite(number) ? std::optional(number) : std::nullopt;
      }
      case SQLITE_TEXT:
        return decimal_number(text(i));
      default:
        return std::nullopt;
    }
  }
  const std::string& error() const override { return error_; }
  bool busy() const override { return busy_; }

 private:
  sqlite3_value* value(int i) const { return sqlite3_column_value(stmt_, i); }

  SqliteConnection& owner_;
  std::string sql_;
  sqlite3_stmt* stmt_;
  Step last_ = Step::Row;
  std::string error_;
  bool busy_ = false;
};

// The first read of a snapshot, which fixes its state: the smallest that
// reads the file.
constexpr const char* kFirstRead = "SELECT count(*) FROM sqlite_schema";
// The page cache of a parallel reader, in KiB: it reads its rows once, in
// order, and the system's file cache holds the file.
constexpr const char* kReaderCache = "PRAGMA cache_size = -64";

sqlite3* open_file(const std::string& path, bool create);

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~SqliteConnection() override {
    for (auto& [sql, idle] : cache_)
      for (sqlite3_stmt* s : idle) sqlite3_finalize(s);
    sqlite3_close_v2(db_);
    if (claim_fd_ >= 0) ::close(claim_fd_);
  }

  std::unique_ptr<Rows> query(std::string_view sql,
                              const std::vector<std::string>& params) override {
    std::string text(sql);
    sqlite3_stmt* stmt = take_cached(text);
    if (!stmt) stmt = prepare_one(text);
    for (std::size_t i = 0; i < params.size(); ++i) {
      int index = parameter_index(stmt, i + 1);
      if (sqlite3_bind_text(stmt, index, params[i].data(), static_cast<int>(params[i].size()),
                            SQLITE_TRANSIENT) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        throw DatabaseError(message);
      }
    }
    if (params.empty()) text.clear();   // kept only when worth caching
    return std::make_unique<SqliteRows>(*this, std::move(text), stmt);
  }

  void execute(std::string_view sql, const std::vector<std::string>& params) override {
    if (!params.empty()) {
      auto rows = query(sql, params);
      drain(*rows);
      return;
    }
    std::string text(sql);
    const char* tail = text.c_str();
    while (*tail) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db_, tail, -1, &stmt, &tail) != SQLITE_OK) throw_error(db_);
      if (!stmt) break;
      SqliteRows rows(*this, {}, stmt);
      drain(rows);
    }
  }

  void begin() override { execute("BEGIN", {}); }
  void commit() override { execute("COMMIT", {}); }
  // A deferred transaction: the first read takes the file's shared lock and
  // holds it, so no writer commits until the snapshot ends.
  void begin_snapshot() override {
    if (!sqlite3_get_autocommit(db_)) return;
    execute("BEGIN", {});
    snapshot_ = true;
  }
  void end_snapshot() noexcept override {
    if (!snapshot_) return;
    snapshot_ = false;
    if (!sqlite3_get_autocommit(db_) && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  std::unique_ptr<SnapshotReaders> share_snapshot(unsigned most) override;
  // Any bytes, a NUL too: a blob made text.
  std::string text_literal(std::string_view text) const override {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string literal = "CAST(X'";
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      literal += kHex[b >> 4];
      literal += kHex[b & 0xF];
    }
    return literal += "' AS TEXT)";
  }
  std::string_view kind() const override { return "sqlite"; }
  const Dialect& dialect() const override {
    static const Dialect sqlite{"INTEGER", "TEXT", "INTEGER PRIMARY KEY AUTOINCREMENT", /*read_ahead=*/true,
                                /*rows_per_insert=*/1, /*sessions_end=*/false};
    return sqlite;
  }

  bool readers_block_writers() override {
    auto rows = query("PRAGMA journal_mode", {});
    return rows->next() != Rows::Step::Row || rows->text(0) != "wal";
  }
  void set_lock_wait(int milliseconds) override { sqlite3_busy_timeout(db_, milliseconds); }
  void begin_writing() override { execute("BEGIN IMMEDIATE", {}); }

  // A lock of one byte of the database file, far past the bytes SQLite
  // itself locks, held by the open file (not the process), so that the
  // kernel lets it go when the process ends in any way.
  bool claim(std::string_view, std::uint64_t key) override {
    const char* file = sqlite3_db_filename(db_, "main");
    if (claim_fd_ < 0 && file) claim_fd_ = ::open(file, O_RDWR | O_CLOEXEC);
    if (claim_fd_ < 0)
      throw DatabaseError("cannot open " + display_name(file ? file : "") + " to claim the voucher: " +
                          std::strerror(errno));
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kClaimBytes + static_cast<off_t>(key & 0xFFFFFFFFu);
    lock.l_len = 1;
    if (fcntl(claim_fd_, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw DatabaseError("cannot claim the voucher in " + display_name(file) + ": " + std::strerror(errno));
  }

  // Takes back a statement whose rows are done with.
  void release(std::string sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (sql.empty() || (cache_.size() >= kMaxCachedTexts && !cache_.contains(sql))) {
      sqlite3_finalize(stmt);
      return;
    }
    cache_[std::move(sql)].push_back(stmt);
  }

 private:
  static void drain(Rows& rows) {
    Rows::Step step;
    while ((step = rows.next()) == Rows::Step::Row) {
    }
    if (step == Rows::Step::Error) {
      if (rows.busy()) throw DatabaseBusy(rows.error());
      throw DatabaseError(rows.error());
    }
  }

  sqlite3_stmt* take_cached(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end() || it->second.empty()) return nullptr;
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    return stmt;
  }

  // Prepares the one statement of `sql`; a second statement after it is
  // refused rather than silently left out.
  sqlite3_stmt* prepare_one(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()) + 1, &stmt, &tail) !=
        SQLITE_OK)
      throw_error(db_);
    if (!stmt) throw DatabaseError("the statement is empty");
    sqlite3_stmt* more = nullptr;
    int rc = sqlite3_prepare_v2(db_, tail, -1, &more, nullptr);
    if (rc != SQLITE_OK || more) {
      sqlite3_finalize(more);
      sqlite3_finalize(stmt);
      throw DatabaseError("only one statement can be run at a time");
    }
    return stmt;
  }

  // Parameters are written $1, $2, ... (as in PostgreSQL), ?1, ?2, ... or ?.
  static int parameter_index(sqlite3_stmt* stmt, std::size_t n) {
    std::string name = "$" + std::to_string(n);
    // Most statements write their parameters in order: the n-th is $n, found
    // without a search of the statement's names.
    if (const char* nth = sqlite3_bind_parameter_name(stmt, static_cast<int>(n)); nth && name == nth)
      return static_cast<int>(n);
    int index = sqlite3_bind_parameter_index(stmt, name.c_str());
    if (index == 0) {
      name[0] = '?';
      index = sqlite3_bind_parameter_index(stmt, name.c_str());
    }
    return index != 0 ? index : static_cast<int>(n);
  }

  sqlite3* db_;
  std::string path_;
  int claim_fd_ = -1;   // the database file, open for the claims
  bool snapshot_ = false;
  std::map<std::string, std::vector<sqlite3_stmt*>, std::less<>> cache_;
};

SqliteRows::~SqliteRows() { owner_.release(std::move(sql_), stmt_); }

// Readers opened at once, handed out one by one.
class SqliteReaders final : public SnapshotReaders {
 public:
  explicit SqliteReaders(std::vector<std::unique_ptr<Connection>> readers) : readers_(std::move(readers)) {}
  std::unique_ptr<Connection> open() override {
    if (readers_.empty()) return nullptr;
    std::unique_ptr<Connection> reader = std::move(readers_.back());
    readers_.pop_back();
    return reader;
  }

 private:
  std::vector<std::unique_ptr<Connection>> readers_;
};

// In WAL mode a reader's state is the last commit before its first read.
// While another connection holds the file's write lock no commit can come,
// so this connection and the readers that first read under that lock read
// one state. Out of WAL mode readers would hold up every writer. The lock
// is waited for only as long as other runs take to open their readers
// under it: a writer at work, or a file this user may only read, means no
// readers.
std::unique_ptr<SnapshotReaders> SqliteConnection::share_snapshot(unsigned most) {
  if (!snapshot_ || most == 0) return nullptr;
  struct Lock {
    sqlite3* db = nullptr;
    ~Lock() { sqlite3_close_v2(db); }
  } lock;
  try {
    lock.db = open_file(path_, false);
  } catch (const DatabaseError&) {
    return nullptr;
  }
  sqlite3_busy_timeout(lock.db, kShareWaitMs);
  std::string mode;
  sqlite3_exec(
      lock.db, "PRAGMA journal_mode",
      [](void* to, int, char** values, char**) {
        *static_cast<std::string*>(to) = values[0] ? values[0] : "";
        return 0;
      },
      &mode, nullptr);
  if (mode != "wal" || sqlite3_exec(lock.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return nullptr;
  std::vector<std::unique_ptr<Connection>> readers;
  try {
    execute(kFirstRead, {});
    for (unsigned i = 0; i < most; ++i) {
      auto reader = std::make_unique<SqliteConnection>(open_file(path_, false), path_);
      reader->execute(kReaderCache, {});
      reader->begin_snapshot();
      reader->execute(kFirstRead, {});
      readers.push_back(std::move(reader));
    }
  } catch (const DatabaseError&) {
    readers.clear();
  }
  sqlite3_exec(lock.db, "ROLLBACK", nullptr, nullptr, nullptr);
  if (readers.empty()) return nullptr;
  // The readers read the statement's rows: this connection's own reads
  // (a count, the lookups) need no more cache than one of theirs.
  execute(kReaderCache, {});
  return std::make_unique<SqliteReaders>(std::move(readers));
}

// SQLite counts the memory it holds under one mutex of the whole process,
// taken at every allocation: threads that each read their own connection
// would wait on each other there at every row. Nothing reads those counts,
// so they are turned off before SQLite's first use in the process.
void configure_sqlite() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

sqlite3* open_file(const std::string& path, bool create) {
  configure_sqlite();
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    std::string message = "cannot open the SQLite database " + display_name(path) + ": ";
    message += db ? sqlite3_errmsg(db) : "out of memory";
    int err = db ? sqlite3_system_errno(db) : 0;
    if (err) message += std::string(" (") + std::strerror(err) + ")";
    sqlite3_close_v2(db);
    if (!create && err == ENOENT) throw DatabaseMissing(message);
    throw DatabaseError(message);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

}  // namespace

std::unique_ptr<Connection> connect_sqlite(const std::string& path, bool create) {
  return std::make_unique<SqliteConnection>(open_file(path, create), path);
}

}  // namespace hostapp

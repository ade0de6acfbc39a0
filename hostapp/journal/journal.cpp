#include "hostapp/journal/journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>

namespace hostapp::journal {
namespace {

// The columns after ID, in the order of Entry's fields; numbers are INTEGER.
struct Column {
  const char* name;
  bool number;
};
constexpr Column kColumns[] = {
    {"STARTED", false},       {"ENDED", false},         {"OS_USER", false},
    {"HOST", false},          {"COMPANY", false},       {"SITE", false},
    {"YEAR", false},          {"MONTH", false},         {"VOUCHER", false},
    {"TYPE", false},          {"COMMAND", false},       {"OUTPUT", false},
    {"MODE", false},          {"SIZE_BEFORE", true},    {"BYTES_WRITTEN", true},
    {"LINES_WRITTEN", true},  {"DOCUMENTS", true},      {"HEADER_LINES", true},
    {"DETAIL_LINES", true},   {"BALANCING_LINES", true}, {"DEBITS", false},
    {"CREDITS", false},       {"RUN_SHA256", false},    {"FILE_SHA256", false},
    {"FILE_SIZE", true},      {"OUTCOME", false},       {"EXIT_STATUS", true},
    {"VERSION", false},
};
constexpr std::size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

std::string column_list() {
  std::string names = "ID";
  for (const Column& c : kColumns) names += std::string(", ") + c.name;
  return names;
}

// An entry's values in the order of kColumns (NULL for what a running row
// does not know yet is written as the empty text or -1).
std::vector<std::string> values(const Entry& e) {
  auto n = [](std::int64_t v) { return std::to_string(v); };
  return {e.started, e.ended, e.os_user, e.host, e.key.company, e.site, e.key.year, e.key.month,
          e.key.voucher, e.key.type, e.command, e.output, e.erase ? "erase" : "append",
          n(e.size_before), n(e.bytes_written), n(e.lines_written), n(e.documents),
          n(e.header_lines), n(e.detail_lines), n(e.balancing_lines), e.debits, e.credits,
          e.run_sha256, e.file_sha256, n(e.file_size), e.outcome, n(e.exit_status), e.version};
}

std::int64_t number(std::string_view text) {
  try {
    return text.empty() ? 0 : std::stoll(std::string(text));
  } catch (const std::exception&) {
    return 0;
  }
}

Entry entry_of(Rows& row) {
  Entry e;
  std::size_t i = 0;
  e.id = number(row.text(0));
  auto t = [&]() { return std::string(row.text(static_cast<int>(++i))); };
  auto n = [&]() { return number(row.text(static_cast<int>(++i))); };
  e.started = t(); e.ended = t(); e.os_user = t(); e.host = t(); e.key.company = t();
  e.site = t(); e.key.year = t(); e.key.month = t(); e.key.voucher = t(); e.key.type = t();
  e.command = t(); e.output = t(); e.erase = t() == "erase"; e.size_before = n();
  e.bytes_written = n(); e.lines_written = n(); e.documents = n(); e.header_lines = n();
  e.detail_lines = n(); e.balancing_lines = n(); e.debits = t(); e.credits = t();
  e.run_sha256 = t(); e.file_sha256 = t(); e.file_size = n(); e.outcome = t();
  e.exit_status = static_cast<int>(n()); e.version = t();
  return e;
}

// A placeholder for column i: numbers are sent as text and cast, so that one
// statement serves both databases.
std::string placeholder(std::size_t i) {
  const std::string p = "$" + std::to_string(i + 1);
  return kColumns[i].number ? "CAST(" + p + " AS BIGINT)" : p;
}

// One number for a key, the same in every process: the claim taken on it.
std::uint64_t key_hash(const RunKey& k) {
  std::uint64_t h = 14695981039346656037ull;   // FNV-1a
  for (const std::string* field : {&k.company, &k.year, &k.month, &k.voucher, &k.type}) {
    for (char c : *field) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h = (h ^ 0xFFu) * 1099511628211ull;   // no byte of UTF-8: the fields stay apart
  }
  return h;
}

// On SQLite a claim is a lock of one byte of the database file, far past
// the bytes SQLite itself locks, held by the open file (not the process),
// so that the kernel lets it go when the process ends in any way.
constexpr off_t kClaimBytes = off_t{1} << 62;

const char* kRecoveredPublished = "the file was published; the run ended before it completed its row";
const char* kRecoveredNotPublished =
    "the run ended before its file was published: the file keeps its earlier content";

std::string key_where(std::size_t first) {
  auto p = [&](std::size_t i) { return "$" + std::to_string(first + i); };
  return "COMPANY = " + p(0) + " AND YEAR = " + p(1) + " AND MONTH = " + p(2) + " AND VOUCHER = " + p(3) +
         " AND TYPE = " + p(4);
}

// The completed exports of the key $1 to $5 that wrote lines: a run of an
// empty selection exported nothing.
std::string exported_where() { return key_where(1) + " AND EXIT_STATUS = 0 AND ENDED <> '' AND LINES_WRITTEN > 0"; }

std::vector<std::string> key_params(const RunKey& k) { return {k.company, k.year, k.month, k.voucher, k.type}; }

// With `once`, an earlier export or another run holding the key keeps the
// run from starting; else it starts.
Begun::Answer answer_of(const Begun& b, bool once, bool held) {
  if (once && b.earlier) return Begun::Answer::ExportedBefore;
  if (once && !held) return Begun::Answer::InFlight;
  return Begun::Answer::Started;
}

// Reads one row of a statement that answers one, as RETURNING does; `none`
// says what it means when the statement answers none.
std::int64_t one_id(Rows& rows, const std::string& none) {
  const Rows::Step step = rows.next();
  if (step == Rows::Step::Error) {
    if (rows.busy()) throw DatabaseBusy(rows.error());
    throw DatabaseError(rows.error());
  }
  if (step != Rows::Step::Row) throw DatabaseError(none);
  const std::int64_t id = number(rows.text(0));
  // The statement commits at its end, where another connection's lock can
  // still refuse it: only then is the change kept.
  Rows::Step last;
  while ((last = rows.next()) == Rows::Step::Row) {
  }
  if (last == Rows::Step::Error) {
    if (rows.busy()) throw DatabaseBusy(rows.error());
    throw DatabaseError(rows.error());
  }
  return id;
}

}  // namespace

void ensure_table(Connection& db) {
  const bool postgresql = db.kind() == "postgresql";
  std::string sql = std::string("CREATE TABLE IF NOT EXISTS PLEMA_EXPORTS (ID ") +
                    (postgresql ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"
                                : "INTEGER PRIMARY KEY AUTOINCREMENT");
  for (const Column& c : kColumns)
    sql += std::string(", ") + c.name + (c.number ? (postgresql ? " BIGINT" : " INTEGER")
                                                  : (postgresql ? " TEXT COLLATE \"C\"" : " TEXT"));
  db.execute(sql + ")");
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

Entry completed(const Entry& started, const Entry& end) {
  Entry done = end;
  done.id = started.id;
  done.started = started.started;
  done.os_user = started.os_user;
  done.host = started.host;
  done.key = started.key;
  done.site = started.site;
  done.command = started.command;
  done.output = started.output;
  done.erase = started.erase;
  done.size_before = started.size_before;
  done.version = started.version;
  done.ended = utc_now();
  return done;
}

std::string os_user() {
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  return "uid " + std::to_string(geteuid());
}

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

Journal::Journal(const std::string& db) : name_(db), db_(connect(db)) {
  // Its writes wait in patiently(), which lets other readers in between.
  if (db_->kind() == "sqlite") db_->execute("PRAGMA busy_timeout = 0");
  try {
    ensure_table(*db_);
  } catch (const DatabaseError&) {
    // A database that lets us read but not create (a read-only role) may
    // still hold the table: only a missing one is an error, below.
  }
}

Journal::~Journal() {
  db_.reset();   // a server's claims end with the session
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

template <class Work>
auto Journal::patiently(Work&& work, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    try {
      return work();
    } catch (const DatabaseBusy&) {
      // A statement whose commit was refused may leave its transaction
      // open: it goes, and the statement is tried again whole.
      try {
        db_->execute("ROLLBACK");
      } catch (const DatabaseError&) {
      }
      if (std::chrono::steady_clock::now() >= deadline) throw;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }
}

std::int64_t Journal::insert(const Entry& entry) {
  std::string names, placeholders;
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    names += std::string(i ? ", " : "") + kColumns[i].name;
    placeholders += (i ? ", " : "") + placeholder(i);
  }
  const std::string sql =
      "INSERT INTO PLEMA_EXPORTS (" + names + ") VALUES (" + placeholders + ") RETURNING ID";
  auto rows = db_->query(sql, values(entry));
  return one_id(*rows, "the journal of exports kept no row of the run (a trigger or rule of "
                       "PLEMA_EXPORTS drops it)");
}

void Journal::update(const Entry& entry) {
  std::string sql = "UPDATE PLEMA_EXPORTS SET ";
  std::vector<std::string> params = values(entry);
  for (std::size_t i = 0; i < kColumnCount; ++i)
    sql += std::string(i ? ", " : "") + kColumns[i].name + " = " + placeholder(i);
  sql += " WHERE ID = CAST($" + std::to_string(kColumnCount + 1) + " AS BIGINT) RETURNING ID";
  params.push_back(std::to_string(entry.id));
  auto rows = db_->query(sql, params);
  one_id(*rows, "the journal of exports kept no change of row " + std::to_string(entry.id) +
                    " (the row is gone, or a trigger or rule of PLEMA_EXPORTS drops the change)");
}

std::int64_t Journal::start(const Entry& entry) {
  // One statement, committed on its own: the row stays when the run is killed.
  return patiently([&] { return insert(entry); });
}

bool Journal::hold(const RunKey& key) {
  const std::uint64_t hash = key_hash(key);
  const auto id = static_cast<std::int64_t>(hash);
  if (std::find(held_.begin(), held_.end(), id) != held_.end()) return true;
  if (db_->kind() == "postgresql") {
    // A lock of the session, not of a transaction: held until the journal
    // closes, and let go by the server when the process ends in any way,
    // a moment after it (the server ends the session's process then): a
    // lock still held is asked for again a few times first.
    const auto until = std::chrono::steady_clock::now() + kStartPatience;
    for (;;) {
      // The lock names this journal's table and the key, so that the hosts
      // of two schemas of one database claim apart.
      auto rows = db_->query("SELECT CASE WHEN pg_catalog.pg_try_advisory_lock(CAST(CAST(CAST(CAST("
                             "'plema_exports' AS pg_catalog.regclass) AS pg_catalog.oid) AS BIGINT) - "
                             "2147483648 AS INTEGER), CAST($1 AS INTEGER)) THEN 1 ELSE 0 END",
                             {std::to_string(static_cast<std::int32_t>(hash & 0x7FFFFFFFu))});
      if (rows->next() != Rows::Step::Row) throw DatabaseError(rows->error());
      const bool taken = rows->text(0) == "1";
      while (rows->next() == Rows::Step::Row) {
      }
      if (taken) break;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } else {
    if (lock_fd_ < 0) lock_fd_ = ::open(name_.c_str(), O_RDWR | O_CLOEXEC);
    if (lock_fd_ < 0)
      throw DatabaseError("cannot open " + display_name(name_) + " to claim the voucher: " +
                          std::strerror(errno));
    struct flock claim {};
    claim.l_type = F_WRLCK;
    claim.l_whence = SEEK_SET;
    claim.l_start = kClaimBytes + static_cast<off_t>(hash & 0xFFFFFFFFu);
    claim.l_len = 1;
    if (fcntl(lock_fd_, F_OFD_SETLK, &claim) != 0) {
      if (errno == EAGAIN || errno == EACCES) return false;
      throw DatabaseError("cannot claim the voucher in " + display_name(name_) + ": " + std::strerror(errno));
    }
  }
  held_.push_back(id);
  return true;
}

std::vector<Entry> Journal::recover_rows(const std::optional<RunKey>& key, const HoldsPublished& holds) {
  std::string where = "ENDED = '' AND (OUTCOME = $1 OR OUTCOME = $2)";
  std::vector<std::string> params{kPublishing, kPublished};
  if (key) {
    where += " AND " + key_where(3);
    for (std::string& p : key_params(*key)) params.push_back(std::move(p));
  }
  std::vector<Entry> done;
  for (Entry e : select(where, params, 0)) {
    if (!hold(e.key)) continue;   // its run is still at it
    const bool published = e.outcome == kPublished || holds(e);
    e.ended = utc_now();
    e.exit_status = published ? 0 : 1;
    e.outcome = published ? kRecoveredPublished : kRecoveredNotPublished;
    if (!published) e.file_sha256.clear();
    update(e);
    done.push_back(std::move(e));
  }
  return done;
}

Begun Journal::begin(const Entry& entry, bool once, const HoldsPublished& holds) {
  auto claim = [&] {
    Begun b;
    const bool held = hold(entry.key);
    // The look and the row in one transaction, which takes the database's
    // write lock first: no other run writes between them.
    db_->execute(db_->kind() == "sqlite" ? "BEGIN IMMEDIATE" : "BEGIN");
    try {
      if (held) b.recovered = recover_rows(entry.key, holds);
      b.earlier = earlier_export(entry.key);
      if (!held) {
        auto running = select(key_where(1) + " AND ENDED = ''", key_params(entry.key), 1);
        if (!running.empty()) b.in_flight = running.front();
      }
      b.answer = answer_of(b, once, held);
      if (b.answer == Begun::Answer::Started) b.id = insert(entry);
      db_->execute("COMMIT");
    } catch (const DatabaseError&) {
      try {
        db_->execute("ROLLBACK");
      } catch (const DatabaseError&) {
      }
      throw;
    }
    return b;
  };
  try {
    return patiently(claim, kStartPatience);
  } catch (const DatabaseBusy&) {
  }
  // Other exports read the file and keep writes out: the look alone needs
  // no write, and the claim held keeps other runs of the key out until the
  // row is written whole at the end.
  return patiently([&] {
    Begun b;
    const bool held = hold(entry.key);
    b.earlier = earlier_export(entry.key);
    b.answer = answer_of(b, once, held);
    b.deferred = b.answer == Begun::Answer::Started;
    return b;
  });
}

template <class Work>
void Journal::outlasting(Work&& work, std::chrono::milliseconds patience) {
  try {
    patiently(work, patience);
  } catch (const DatabaseBusy&) {
    throw;
  } catch (const DatabaseError&) {
    if (db_->kind() != "postgresql") throw;
    // The server may have ended the journal's session while the run went on
    // (idle_session_timeout, a restart): once more on a session of its own.
    db_ = connect(name_);
    held_.clear();   // the server let go of the claims with the session
    work();
  }
}

void Journal::finish(const Entry& entry, std::chrono::milliseconds patience) {
  outlasting([&] {
    if (entry.id == 0)
      insert(entry);
    else
      update(entry);
  }, patience);
}

std::int64_t Journal::publishing(const Entry& entry) {
  std::int64_t id = entry.id;
  outlasting([&] {
    if (entry.id == 0)
      id = insert(entry);
    else
      update(entry);
  }, kPatience);
  return id;
}

std::vector<Entry> Journal::recover(const HoldsPublished& holds) {
  return patiently([&] { return recover_rows(std::nullopt, holds); });
}

std::vector<Entry> Journal::select(const std::string& where, const std::vector<std::string>& params,
                                   int limit) {
  std::string sql = "SELECT " + column_list() + " FROM PLEMA_EXPORTS";
  if (!where.empty()) sql += " WHERE " + where;
  sql += " ORDER BY ID DESC";
  if (limit > 0) sql += " LIMIT " + std::to_string(limit);
  std::vector<Entry> entries;
  auto rows = db_->query(sql, params);
  for (;;) {
    const Rows::Step step = rows->next();
    if (step == Rows::Step::End) break;
    if (step == Rows::Step::Error) {
      if (rows->busy()) throw DatabaseBusy(rows->error());
      throw DatabaseError(rows->error());
    }
    entries.push_back(entry_of(*rows));
  }
  return entries;
}

std::optional<Entry> Journal::earlier_export(const RunKey& key) {
  auto found = select(exported_where(), key_params(key), 1);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::optional<Entry> Journal::last_completed(const RunKey& key) {
  return patiently([&] { return earlier_export(key); });
}

std::vector<Entry> Journal::history(const Filter& f) {
  std::string where;
  std::vector<std::string> params;
  auto add = [&](const char* column, const std::string& value) {
    if (value.empty()) return;
    params.push_back(value);
    where += std::string(where.empty() ? "" : " AND ") + column + " = $" + std::to_string(params.size());
  };
  add("COMPANY", f.company);
  add("YEAR", f.year);
  add("MONTH", f.month);
  add("VOUCHER", f.voucher);
  return patiently([&] { return select(where, params, f.limit); });
}

std::vector<Entry> Journal::left_file(const std::string& file_sha256) {
  return patiently([&] { return select("FILE_SHA256 = $1 AND EXIT_STATUS = 0 AND ENDED <> ''", {file_sha256}, 0); });
}

std::optional<Entry> Journal::last_to(const std::string& output) {
  auto found = patiently([&] { return select("OUTPUT = $1 AND EXIT_STATUS = 0 AND ENDED <> ''", {output}, 1); });
  if (found.empty()) return std::nullopt;
  return found.front();
}

void Journal::record_report(std::int64_t id, const std::string& page) {
  const bool postgresql = db_->kind() == "postgresql";
  const char* text = postgresql ? " TEXT COLLATE \"C\"" : " TEXT";
  patiently([&] {
    db_->execute(std::string("CREATE TABLE IF NOT EXISTS PLEMA_REPORTS (EXPORT_ID ") +
                 (postgresql ? "BIGINT" : "INTEGER") + ", WRITTEN" + text + ", PAGE" + text + ")");
    db_->execute("INSERT INTO PLEMA_REPORTS (EXPORT_ID, WRITTEN, PAGE) VALUES (CAST($1 AS BIGINT), $2, $3)",
                 {std::to_string(id), utc_now(), page});
  });
}

std::map<std::int64_t, std::string> Journal::reports_of(const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, std::string> pages;
  if (ids.empty()) return pages;
  const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
  try {
    auto rows = db_->query(
        "SELECT EXPORT_ID, PAGE FROM PLEMA_REPORTS WHERE EXPORT_ID BETWEEN CAST($1 AS BIGINT) AND "
        "CAST($2 AS BIGINT) ORDER BY WRITTEN",
        {std::to_string(*low), std::to_string(*high)});
    while (rows->next() == Rows::Step::Row) pages[number(rows->text(0))] = std::string(rows->text(1));
  } catch (const DatabaseError&) {
    // No report was ever recorded in this database.
  }
  return pages;
}

}  // namespace hostapp::journal

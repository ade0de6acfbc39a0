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

#include "hostapp/db/schema.h"
#include "hostapp/lib/escape.h"
#include "hostapp/journal/patience.h"
#include "hostapp/journal/shape.h"
#include "platform/charset.h"

namespace hostapp::journal {
namespace {

// The text as the export's selection reads it: without trailing blanks.
std::string clipped(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

RunKey clipped(const RunKey& k) {
  RunKey c;
#define PLEMA_CLIP_KEY(column, member) c.member = clipped(k.member);
  PLEMA_JOURNAL_KEY_COLUMNS(PLEMA_CLIP_KEY)
#undef PLEMA_CLIP_KEY
  return c;
}

std::int64_t number(std::string_view text) {
  try {
    return text.empty() ? 0 : std::stoll(std::string(text));
  } catch (const std::exception&) {
    return 0;
  }
}

// A value as the journal's statements send it, and back.
std::string text_of(const std::string& v) { return v; }
std::string text_of(std::int64_t v) { return std::to_string(v); }
std::string text_of(int v) { return std::to_string(v); }
std::string text_of(bool erase) { return erase ? "erase" : "append"; }
void read(std::string& to, std::string_view text) { to = text; }
void read(std::int64_t& to, std::string_view text) { to = number(text); }
void read(int& to, std::string_view text) { to = static_cast<int>(number(text)); }
void read(bool& erase, std::string_view text) { erase = text == "erase"; }

// The columns after ID, the key's first.
std::vector<std::string> column_names() {
  return {
#define PLEMA_KEY_NAME(column, member) #column,
      PLEMA_JOURNAL_KEY_COLUMNS(PLEMA_KEY_NAME)
#undef PLEMA_KEY_NAME
#define PLEMA_COLUMN_NAME(column, type, member, initial, row, since) #column,
      PLEMA_JOURNAL_COLUMNS(PLEMA_COLUMN_NAME)
#undef PLEMA_COLUMN_NAME
  };
}

// Whether each column of column_names() holds a number.
std::vector<bool> column_numbers() {
  return {
#define PLEMA_KEY_NUMBER(column, member) false,
      PLEMA_JOURNAL_KEY_COLUMNS(PLEMA_KEY_NUMBER)
#undef PLEMA_KEY_NUMBER
#define PLEMA_COLUMN_NUMBER(column, type, member, initial, row, since) kNumberColumn<type>,
      PLEMA_JOURNAL_COLUMNS(PLEMA_COLUMN_NUMBER)
#undef PLEMA_COLUMN_NUMBER
  };
}

const std::vector<std::string>& names() {
  static const std::vector<std::string> all = column_names();
  return all;
}

std::string column_list() {
  std::string list = "ID";
  for (const std::string& name : names()) list += ", " + name;
  return list;
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = platform::decode_utf8(text.substr(i)).length;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string hex_of(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

// The bytes hex_of() wrote; nothing for a text it did not write.
std::optional<std::string> bytes_of(std::string_view hex) {
  auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]), low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// An entry's values in the order of names(), the key and the site as the
// selection reads them, an output's name that is no UTF-8 as its bytes.
std::vector<std::string> values(const Entry& e) {
  Entry stored = e;
  stored.key = clipped(e.key);
  stored.site = clipped(e.site);
  stored.output_hex = is_utf8(e.output) ? "" : hex_of(e.output);
  if (!stored.output_hex.empty()) stored.output = terminal_text(e.output);
  return {
#define PLEMA_KEY_VALUE(column, member) stored.key.member,
      PLEMA_JOURNAL_KEY_COLUMNS(PLEMA_KEY_VALUE)
#undef PLEMA_KEY_VALUE
#define PLEMA_COLUMN_VALUE(column, type, member, initial, row, since) text_of(stored.member),
      PLEMA_JOURNAL_COLUMNS(PLEMA_COLUMN_VALUE)
#undef PLEMA_COLUMN_VALUE
  };
}

// The row that select() reads: ID, then the columns of names().
Entry entry_of(Rows& rows) {
  Entry e;
  int i = 0;
  e.id = number(rows.text(i++));
#define PLEMA_KEY_READ(column, member) read(e.key.member, rows.text(i++));
  PLEMA_JOURNAL_KEY_COLUMNS(PLEMA_KEY_READ)
#undef PLEMA_KEY_READ
#define PLEMA_COLUMN_READ(column, type, member, initial, row, since) read(e.member, rows.text(i++));
  PLEMA_JOURNAL_COLUMNS(PLEMA_COLUMN_READ)
#undef PLEMA_COLUMN_READ
  if (auto bytes = bytes_of(e.output_hex); bytes && !bytes->empty()) e.output = *bytes;
  return e;
}

// A placeholder for column i: numbers are sent as text and cast, so that one
// statement serves both databases.
std::string placeholder(std::size_t i) {
  static const std::vector<bool> numbers = column_numbers();
  const std::string p = "$" + std::to_string(i + 1);
  return numbers[i] ? "CAST(" + p + " AS BIGINT)" : p;
}

// One number for a key, the same in every process: the claim taken on it.
std::uint64_t key_hash(const RunKey& key) {
  const RunKey k = clipped(key);
  std::uint64_t h = 14695981039346656037ull;   // FNV-1a
  for (const std::string* field : {&k.company, &k.year, &k.month, &k.voucher, &k.type}) {
    for (char c : *field) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h = (h ^ 0xFFu) * 1099511628211ull;   // no byte of UTF-8: the fields stay apart
  }
  return h;
}

const char* kRecoveredPublished = "the file was published; the run ended before it completed its row";
const char* kRecoveredNotPublished =
    "the run ended before its file was published: the file keeps its earlier content";

std::string key_where(std::size_t first) {
  std::string where;
  std::size_t i = first;
#define PLEMA_KEY_WHERE(column, member) \
  where += std::string(where.empty() ? "" : " AND ") + #column " = $" + std::to_string(i++);
  PLEMA_JOURNAL_KEY_COLUMNS(PLEMA_KEY_WHERE)
#undef PLEMA_KEY_WHERE
  return where;
}

// The completed exports of the key $1 to $5 that wrote lines: a run of an
// empty selection exported nothing.
std::string exported_where() { return key_where(1) + " AND EXIT_STATUS = 0 AND ENDED <> '' AND LINES_WRITTEN > 0"; }

std::vector<std::string> key_params(const RunKey& key) {
  const RunKey k = clipped(key);
  return {
#define PLEMA_KEY_PARAM(column, member) k.member,
      PLEMA_JOURNAL_KEY_COLUMNS(PLEMA_KEY_PARAM)
#undef PLEMA_KEY_PARAM
  };
}

// With `once`, an earlier export or another run holding the key keeps the
// run from starting; else it starts.
Begun::Answer answer_of(const Begun& b, bool once, bool held) {
  if (once && b.earlier) return Begun::Answer::ExportedBefore;
  if (once && !held) return Begun::Answer::InFlight;
  if (once && !b.undecided.empty()) return Begun::Answer::Undecided;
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

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

Entry completed(const Entry& started, const Entry& end) {
  Entry done;
  done.id = started.id;
  done.key = started.key;
#define PLEMA_COMPLETE(column, type, member, initial, row, since) \
  done.member = (Given::row == Given::Start ? started : end).member;
  PLEMA_JOURNAL_COLUMNS(PLEMA_COMPLETE)
#undef PLEMA_COMPLETE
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
  db_->set_lock_wait(0);
  const std::string home = home_prefix(*db_);
  exports_ = home + "PLEMA_EXPORTS";
  reports_ = home + "PLEMA_REPORTS";
  try {
    shape(kStartPatience);
  } catch (const DatabaseBusy&) {
    // Other exports read an SQLite file in rollback mode: the journal is
    // made or upgraded by the first use that may wait as long as a row.
  }
}

Journal::~Journal() {
  db_.reset();   // the claims end with the connection
}

void Journal::shape(std::chrono::milliseconds patience) {
  if (shaped_) return;
  try {
    tell_upgrade(ensure_table(*db_, patience));
  } catch (const JournalRefused&) {
    throw;
  } catch (const DatabaseBusy&) {
    throw;
  } catch (const DatabaseError&) {
    // A role that may read the journal but not make or upgrade it reads
    // it as it is: only a missing table is an error, at its first use.
  }
  shaped_ = true;
}

template <class Work>
auto Journal::patiently(Work&& work, std::chrono::milliseconds patience) {
  shape(patience);
  return journal::patiently(*db_, work, patience);
}

std::int64_t Journal::insert(const Entry& entry) {
  std::string columns, placeholders;
  for (std::size_t i = 0; i < names().size(); ++i) {
    columns += std::string(i ? ", " : "") + names()[i];
    placeholders += (i ? ", " : "") + placeholder(i);
  }
  const std::string sql =
      "INSERT INTO " + exports_ + " (" + columns + ") VALUES (" + placeholders + ") RETURNING ID";
  auto rows = db_->query(sql, values(entry));
  return one_id(*rows, "the journal of exports kept no row of the run (a trigger or rule of "
                       "PLEMA_EXPORTS drops it)");
}

void Journal::update(const Entry& entry) {
  std::string sql = "UPDATE " + exports_ + " SET ";
  std::vector<std::string> params = values(entry);
  for (std::size_t i = 0; i < names().size(); ++i)
    sql += std::string(i ? ", " : "") + names()[i] + " = " + placeholder(i);
  sql += " WHERE ID = CAST($" + std::to_string(names().size() + 1) + " AS BIGINT) RETURNING ID";
  params.push_back(std::to_string(entry.id));
  auto rows = db_->query(sql, params);
  one_id(*rows, "the journal of exports kept no change of row " + std::to_string(entry.id) +
                    " (the row is gone, or a trigger or rule of PLEMA_EXPORTS drops the change)");
}

std::int64_t Journal::start(const Entry& entry) {
  // One statement, committed on its own: the row stays when the run is killed.
  return patiently([&] { return insert(entry); });
}

bool Journal::take(std::uint64_t hash) {
  // A server lets go of the claims of a session that ended a moment after
  // (it ends the session's process then): a claim held there is asked for
  // again a few times first.
  const auto until = std::chrono::steady_clock::now() + kStartPatience;
  while (!db_->claim(exports_, hash)) {
    if (!db_->dialect().sessions_end || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool Journal::hold(const RunKey& key) {
  // A claim is held until the journal closes.
  const std::uint64_t hash = key_hash(key);
  if (std::find(held_.begin(), held_.end(), hash) != held_.end()) return true;
  if (!take(hash)) return false;
  held_.push_back(hash);
  return true;
}

bool Journal::keep_claims() {
  // Taking a claim this connection holds changes nothing; one its ended
  // session let go is taken again, unless another run took it meanwhile.
  for (const std::uint64_t hash : held_)
    if (!take(hash)) return false;
  return true;
}

std::vector<Entry> Journal::recover_rows(const std::optional<RunKey>& key, const HoldsPublished& holds,
                                         std::vector<Entry>* undecided) {
  std::string where = "ENDED = '' AND (OUTCOME = $1 OR OUTCOME = $2)";
  std::vector<std::string> params{kPublishing, kPublished};
  if (key) {
    where += " AND " + key_where(3);
    for (std::string& p : key_params(*key)) params.push_back(std::move(p));
  }
  std::vector<Entry> done;
  for (Entry e : select(where, params, 0)) {
    if (!hold(e.key)) continue;   // its run is still at it
    const Publication found = e.outcome == kPublished ? Publication::Published : holds(e);
    if (found == Publication::Unknown) {
      if (undecided) undecided->push_back(e);
      continue;
    }
    const bool published = found == Publication::Published;
    e.ended = utc_now();
    e.exit_status = published ? 0 : 1;
    e.outcome = published ? kRecoveredPublished : kRecoveredNotPublished;
    if (!published) {
      // No export: nothing of the run is in the file, which keeps its
      // earlier content.
      e.file_sha256.clear();
      e.file_size = e.size_before;
      e.bytes_written = e.lines_written = e.documents = 0;
      e.header_lines = e.detail_lines = e.balancing_lines = 0;
      e.debits.clear();
      e.credits.clear();
    }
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
    return writing(*db_, [&] {
      if (held) b.recovered = recover_rows(entry.key, holds, &b.undecided);
      b.earlier = earlier_export(entry.key);
      if (!held) {
        auto running = select(key_where(1) + " AND ENDED = ''", key_params(entry.key), 1);
        if (!running.empty()) b.in_flight = running.front();
      }
      b.answer = answer_of(b, once, held);
      if (b.answer == Begun::Answer::Started) b.id = insert(entry);
      return b;
    });
  };
  try {
    Begun b = patiently(claim, kStartPatience);
    // The run that holds the claim writes its row right after it took it:
    // the run told of it is told of that row, which it waits for a moment.
    // Each look takes the write lock as that row's transaction does, so
    // that the two take turns: a plain read between the row's statements
    // would keep it from committing on an SQLite file out of WAL mode,
    // again at every try, until this wait was over.
    const auto until = std::chrono::steady_clock::now() + kStartPatience;
    auto look = [&] {
      return writing(*db_, [&] { return select(key_where(1) + " AND ENDED = ''", key_params(entry.key), 1); });
    };
    while (b.answer == Begun::Answer::InFlight && !b.in_flight && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // A short run can end between two looks, its row completed: the
      // claim is free again, and the answer is that of a run starting now.
      if (hold(entry.key)) {
        b = patiently(claim, kStartPatience);
        break;
      }
      auto running = journal::patiently(*db_, look, kStartPatience);
      if (!running.empty()) b.in_flight = running.front();
    }
    return b;
  } catch (const DatabaseBusy&) {
  }
  // Other exports read the file and keep writes out: the look alone needs
  // no write, and the claim held keeps other runs of the key out until the
  // row is written whole at the end (a journal not made yet then too).
  return journal::patiently(*db_, [&] {
    Begun b;
    const bool held = hold(entry.key);
    if (shaped_ || stored_shape(*db_) > 0) {
      b.earlier = earlier_export(entry.key);
      // Rows that killed runs of the key left publishing cannot be
      // completed while the database takes no write: undecided until a
      // later start completes them.
      if (held) {
        std::vector<std::string> params{kPublishing, kPublished};
        for (std::string& p : key_params(entry.key)) params.push_back(std::move(p));
        b.undecided = select("ENDED = '' AND (OUTCOME = $1 OR OUTCOME = $2) AND " + key_where(3), params, 0);
      }
    }
    b.answer = answer_of(b, once, held);
    b.deferred = b.answer == Begun::Answer::Started;
    return b;
  }, kPatience);
}

template <class Work>
void Journal::outlasting(Work&& work, std::chrono::milliseconds patience) {
  try {
    patiently(work, patience);
  } catch (const DatabaseBusy&) {
    throw;
  } catch (const JournalRefused&) {
    throw;
  } catch (const ClaimLost&) {
    throw;
  } catch (const DatabaseError&) {
    if (!db_->dialect().sessions_end) throw;
    // The server may have ended the journal's session while the run went on
    // (idle_session_timeout, a restart): once more on a session of its own,
    // which takes the claims again first.
    db_ = connect(name_);
    work();
  }
}

void Journal::finish(const Entry& entry, std::chrono::milliseconds patience) {
  outlasting([&] {
    // The run is over: its row is written whatever became of its claims.
    keep_claims();
    if (entry.id == 0)
      insert(entry);
    else
      update(entry);
  }, patience);
}

std::int64_t Journal::publishing(const Entry& entry) {
  std::int64_t id = entry.id;
  outlasting([&] {
    if (!keep_claims())
      throw ClaimLost("the journal's session with the server ended, and with it the claim of the voucher, which "
                      "another run holds now: the file is not to be published beside it");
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
  std::string sql = "SELECT " + column_list() + " FROM " + exports_;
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
  // A name that is no UTF-8 is found by its bytes.
  const bool named = is_utf8(output);
  auto found = patiently([&] {
    return select(std::string(named ? "OUTPUT = $1 AND COALESCE(OUTPUT_HEX, '') = ''" : "OUTPUT_HEX = $1") +
                      " AND EXIT_STATUS = 0 AND ENDED <> ''",
                  {named ? output : hex_of(output)}, 1);
  });
  if (found.empty()) return std::nullopt;
  return found.front();
}

void Journal::record_report(std::int64_t id, const std::string& page) {
  patiently([&] {
    auto rows = db_->query("INSERT INTO " + reports_ +
                               " (EXPORT_ID, WRITTEN, PAGE) VALUES (CAST($1 AS BIGINT), $2, $3) RETURNING EXPORT_ID",
                           {std::to_string(id), utc_now(), page});
    one_id(*rows, "the journal of exports kept no record of the report (a trigger or rule of PLEMA_REPORTS "
                  "drops it)");
  });
}

std::map<std::int64_t, std::string> Journal::reports_of(const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, std::string> pages;
  if (ids.empty()) return pages;
  const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
  try {
    auto rows = db_->query(
        "SELECT EXPORT_ID, PAGE FROM " + reports_ + " WHERE EXPORT_ID BETWEEN CAST($1 AS BIGINT) AND "
        "CAST($2 AS BIGINT) ORDER BY WRITTEN",
        {std::to_string(*low), std::to_string(*high)});
    while (rows->next() == Rows::Step::Row) pages[number(rows->text(0))] = std::string(rows->text(1));
  } catch (const DatabaseError&) {
    // No report was ever recorded in this database.
  }
  return pages;
}

}  // namespace hostapp::journal

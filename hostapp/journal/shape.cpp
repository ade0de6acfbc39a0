#include "hostapp/journal/shape.h"

#include <cstdint>
#include <mutex>
#include <string_view>

#include "hostapp/db/schema.h"
#include "hostapp/journal/columns.h"
#include "hostapp/journal/patience.h"

namespace hostapp::journal {
namespace {

template <class T>
std::string type_of(const Dialect& d) {
  return std::string(kNumberColumn<T> ? d.integer : d.text);
}

std::string create_exports(const Dialect& d, const std::string& at) {
  std::string sql = "CREATE TABLE " + at + "PLEMA_EXPORTS (ID " + std::string(d.row_id);
#define PLEMA_KEY_SQL(column, member) sql += ", " #column " " + std::string(d.text);
  PLEMA_JOURNAL_KEY_COLUMNS(PLEMA_KEY_SQL)
#undef PLEMA_KEY_SQL
#define PLEMA_COLUMN_SQL(column, type, member, initial, row, since) sql += ", " #column " " + type_of<type>(d);
  PLEMA_JOURNAL_COLUMNS(PLEMA_COLUMN_SQL)
#undef PLEMA_COLUMN_SQL
  return sql + ")";
}

std::int64_t first_number(Connection& db, const std::string& sql) {
  auto rows = db.query(sql);
  const Rows::Step step = rows->next();
  if (step == Rows::Step::Error) {
    if (rows->busy()) throw DatabaseBusy(rows->error());
    throw DatabaseError(rows->error());
  }
  if (step != Rows::Step::Row || rows->is_null(0)) return 0;
  const std::string text(rows->text(0));
  while (rows->next() == Rows::Step::Row) {
  }
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// The shape of the journal whose tables `at` names (home_prefix()).
int shape_at(Connection& db, const std::string& at) {
  // Without its table of rows there is no journal, whatever else is left.
  if (!has_table(db, at + "PLEMA_EXPORTS")) return 0;
  if (!has_table(db, at + "PLEMA_JOURNAL_SHAPE")) return 1;
  // A table emptied by hand still holds the journal it was made with.
  const auto version = first_number(db, "SELECT MAX(VERSION) FROM " + at + "PLEMA_JOURNAL_SHAPE");
  return version > 0 ? static_cast<int>(version) : 2;
}

// Brings a journal of shape `from` (0: none) to kShape.
void upgrade(Connection& db, const std::string& at, int from) {
  const Dialect& d = db.dialect();
  const std::string exports = at + "PLEMA_EXPORTS";
  if (from == 0) {
    db.execute(create_exports(d, at));
  } else {
    // The columns later shapes added; the rows of before hold NULL there,
    // read as "" and 0.
#define PLEMA_ADD_COLUMN(column, type, member, initial, row, since) \
  if (since > from) db.execute("ALTER TABLE " + exports + " ADD COLUMN " #column " " + type_of<type>(d));
    PLEMA_JOURNAL_COLUMNS(PLEMA_ADD_COLUMN)
#undef PLEMA_ADD_COLUMN
  }
  if (from < 2) {
    // Keys and sites as the selection reads them: "206 " exported voucher 206.
    std::string trim = "UPDATE " + exports + " SET SITE = RTRIM(SITE, ' ')";
#define PLEMA_TRIM_KEY(column, member) trim += ", " #column " = RTRIM(" #column ", ' ')";
    PLEMA_JOURNAL_KEY_COLUMNS(PLEMA_TRIM_KEY)
#undef PLEMA_TRIM_KEY
    if (from > 0) db.execute(trim);
    db.execute("CREATE TABLE IF NOT EXISTS " + at + "PLEMA_REPORTS (EXPORT_ID " + std::string(d.integer) +
               ", WRITTEN " + std::string(d.text) + ", PAGE " + std::string(d.text) + ")");
    db.execute("CREATE TABLE IF NOT EXISTS " + at + "PLEMA_JOURNAL_SHAPE (VERSION INTEGER NOT NULL)");
  }
  db.execute("DELETE FROM " + at + "PLEMA_JOURNAL_SHAPE");
  db.execute("INSERT INTO " + at + "PLEMA_JOURNAL_SHAPE (VERSION) VALUES (CAST($1 AS INTEGER))",
             {std::to_string(kShape)});
}

JournalTooNew too_new(int found) {
  return JournalTooNew("the journal of exports (PLEMA_EXPORTS) has shape " + std::to_string(found) +
                       ", newer than this plema knows (shape " + std::to_string(kShape) +
                       "): a newer plema wrote it, and this one leaves it as it is (run the newer plema)");
}

// What keeps a journal from being trusted where it is, before anything is
// made: a second journal that the search_path reaches beside the host
// tables' schema, which --once would not see; row security, which hides
// rows from --once.
void refuse_untrusted(Connection& db, const std::string& at, int shape) {
  if (shape == 0) {
    const std::vector<std::string> others = other_schemas_holding(db, "PLEMA_EXPORTS");
    if (!others.empty()) {
      const std::string home = at.substr(0, at.size() - 1);
      throw JournalRefused("the journal of exports is not in schema " + home + ", where the host tables are, but " +
                           others.front() + ".plema_exports is there in the search_path: plema makes no second "
                           "journal beside it (move that one to the host tables: ALTER TABLE " + others.front() +
                           ".plema_exports SET SCHEMA " + home + ", and its PLEMA_REPORTS and PLEMA_JOURNAL_SHAPE "
                           "if any)");
    }
  }
  const std::string filter =
      row_security_problem(db, at + "PLEMA_EXPORTS", "the journal would hide exports, and --once export them again");
  if (!filter.empty()) throw JournalRefused(filter);
}

std::mutex tell_mutex;
std::function<void(const std::string&)> teller;

}  // namespace

int stored_shape(Connection& db) { return shape_at(db, home_prefix(db)); }

std::string ensure_table(Connection& db, std::chrono::milliseconds patience) {
  return patiently(db, [&] {
    const std::string at = home_prefix(db);
    // The common case takes no lock: a journal of this shape is only read.
    const int seen = shape_at(db, at);
    if (seen > kShape) throw too_new(seen);
    refuse_untrusted(db, at, seen);
    if (seen == kShape) return std::string();
    // Of two processes that find the journal old, one upgrades it and the
    // other then finds it upgraded.
    const int from = writing(db, [&] {
      const int found = shape_at(db, at);
      if (found > kShape) throw too_new(found);
      if (found < kShape) upgrade(db, at, found);
      return found;
    });
    if (from == 0 || from == kShape) return std::string();
    return "the journal of exports (PLEMA_EXPORTS) was upgraded from shape " + std::to_string(from) +
           " to shape " + std::to_string(kShape);
  }, patience);
}

void tell_upgrades(std::function<void(const std::string&)> tell) {
  std::lock_guard lock(tell_mutex);
  teller = std::move(tell);
}

void tell_upgrade(const std::string& note) {
  if (note.empty()) return;
  std::lock_guard lock(tell_mutex);
  if (teller) teller(note);
}

}  // namespace hostapp::journal

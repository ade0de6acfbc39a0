// The movement table MCN: its row count and its pass-through statement,
// whose rows are streamed into the MCN row buffer one at a time.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "hostapp/lib/encoding.h"
#include "hostapp/lib/escape.h"
#include "hostapp/lib/end_reading.h"
#include "hostapp/lib/run_observer.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/lib/managers.h"
#include "hostapp/lib/read_ahead_ranges.h"
#include "hostapp/lib/run_state.h"
#include "hostapp/lib/thread_data.h"

namespace hostapp {
namespace {

using vordal::MCNRecord;

struct Field {
  const char* name;
  std::size_t offset;
  std::size_t size;   // 0: the REAL column VALOR
};

#define PLEMA_MCN_TEXT(name, size) {#name, offsetof(MCNRecord, name), size},
#define PLEMA_MCN_REAL(name) {#name, offsetof(MCNRecord, name), 0},
constexpr Field kFields[] = {VORDAL_MCN_COLUMNS(PLEMA_MCN_TEXT, PLEMA_MCN_REAL)};
#undef PLEMA_MCN_TEXT
#undef PLEMA_MCN_REAL

constexpr const char* kEndOfRowsText = "no more rows in the selection";
constexpr std::size_t kRowsBeforeReadAhead = 256;

// Maps the statement's result columns to the row buffer by name (SQL names
// are case-insensitive; PostgreSQL reports them in lower case). Answers the
// columns of the row that the statement does not give, comma-separated.
std::string map_columns(ThreadData& d) {
  bool given[std::size(kFields)] = {};
  for (int i = 0; i < d.rows->columns(); ++i) {
    std::string_view name = d.rows->column_name(i);
    for (std::size_t f = 0; f < std::size(kFields); ++f) {
      if (name.size() != std::strlen(kFields[f].name) ||
          strncasecmp(name.data(), kFields[f].name, name.size()) != 0)
        continue;
      if (!given[f]) d.slots.push_back({i, kFields[f].offset, kFields[f].size});
      given[f] = true;
    }
  }
  std::string missing;
  for (std::size_t f = 0; f < std::size(kFields); ++f)
    if (!given[f]) (missing += missing.empty() ? "" : ", ") += kFields[f].name;
  return missing;
}

// The columns of the row that the statement gives, by name.
std::string_view column(const Rows& rows, const std::vector<ColumnSlot>& slots, const char* name) {
  for (const ColumnSlot& slot : slots)
    if (rows.column_name(slot.column).size() == std::strlen(name) &&
        strncasecmp(rows.column_name(slot.column).data(), name, std::strlen(name)) == 0)
      return rows.is_null(slot.column) ? std::string_view() : rows.text(slot.column);
  return {};
}

// The statement's current row packed as the row is filled from it: each
// text's length and UTF-8 bytes, and VALOR's number, in the slots' order. A
// NULL text reads as "", as the empty text does, and a NULL VALOR as 0.0; a
// VALOR that holds no number makes the row unreadable (answers why; the row
// is packed up to it), since an amount read as 0 would make a file that
// looks sound and is not.
std::optional<std::string> pack_row(const Rows& rows, const std::vector<ColumnSlot>& slots, std::string& out) {
  for (const ColumnSlot& slot : slots) {
    if (slot.size) {
      const std::string_view text = rows.text(slot.column);
      const auto length = static_cast<std::uint32_t>(text.size());
      out.append(reinterpret_cast<const char*>(&length), sizeof length).append(text);
      continue;
    }
    double number = 0.0;
    if (!rows.is_null(slot.column)) {
      const std::optional<double> value = rows.number(slot.column);
      if (!value) {
        std::string text(rows.text(slot.column));
        if (text.size() > 40) text = text.substr(0, 40) + "...";
        // The module takes the message as a C string: a value is put in it
        // escaped, so that a NUL or a control byte in it cuts nothing.
        return "VALOR '" + terminal_text(text) + "' of document '" +
               terminal_text(column(rows, slots, "DOCUMENTO")) + "', account '" +
               terminal_text(column(rows, slots, "COD_CONTABLE")) + "' is no number";
      }
      number = *value;
    }
    out.append(reinterpret_cast<const char*>(&number), sizeof number);
  }
  return std::nullopt;
}

// Fills the row from a packed row, as far as it goes; the texts become
// Windows-1252 here, on the thread that reads the row.
void unpack_row(std::string_view packed, const std::vector<ColumnSlot>& slots, MCNRecord& row) {
  auto* bytes = reinterpret_cast<char*>(&row);
  const char* in = packed.data();
  const char* const end = in + packed.size();
  for (const ColumnSlot& slot : slots) {
    if (in == end) return;
    if (slot.size) {
      std::uint32_t length;
      std::memcpy(&length, in, sizeof length);
      in += sizeof length;
      to_cp1252({in, length}, bytes + slot.offset, slot.size);
      in += length;
      continue;
    }
    std::memcpy(&row.VALOR, in, sizeof row.VALOR);
    in += sizeof row.VALOR;
  }
}

ReadAhead::Pack packer(const Rows& rows, const std::vector<ColumnSlot>& slots) {
  return [&rows, &slots](std::string& out) { return pack_row(rows, slots, out); };
}

// The statement's parts when it is to be read in parallel, with the
// connections that read it in `readers`: the snapshot has parallel readers,
// the statement may be cut into ranges and, unless a number of readers was
// set, it has rows enough to be worth it. Nothing to read it on the
// thread's connection: also after a failure here, which the statement meets
// again there if it is real.
std::optional<CuttableStatement> parallel_statement(ThreadData& d, const std::string& sql,
                                                    std::vector<std::unique_ptr<Connection>>& readers) {
  if (!d.readers) return std::nullopt;
  // A server computes the rows on its side, and each range costs it a
  // statement of its own: there the ranges are read in parallel only when
  // a number of readers was set.
  if (readers_follow_cores() && !d.connection->dialect().read_ahead) return std::nullopt;
  std::optional<CuttableStatement> s = cuttable(sql);
  if (!s) return std::nullopt;
  try {
    if (readers_follow_cores() && !has_rows(connection(), *s, kParallelRows)) return std::nullopt;
    for (unsigned i = hostapp::readers(); i > 0; --i) {
      std::unique_ptr<Connection> reader = d.readers->open();
      if (!reader) break;
      readers.push_back(std::move(reader));
    }
  } catch (const DatabaseError&) {
    readers.clear();
  }
  // One plans the ranges, the others read them.
  if (readers.size() < 2) {
    readers.clear();
    return std::nullopt;
  }
  return s;
}

// The next row of the statement, read on the calling thread.
ReadAhead::Read read_here(ThreadData& d, std::string& what) {
  switch (d.rows->next()) {
    case Rows::Step::Row: {
      thread_local std::string packed;
      packed.clear();
      std::optional<std::string> unreadable = pack_row(*d.rows, d.slots, packed);
      unpack_row(packed, d.slots, d.mcn);
      if (!unreadable) return ReadAhead::Read::Row;
      what = std::move(*unreadable);
      return ReadAhead::Read::BadRow;
    }
    case Rows::Step::End:
      return ReadAhead::Read::End;
    case Rows::Step::Error:
      break;
  }
  what = d.rows->error();
  return ReadAhead::Read::Error;
}

class RelateMCN final : public vordal::RelationManager {
 public:
  void Close(std::uint8_t) override {
    thread_data().drop_statement();
    end_run();
    succeed();
  }
  void Open(std::uint8_t) override { open_table(); }
};

class AccessMCN final : public vordal::AccessManager {
 public:
  std::uint8_t UseFile(std::uint8_t) override { return open_table(); }
  std::uint8_t Fetch() override {
    fail("MCN has no key: hand it a statement and read its rows");
    return vordal::kReadFailed;
  }
  std::uint8_t Next() override;
};

std::uint8_t AccessMCN::Next() {
  ThreadData& d = thread_data();
  if (!d.rows) {
    fail("MCN has no statement to read: hand it one first");
    return vordal::kReadFailed;
  }
  if (d.rows_ended) {
    fail(kEndOfRowsText);
    return vordal::kEndOfRows;
  }
  // The rows of an SQLite file are read ahead, on a thread of their own,
  // once the statement proves to have more than a few (a thread to start is
  // not worth a short statement); a server computes them on its side while
  // the host works, and a session that fails there is met where the run
  // reaches it. The database is asked once, at the row that would start it.
  if (!d.parallel && !d.read_ahead && ++d.rows_read == kRowsBeforeReadAhead + 1 &&
      d.connection->dialect().read_ahead)
    d.read_ahead = std::make_unique<ReadAhead>(*d.rows, packer(*d.rows, d.slots));
  std::string what;
  ReadAhead::Read read;
  if (d.parallel || d.read_ahead) {
    std::string_view packed;
    read = d.parallel ? d.parallel->next(packed, what) : d.read_ahead->next(packed, what);
    if (read == ReadAhead::Read::Row || read == ReadAhead::Read::BadRow) unpack_row(packed, d.slots, d.mcn);
  } else {
    read = read_here(d, what);
  }
  switch (read) {
    case ReadAhead::Read::Row:
      succeed();
      return 0;
    case ReadAhead::Read::End:
      d.rows_ended = true;
      fail(kEndOfRowsText);
      return vordal::kEndOfRows;
    case ReadAhead::Read::BadRow:
    case ReadAhead::Read::Error:
      break;
  }
  // The module puts the table's name between the two: "reading failed: MCN
  // VALOR 'abc' ... is no number" says the reason once.
  fail("reading failed:", what);
  return vordal::kReadFailed;
}

// Tells the count's start, and its end however it ends.
struct CountSteps {
  CountSteps() { tell(RunStep::CountStarts); }
  ~CountSteps() { tell(RunStep::CountEnded); }
  CountSteps(const CountSteps&) = delete;
  CountSteps& operator=(const CountSteps&) = delete;
};

}  // namespace

void set_run_observer(std::function<void(RunStep)> observer) {
  thread_data().run_observer = std::move(observer);
}

void end_reading() { thread_data().drop_statement(); }

unsigned statement_readers() { return thread_data().statement_readers; }

}  // namespace hostapp

namespace vordal {

RelationManager& Relate_MCN() {
  return hostapp::thread_instance<hostapp::RelateMCN>(hostapp::thread_data().relate_mcn);
}
AccessManager& Access_MCN() {
  return hostapp::thread_instance<hostapp::AccessMCN>(hostapp::thread_data().access_mcn);
}

// The count opens the run's snapshot when none is open, so that the count
// and the statement handed next see one state of the table; a count repeated
// within the snapshot is answered from the first, since the table cannot have
// changed in it (a full pass over the table saved).
long RecordsMCN() {
  const hostapp::CountSteps steps;
  hostapp::ThreadData& d = hostapp::thread_data();
  if (hostapp::run_stopped()) return 0;
  if (d.snapshot && d.count) {
    hostapp::succeed();
    return *d.count;
  }
  try {
    if (!hostapp::open_run_state()) return 0;
    auto rows = hostapp::connection().query("SELECT COUNT(*) FROM MCN");
    const bool counted = rows->next() == hostapp::Rows::Step::Row;
    const long count = counted ? static_cast<long>(rows->real(0)) : 0;
    // Read to the end: a statement left unread would be cancelled.
    if (!counted || rows->next() == hostapp::Rows::Step::Error) {
      std::string error = rows->error();
      rows.reset();
      if (!d.rows) d.drop_statement();
      hostapp::fail("counting the rows of MCN failed", error);
      return 0;
    }
    d.count = count;
    hostapp::succeed();
    return count;
  } catch (const hostapp::DatabaseError& e) {
    if (!d.rows) d.drop_statement();
    hostapp::fail("counting the rows of MCN failed", e.what());
    return 0;
  }
}

void SQL_MCN(std::string_view statement) {
  hostapp::ThreadData& d = hostapp::thread_data();
  if (hostapp::run_stopped()) return;
  // A snapshot a count opened, with no statement since, is this statement's.
  if (d.snapshot && !d.rows)
    d.drop_rows();
  else
    d.drop_statement();
  std::memset(d.mcn.OTHER, 0, sizeof d.mcn.OTHER);
  ++d.generation;
  std::vector<std::unique_ptr<hostapp::Connection>> readers;
  std::optional<hostapp::CuttableStatement> cut;
  try {
    if (!hostapp::open_run_state()) return;
    const std::string sql = hostapp::to_utf8(statement);
    cut = hostapp::parallel_statement(d, sql, readers);
    d.statement_readers = cut ? static_cast<unsigned>(readers.size()) : 1;
    d.rows = hostapp::connection().query(cut ? hostapp::without_rows(*cut) : sql);
  } catch (const hostapp::DatabaseError& e) {
    d.drop_statement();
    hostapp::fail("the statement was refused", e.what());
    return;
  }
  if (std::string missing = hostapp::map_columns(d); !missing.empty()) {
    d.drop_statement();
    hostapp::fail("the statement was refused",
                  "its result has no column " + missing + ", which the MCN row needs");
    return;
  }
  if (cut)
    d.parallel = std::make_unique<hostapp::ParallelRead>(
        std::move(readers), std::move(*cut), [&slots = d.slots](const hostapp::Rows& rows) {
          return hostapp::packer(rows, slots);
        });
  hostapp::succeed();
}

}  // namespace vordal

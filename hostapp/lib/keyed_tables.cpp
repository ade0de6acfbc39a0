// The tables read by key: CPC (CIA, ANO, MES), CCO (COSTO) and WAD (TIPO,
// CODIGO). Key columns match with trailing blanks disregarded on both sides.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostapp/lib/encoding.h"
#include "hostapp/lib/escape.h"
#include "hostapp/lib/period_date.h"
#include "hostapp/lib/last_read.h"
#include "hostapp/lib/managers.h"
#include "hostapp/lib/run_state.h"
#include "hostapp/lib/thread_data.h"
#include "platform/text.h"

namespace hostapp {

std::uint8_t open_table() {
  ++thread_data().generation;
  try {
    connect_for_open();
  } catch (const DatabaseError& e) {
    fail("the host database cannot be opened", e.what());
    return vordal::kReadFailed;
  }
  succeed();
  return 0;
}

namespace {

// A keyed read is two statements. The exact one finds a row whose key
// columns hold the keys without trailing blanks, through the table's index on
// all its key columns: the usual case, and fast. Only when it finds nothing
// does the ranged one look for stored values that carry trailing blanks: per
// key column, parameters $n (the key without trailing blanks) and $n+1 (that
// text followed by "!"); the range finds the stored values that begin with
// the key, a blank sorts just before "!", so every value that is the key
// followed by blanks lies in it, and the rtrim test keeps exactly those.
struct KeyedSelect {
  std::string exact;
  std::string ranged;
};

KeyedSelect keyed_select(const char* columns, const char* table, std::vector<const char*> keys) {
  const std::string head = std::string("SELECT ") + columns + " FROM " + table + " WHERE ";
  KeyedSelect q{head, head};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string c = keys[i];
    const std::string p = "$" + std::to_string(2 * i + 1), r = "$" + std::to_string(2 * i + 2);
    const char* conj = i ? " AND " : "";
    q.exact += conj + c + " = $" + std::to_string(i + 1);
    q.ranged += conj + c + " >= " + p + " AND " + c + " < " + r + " AND rtrim(" + c + ", ' ') = " + p;
  }
  q.exact += " LIMIT 1";
  q.ranged += " LIMIT 1";
  return q;
}

// A failed read is no miss: the text says so, and the database's message
// goes with it as the driver's message.
std::string read_failed(const char* table) {
  return std::string("reading ") + table + " by key failed (this is no missing row):";
}

std::uint8_t miss(const char* table) {
  fail(std::string("no ") + table + " row has that key");
  thread_data().no_row = true;
  return vordal::kEndOfRows;
}

// Reads the row whose key columns match `keys` (texts of the row buffer) and
// hands it to `fill`; a miss leaves the row buffer as it was. `fill` answers
// why the row it was handed is none the module can use (the row buffer then
// untouched), or the empty text: such a row fails the read as a miss does,
// with that reason as the error text.
std::uint8_t keyed_read(const char* table, const KeyedSelect& sql,
                        std::initializer_list<std::string_view> keys,
                        const std::function<std::string(Rows&)>& fill) {
  if (run_stopped()) return vordal::kReadFailed;
  ThreadData& d = thread_data();
  std::vector<std::string>& exact = d.exact_keys;
  std::vector<std::string>& ranged = d.ranged_keys;
  exact.resize(keys.size());
  ranged.resize(2 * keys.size());
  std::size_t i = 0;
  for (std::string_view key : keys) {
    exact[i] = to_utf8(platform::clip(key));
    ranged[2 * i] = exact[i];
    ranged[2 * i + 1] = exact[i] + '!';
    ++i;
  }
  try {
    for (const auto& [statement, params] :
         {std::pair{&sql.exact, &exact}, std::pair{&sql.ranged, &ranged}}) {
      auto rows = connection().query(*statement, *params);
      switch (rows->next()) {
        case Rows::Step::Row:
          if (std::string unusable = fill(*rows); !unusable.empty()) {
            fail(std::move(unusable));
            return vordal::kEndOfRows;
          }
          succeed();
          return 0;
        case Rows::Step::End:
          continue;
        case Rows::Step::Error:
          fail(read_failed(table), rows->error());
          return vordal::kReadFailed;
      }
    }
    return miss(table);
  } catch (const DatabaseError& e) {
    fail(read_failed(table), e.what());
  }
  return vordal::kReadFailed;
}

// The cost centres and coded values are read by key once for every detail
// line, over and over for the same few hundred keys. Within one opening of
// the tables and one statement on MCN (one run) the answer for each key is
// kept: its row, or that there is none; a failed read is not kept. Opening
// the tables again or a new statement forgets them all, so every run sees
// the database as its snapshot holds it. At most kMaxAnswers keys are
// kept; past that the cache starts over, so memory stays bounded.
constexpr std::size_t kMaxAnswers = 16384;

// A keyed read of `table` into `buffer` through the answers kept.
template <class Record>
std::uint8_t kept_read(KeptAnswers<Record>& kept, Record& buffer, const char* table,
                       const KeyedSelect& sql, std::initializer_list<std::string_view> keys,
                       const std::function<std::string(Rows&)>& fill) {
  const std::uint64_t generation = thread_data().generation;
  if (kept.generation != generation) {
    kept.answers.clear();
    kept.generation = generation;
  }
  std::string& key = kept.key;
  key.clear();
  for (std::string_view k : keys) (key += platform::clip(k)) += '\0';
  if (auto it = kept.answers.find(key); it != kept.answers.end()) {
    if (!it->second.found) return miss(table);
    buffer = it->second.row;
    succeed();
    return 0;
  }
  std::uint8_t status = keyed_read(table, sql, keys, fill);
  if (status == 0 || status == vordal::kEndOfRows) {
    if (kept.answers.size() >= kMaxAnswers) kept.answers.clear();
    kept.answers.emplace(key, typename KeptAnswers<Record>::Answer{status == 0, buffer});
  }
  return status;
}

template <std::size_t N>
void put(Rows& rows, int column, char (&field)[N]) {
  if (rows.is_null(column))
    field[0] = '\0';
  else
    to_cp1252(rows.text(column), field, N);
}

class AccessKeyed : public vordal::AccessManager {
 public:
  std::uint8_t UseFile(std::uint8_t) override { return open_table(); }
  std::uint8_t Next() override {
    fail("this table is read by key, not row by row");
    return vordal::kReadFailed;
  }
};

class AccessCPC final : public AccessKeyed {
 public:
  std::uint8_t Fetch() override {
    static const KeyedSelect sql = keyed_select("CIA, ANO, MES, FECHA", "CPC", {"CIA", "ANO", "MES"});
    vordal::CPCRecord& cpc = thread_data().cpc;
    return keyed_read("CPC", sql, {platform::cstr(cpc.CIA, sizeof cpc.CIA),
                                   platform::cstr(cpc.ANO, sizeof cpc.ANO),
                                   platform::cstr(cpc.MES, sizeof cpc.MES)},
                      [&cpc](Rows& rows) -> std::string {
                        // A period is a date: a row without a valid one is no period.
                        // Its values go into the message escaped: the module takes
                        // it as a C string, which a NUL in a value would cut.
                        std::optional<vordal::Date> date;
                        if (!rows.is_null(3)) date = parse_date(rows.text(3));
                        if (!date)
                          return "the CPC row of company '" + terminal_text(rows.text(0)) + "', year '" +
                                 terminal_text(rows.text(1)) + "', month '" + terminal_text(rows.text(2)) +
                                 "' has FECHA " +
                                 (rows.is_null(3) ? std::string("NULL") : "'" + terminal_text(rows.text(3)) + "'") +
                                 ", which is no valid date";
                        put(rows, 0, cpc.CIA);
                        put(rows, 1, cpc.ANO);
                        put(rows, 2, cpc.MES);
                        cpc.FECHA = *date;
                        thread_data().period_read = true;
                        return {};
                      });
  }
};

class AccessCCO final : public AccessKeyed {
 public:
  std::uint8_t Fetch() override {
    static const KeyedSelect sql = keyed_select("COSTO, TIPO, DIVISION", "CCO", {"COSTO"});
    ThreadData& d = thread_data();
    vordal::CCORecord& cco = d.cco;
    return kept_read(d.cco_answers, cco, "CCO", sql, {platform::cstr(cco.COSTO, sizeof cco.COSTO)},
                     [&cco](Rows& rows) -> std::string {
                       put(rows, 0, cco.COSTO);
                       put(rows, 1, cco.TIPO);
                       put(rows, 2, cco.DIVISION);
                       return {};
                     });
  }
};

class AccessWAD final : public AccessKeyed {
 public:
  std::uint8_t Fetch() override {
    static const KeyedSelect sql = keyed_select("TIPO, CODIGO, VALOR", "WAD", {"TIPO", "CODIGO"});
    ThreadData& d = thread_data();
    vordal::WADRecord& wad = d.wad;
    return kept_read(d.wad_answers, wad, "WAD", sql,
                     {platform::cstr(wad.TIPO, sizeof wad.TIPO), platform::cstr(wad.CODIGO, sizeof wad.CODIGO)},
                     [&wad](Rows& rows) -> std::string {
                       put(rows, 0, wad.TIPO);
                       put(rows, 1, wad.CODIGO);
                       put(rows, 2, wad.VALOR);
                       return {};
                     });
  }
};

class RelateCCO final : public vordal::RelationManager {
 public:
  void Close(std::uint8_t) override { succeed(); }
  void Open(std::uint8_t) override { open_table(); }
};

}  // namespace

bool last_read_found_no_row() { return thread_data().no_row; }

}  // namespace hostapp

namespace vordal {

RelationManager& Relate_CCO() {
  return hostapp::thread_instance<hostapp::RelateCCO>(hostapp::thread_data().relate_cco);
}
AccessManager& Access_CPC() {
  return hostapp::thread_instance<hostapp::AccessCPC>(hostapp::thread_data().access_cpc);
}
AccessManager& Access_CCO() {
  return hostapp::thread_instance<hostapp::AccessCCO>(hostapp::thread_data().access_cco);
}
AccessManager& Access_WAD() {
  return hostapp::thread_instance<hostapp::AccessWAD>(hostapp::thread_data().access_wad);
}

}  // namespace vordal

// The tables read by key: CPC (CIA, ANO, MES), CCO (COSTO) and WAD (TIPO,
// CODIGO). Key columns match with trailing blanks disregarded on both sides.
#include <charconv>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "hostapp/encoding.h"
#include "hostapp/managers.h"
#include "hostapp/thread_data.h"
#include "platform/text.h"

namespace hostapp {

std::uint8_t open_table() {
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

// The condition for one key column, parameters $n (the key without trailing
// blanks) and $n+1 (that text followed by "!"). The range finds the stored
// values that begin with the key through the table's index; a blank sorts
// just before "!", so every value that is the key followed by blanks lies in
// it, and the rtrim test keeps exactly those.
std::string key_condition(const char* column, int n) {
  std::string c = column, p = "$" + std::to_string(n), q = "$" + std::to_string(n + 1);
  return c + " >= " + p + " AND " + c + " < " + q + " AND rtrim(" + c + ", ' ') = " + p;
}

std::string keyed_select(const char* columns, const char* table, std::vector<const char*> keys) {
  std::string sql = std::string("SELECT ") + columns + " FROM " + table + " WHERE ";
  for (std::size_t i = 0; i < keys.size(); ++i)
    sql += (i ? " AND " : "") + key_condition(keys[i], static_cast<int>(2 * i + 1));
  return sql + " LIMIT 1";
}

// Reads the row whose key columns match `keys` (texts of the row buffer) and
// hands it to `fill`; a miss leaves the row buffer as it was.
std::uint8_t keyed_read(const char* table, const std::string& sql,
                        std::initializer_list<std::string_view> keys,
                        const std::function<void(Rows&)>& fill) {
  thread_local std::vector<std::string> params;
  params.resize(2 * keys.size());
  std::size_t i = 0;
  for (std::string_view key : keys) {
    params[i] = to_utf8(platform::clip(key));
    params[i + 1] = params[i] + '!';
    i += 2;
  }
  try {
    auto rows = connection().query(sql, params);
    switch (rows->next()) {
      case Rows::Step::Row:
        fill(*rows);
        succeed();
        return 0;
      case Rows::Step::End:
        fail(std::string("no ") + table + " row has that key");
        return vordal::kEndOfRows;
      case Rows::Step::Error:
        fail(std::string("reading ") + table + " failed: " + rows->error(), rows->error());
        return vordal::kReadFailed;
    }
  } catch (const DatabaseError& e) {
    fail(std::string("reading ") + table + " failed: " + e.what(), e.what());
  }
  return vordal::kReadFailed;
}

template <std::size_t N>
void put(Rows& rows, int column, char (&field)[N]) {
  if (rows.is_null(column))
    field[0] = '\0';
  else
    to_cp1252(rows.text(column), field, N);
}

int number(std::string_view digits) {
  int value = -1;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size() ? value : -1;
}

// A date written YYYY-MM-DD (a time after it is disregarded); all zero when
// the text is no valid date.
vordal::Date parse_date(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return {};
  int y = number(text.substr(0, 4)), m = number(text.substr(5, 2)), d = number(text.substr(8, 2));
  std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                   std::chrono::day(static_cast<unsigned>(d))};
  if (y < 0 || m < 0 || d < 0 || !date.ok()) return {};
  return {y, m, d};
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
    static const std::string sql = keyed_select("CIA, ANO, MES, FECHA", "CPC", {"CIA", "ANO", "MES"});
    vordal::CPCRecord& cpc = thread_data().cpc;
    return keyed_read("CPC", sql, {platform::cstr(cpc.CIA, sizeof cpc.CIA),
                                   platform::cstr(cpc.ANO, sizeof cpc.ANO),
                                   platform::cstr(cpc.MES, sizeof cpc.MES)},
                      [&cpc](Rows& rows) {
                        put(rows, 0, cpc.CIA);
                        put(rows, 1, cpc.ANO);
                        put(rows, 2, cpc.MES);
                        cpc.FECHA = rows.is_null(3) ? vordal::Date{} : parse_date(rows.text(3));
                      });
  }
};

class AccessCCO final : public AccessKeyed {
 public:
  std::uint8_t Fetch() override {
    static const std::string sql = keyed_select("COSTO, TIPO, DIVISION", "CCO", {"COSTO"});
    vordal::CCORecord& cco = thread_data().cco;
    return keyed_read("CCO", sql, {platform::cstr(cco.COSTO, sizeof cco.COSTO)}, [&cco](Rows& rows) {
      put(rows, 0, cco.COSTO);
      put(rows, 1, cco.TIPO);
      put(rows, 2, cco.DIVISION);
    });
  }
};

class AccessWAD final : public AccessKeyed {
 public:
  std::uint8_t Fetch() override {
    static const std::string sql = keyed_select("TIPO, CODIGO, VALOR", "WAD", {"TIPO", "CODIGO"});
    vordal::WADRecord& wad = thread_data().wad;
    return keyed_read("WAD", sql,
                      {platform::cstr(wad.TIPO, sizeof wad.TIPO), platform::cstr(wad.CODIGO, sizeof wad.CODIGO)},
                      [&wad](Rows& rows) {
                        put(rows, 0, wad.TIPO);
                        put(rows, 1, wad.CODIGO);
                        put(rows, 2, wad.VALOR);
                      });
  }
};

class RelateCCO final : public vordal::RelationManager {
 public:
  void Close(std::uint8_t) override { succeed(); }
  void Open(std::uint8_t) override { open_table(); }
};

}  // namespace
}  // namespace hostapp

namespace vordal {

RelationManager& Relate_CCO() { return hostapp::thread_instance<hostapp::RelateCCO>(); }
AccessManager& Access_CPC() { return hostapp::thread_instance<hostapp::AccessCPC>(); }
AccessManager& Access_CCO() { return hostapp::thread_instance<hostapp::AccessCCO>(); }
AccessManager& Access_WAD() { return hostapp::thread_instance<hostapp::AccessWAD>(); }

}  // namespace vordal

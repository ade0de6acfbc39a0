// The sample payroll period. Every employee of a document posts one group of
// movements to each account of the payroll's chart below (salary, transport,
// severance, health, pension, loan, recoveries, payable, bank), so that an
// employee's debits and credits balance. A group has the same account, cost
// centre, third party and document in all its rows, and one movement type,
// which keeps it one run of the export's order (account, cost centre, type,
// third party) and so one detail line. All rows of a group carry the same
// name, and amounts are whole pesos, so the file an export writes does not
// depend on the order a database gives rows of equal keys.
#include "hostapp/sample/sample_data.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "host/vordal.h"

namespace hostapp {
namespace {

// A stateless mix of a number, for properties that must not depend on how
// many rows are made (an employee's salary, a cost centre's kind).
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

struct Account {
  std::string_view code;
  bool debit;
  std::string_view name;   // the NOMBRE of its rows, before the employee's name
};

const std::array<Account, 10>& chart() {
  static const std::array<Account, 10> accounts{{
      {"510506", true, "Sueldo básico y recargos"},
      {"510527", true, "Auxilio de transporte"},
      {"510530", true, "Provisión de cesantías"},
      {"261005", false, "Cesantías consolidadas"},
      {"237005", false, "Aporte a salud (EPS)"},
      {"238030", false, "Aporte a pensión"},
      {"132020", false, "Cuota préstamo a empleado"},
      {"425050", false, "Recuperación por incapacidad"},
      {"250505", false, "Nómina por pagar"},
      {"111005", false, "Pago de nómina por transferencia"},
  }};
  return accounts;
}

constexpr std::array<std::string_view, 16> kFirstNames{
    "José", "María", "Andrés", "Sofía", "Martín", "Inés", "Ramón", "Lucía",
    "Joaquín", "Verónica", "Iván", "Mónica", "Nicolás", "Ángela", "Sebastián", "Dolores"};
constexpr std::array<std::string_view, 16> kSurnames{
    "Peña", "Gómez", "Rodríguez", "Martínez", "Hernández", "Muñoz", "Díaz", "Pérez",
    "García", "López", "Sánchez", "Ramírez", "Castaño", "Ibáñez", "Núñez", "Ordóñez"};

// Cost centres come in six: two of kind "G", one "O", two "P" (with
// projects) and one that CCO does not know.
enum class Kind { G, O, P, Missing };
Kind kind_of(unsigned centre) {
  switch (centre % 6) {
    case 0: case 1: return Kind::G;
    case 2: return Kind::O;
    case 3: case 4: return Kind::P;
    default: return Kind::Missing;
  }
}
std::string centre_code(unsigned centre) {
  static constexpr std::array<std::string_view, 4> prefix{"ADM", "OPE", "PRY", "VTA"};
  return fmt::format("{}{:03d}", prefix[static_cast<std::size_t>(kind_of(centre))], centre + 1);
}
std::string project_code(unsigned project) { return fmt::format("PY{:04d}", project + 1); }
bool project_registered(unsigned project) { return project % 5 != 4; }

struct Employee {
  std::string nit, name, centre, project, tercero, factura;
  std::int64_t salary;   // pesos
};

Employee employee(std::uint64_t e, const SampleParameters& sample) {
  const std::uint64_t h = mix(e);
  Employee w;
  w.nit = std::to_string(1'003'000'000ULL + e * 7919ULL);
  w.name = fmt::format("{} {} {}", kFirstNames[h % 16], kSurnames[(h >> 8) % 16],
                       kSurnames[(h >> 16) % 16]);
  const unsigned centre = static_cast<unsigned>((h >> 24) % sample.cost_centres);
  w.centre = centre_code(centre);
  const Kind kind = kind_of(centre);
  if (e % 3 == 0) {
    // Hired through a temporary agency, which invoices the month.
    const unsigned agency = static_cast<unsigned>(e % 7);
    w.tercero = fmt::format("9001{:05d}", 20417 + agency * 1301);
    w.factura = std::to_string(4100 + agency);
  } else if ((kind == Kind::P || kind == Kind::Missing) && sample.projects > 0) {
    w.project = project_code(static_cast<unsigned>((h >> 40) % sample.projects));
  }
  w.salary = 1'300'000 + static_cast<std::int64_t>((h >> 48) % 700) * 10'000;
  return w;
}

// The amounts, in pesos, an employee posts to each account of the chart:
// the debits (salary, transport, severance) equal the credits.
std::array<std::int64_t, 10> amounts(const Employee& w, std::uint64_t e) {
  const std::int64_t s = w.salary, transport = 162'000, severance = s * 833 / 10'000;
  const std::int64_t health = s * 4 / 100, pension = s * 4 / 100;
  const std::int64_t loan = 50'000 + static_cast<std::int64_t>(mix(e + 1) % 5) * 50'000;
  const std::int64_t recovery = (static_cast<std::int64_t>(e % 4) + 1) * 15'000;
  const std::int64_t payable = s / 10;
  const std::int64_t bank = s + transport - health - pension - loan - recovery - payable;
  return {s, transport, severance, severance, health, pension, loan, recovery, payable, bank};
}

void validate(const SampleParameters& s) {
  auto digits = [](std::string_view t, std::size_t n) {
    return t.size() == n && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(s.year, 4) || !digits(s.month, 2) || s.month < "01" || s.month > "12")
    throw std::invalid_argument("the period must be a four-digit year and a month 01 to 12");
  if (s.voucher.empty()) throw std::invalid_argument("the voucher must not be empty");
  if (s.rows_per_group == 0 || s.groups_per_document == 0 || s.cost_centres == 0)
    throw std::invalid_argument("rows per group, groups per document and cost centres must be at least 1");
  if (s.rows < kMinimumRows)
    throw std::invalid_argument(fmt::format(
        "a sample has at least {} movements: each employee posts to {} accounts", kMinimumRows, kMinimumRows));
}

// The columns of MCN in row order, and a value's place in a row of the insert.
#define PLEMA_MCN_TEXT(name, size) name,
#define PLEMA_MCN_REAL(name) name,
enum Column : std::size_t { VORDAL_MCN_COLUMNS(PLEMA_MCN_TEXT, PLEMA_MCN_REAL) kColumns };
#undef PLEMA_MCN_TEXT
#undef PLEMA_MCN_REAL
#define PLEMA_MCN_TEXT(name, size) #name,
#define PLEMA_MCN_REAL(name) #name,
constexpr const char* kColumnNames[] = {VORDAL_MCN_COLUMNS(PLEMA_MCN_TEXT, PLEMA_MCN_REAL)};
#undef PLEMA_MCN_TEXT
#undef PLEMA_MCN_REAL
constexpr std::uint64_t kProgressEvery = 1000;   // rows between two calls of the progress

std::string insert_statement(std::size_t rows) {
  std::string sql = "INSERT INTO MCN (";
  for (std::size_t c = 0; c < kColumns; ++c) (sql += c ? ", " : "") += kColumnNames[c];
  sql += ") VALUES ";
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ",(" : "(";
    for (std::size_t c = 0; c < kColumns; ++c) sql += fmt::format("{}${}", c ? "," : "", r * kColumns + c + 1);
    sql += ')';
  }
  return sql;
}

// Writes MCN rows through one prepared insert of a few rows. SQLite runs a
// one-row insert fastest (it finds each $n parameter by a search through the
// statement's names); a server gains from fewer round trips.
class MovementWriter {
 public:
  explicit MovementWriter(Connection& db)
      : db_(db), batch_(static_cast<std::size_t>(db.dialect().rows_per_insert)), params_(batch_ * kColumns),
        full_(insert_statement(batch_)) {}

  // The next row's kColumns values, in the column order of the insert.
  std::string* next_row() {
    if (pending_ == batch_) flush();
    return &params_[kColumns * pending_++];
  }
  void flush() {
    if (pending_ == batch_) {
      db_.execute(full_, params_);
    } else if (pending_ > 0) {
      params_.resize(pending_ * kColumns);
      db_.execute(insert_statement(pending_), params_);
      params_.resize(batch_ * kColumns);
    }
    pending_ = 0;
  }

 private:
  Connection& db_;
  std::size_t batch_;
  std::vector<std::string> params_;
  std::string full_;
  std::size_t pending_ = 0;
};

// One group of a document: an employee's rows on one account.
struct Group {
  std::size_t employee;   // into the document's employees
  std::size_t account;    // into the chart
  std::uint64_t rows;     // the rows the amount is shared out over
  std::int64_t amount;    // pesos, positive; each row carries its share of it
};

// A document's groups, planned before any row is written, so that its rows
// go in in the export's order (an index grows fastest in its own order).
struct Document {
  std::vector<Employee> employees;
  std::vector<Group> groups;

  std::string_view centre(const Group& g) const { return employees[g.employee].centre; }
  std::string_view nit(const Group& g) const { return employees[g.employee].nit; }
  void sort_in_export_order() {
    std::sort(groups.begin(), groups.end(), [this](const Group& a, const Group& b) {
      const Account& x = chart()[a.account];
      const Account& y = chart()[b.account];
      // Movement type "CR" sorts before "DB".
      return std::tuple(x.code, centre(a), x.debit, nit(a)) < std::tuple(y.code, centre(b), y.debit, nit(b));
    });
  }
};

// The amount in pesos of a group's row r: the rows add up to the amount.
std::int64_t row_amount(const Group& g, std::uint64_t r) {
  const std::int64_t share = g.amount / static_cast<std::int64_t>(g.rows);
  return r + 1 == g.rows ? g.amount - share * static_cast<std::int64_t>(r) : share;
}

// The group's net amount as the export sums it: debits less credits.
std::int64_t net_amount(const Group& g) {
  std::int64_t sum = 0;
  for (std::uint64_t r = 0; r < g.rows; ++r) sum += row_amount(g, r);
  return chart()[g.account].debit ? sum : -sum;
}

// The lines an export writes for one document in export order: its header,
// a line per group, and at every 901st group line of a part the split's
// closing balancing line, continuation header and opening balancing line,
// unless the part balances.
struct DocumentLines {
  std::uint64_t lines = 1;
  unsigned splits = 0;
};
DocumentLines count_lines(const Document& doc) {
  DocumentLines d;
  std::int64_t debit = 0, credit = 0;
  unsigned counter = 0;
  for (const Group& g : doc.groups) {
    ++d.lines;
    const std::int64_t net = net_amount(g);
    if (net > 0) debit += net; else credit -= net;
    if (++counter <= 900) continue;
    counter = 0;
    const std::int64_t difference = credit - debit;
    if (difference != 0) {
      d.lines += 3;
      ++d.splits;
    }
    debit = difference > 0 ? 0 : -difference;
    credit = difference > 0 ? difference : 0;
  }
  return d;
}

// Plans the groups of a document of whole employees, until it has at least
// `planned` groups or the sample has `sample.rows` rows, drawing the rows of
// each group from `state`. Every employee posts to every account of the
// chart, so every document balances. The sample's last employee takes the
// rows that are left, shared out over its groups: it is the last when after
// it the next one might not find a row for each of its accounts.
Document plan_document(const SampleParameters& sample, std::uint64_t planned, std::uint64_t& next_employee,
                       std::uint64_t& state, std::uint64_t& rows) {
  Document doc;
  const std::size_t accounts = chart().size();
  const std::uint64_t most = 2 * sample.rows_per_group - 1;   // rows of a group, at most
  while (doc.groups.size() < planned && rows < sample.rows) {
    const std::uint64_t e = next_employee++;
    doc.employees.push_back(employee(e, sample));
    const std::array<std::int64_t, 10> amount = amounts(doc.employees.back(), e);
    const std::uint64_t left = sample.rows - rows;
    const bool last = left < accounts * (most + 1);
    for (std::size_t a = 0; a < accounts; ++a) {
      std::uint64_t n = 0;
      if (last) {
        n = left / accounts + (a < left % accounts ? 1 : 0);
      } else {
        state = mix(state);
        n = 1 + state % most;
      }
      doc.groups.push_back({doc.employees.size() - 1, a, n, amount[a]});
      rows += n;
    }
  }
  return doc;
}

void load_movements(Connection& db, const SampleParameters& sample, SampleSummary& sum,
                    const SampleProgress& progress) {
  MovementWriter out(db);
  std::uint64_t written = 0;
  std::uint64_t state = 0x504c454d41ULL;   // the stream of the groups' row counts
  std::uint64_t next_employee = 0;
  for (unsigned d = 0; sum.rows < sample.rows; ++d) {
    const std::string documento = std::to_string(10001 + d);
    const std::string dctcmp = std::to_string(84500 + d);
    const std::string periodo = d % 2 == 0 ? "01" : "02";
    const std::uint64_t planned =
        d == 1 && sample.split_document_groups ? sample.split_document_groups : sample.groups_per_document;
    Document doc = plan_document(sample, planned, next_employee, state, sum.rows);
    doc.sort_in_export_order();
    for (const Group& g : doc.groups) {
      const Account& account = chart()[g.account];
      const Employee& w = doc.employees[g.employee];
      for (std::uint64_t r = 0; r < g.rows; ++r) {
        std::string* v = out.next_row();
        v[COMPROBANTE] = sample.voucher;
        v[DOCUMENTO] = documento;
        v[COD_CONTABLE] = account.code;
        v[NOMBRE] = fmt::format("{} - {}", account.name, w.name);
        v[DCTCMP] = dctcmp;
        v[TERCERO] = w.tercero;
        v[NIT] = w.nit;
        v[N_FACTURA] = w.factura;
        v[COSTO] = w.centre;
        v[VALOR] = std::to_string(row_amount(g, r));
        v[TIPO] = account.debit ? "DB" : "CR";
        v[ANO_N] = sample.year;
        v[MES_N] = sample.month;
        v[PERIODO_N] = periodo;
        v[CCOSTO] = w.centre;
        v[PROYECTO] = w.project;
        if (progress && ++written % kProgressEvery == 0) progress(written);
      }
    }
    const DocumentLines lines = count_lines(doc);
    ++sum.documents;
    sum.groups += doc.groups.size();
    sum.expected_lines += lines.lines;
    sum.splits += lines.splits;
    if (doc.groups.size() > sum.largest_document_groups) {
      sum.largest_document_groups = doc.groups.size();
      sum.largest_document = documento;
    }
  }
  out.flush();
}

// The last day of a month, as YYYY-MM-DD.
std::string period_date(int year, unsigned month) {
  using namespace std::chrono;
  const year_month_day_last last{std::chrono::year{year}, month_day_last{std::chrono::month{month}}};
  return fmt::format("{:04d}-{:02d}-{:02d}", year, month, static_cast<unsigned>(last.day()));
}

// The company's periods: every month of the sample's year and the year before.
void load_periods(Connection& db, const SampleParameters& sample) {
  const int year = std::stoi(sample.year);
  for (int y = year - 1; y <= year; ++y)
    for (unsigned m = 1; m <= 12; ++m)
      db.execute("INSERT INTO CPC (CIA, ANO, MES, FECHA) VALUES ($1, $2, $3, $4) ON CONFLICT DO NOTHING",
                 {sample.company, fmt::format("{:04d}", y), fmt::format("{:02d}", m), period_date(y, m)});
}

// Cost centres of kind G, O and P with their divisions (every fifth has
// none); those of the fourth kind stay out of CCO. Projects with their
// project element; every fifth stays out of WAD.
void load_cost_objects(Connection& db, const SampleParameters& sample) {
  for (unsigned c = 0; c < sample.cost_centres; ++c) {
    const Kind kind = kind_of(c);
    if (kind == Kind::Missing) continue;
    const std::string tipo = kind == Kind::G ? "G" : kind == Kind::O ? "O" : "P";
    const std::string division = c % 5 == 4 ? "" : fmt::format("{:02d}00", c % 4 + 1);
    db.execute("INSERT INTO CCO (COSTO, TIPO, DIVISION) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
               {centre_code(c), tipo, division});
  }
  for (unsigned p = 0; p < sample.projects; ++p) {
    if (!project_registered(p)) continue;
    db.execute("INSERT INTO WAD (TIPO, CODIGO, VALOR) VALUES ('PROYE', $1, $2) ON CONFLICT DO NOTHING",
               {project_code(p), fmt::format("PEP-{}-{:04d}", sample.year, p + 1)});
  }
}

// The settings the export reads: company, site, and tracing off.
void load_settings(Connection& db, const SampleParameters& sample) {
  const std::array<std::array<std::string, 2>, 3> settings{{
      {"CIAUSR", sample.company}, {"IDSEDE", sample.site}, {"Visualizar DLL PLEMA", "0"}}};
  for (const auto& [name, value] : settings)
    db.execute("INSERT INTO VSV (NOMBRE, VALOR) VALUES ($1, $2) ON CONFLICT DO NOTHING", {name, value});
}

}  // namespace

std::uint64_t period_movements(Connection& db, const SampleParameters& sample) {
  auto rows = db.query("SELECT COUNT(*) FROM MCN WHERE ANO_N = $1 AND MES_N = $2 AND COMPROBANTE = $3",
                       {sample.year, sample.month, sample.voucher});
  if (rows->next() != Rows::Step::Row) throw DatabaseError("counting the movements: " + rows->error());
  const std::string_view t = rows->text(0);
  std::uint64_t n = 0;
  std::from_chars(t.data(), t.data() + t.size(), n);
  return n;
}

SampleSummary load_sample(Connection& db, const SampleParameters& sample, const SampleProgress& progress) {
  validate(sample);
  SampleSummary sum;
  db.begin();
  try {
    if (const std::uint64_t n = period_movements(db, sample))
      throw SampleExists(fmt::format("the database already holds {} movements of voucher {} in {}-{}",
                                     n, sample.voucher, sample.year, sample.month));
    load_periods(db, sample);
    load_cost_objects(db, sample);
    load_settings(db, sample);
    load_movements(db, sample, sum, progress);
    db.commit();
  } catch (...) {
    try {
      db.execute("ROLLBACK");
    } catch (const DatabaseError&) {
      // The connection has gone; the database drops the transaction itself.
    }
    throw;
  }
  return sum;
}

}  // namespace hostapp

#include "hostapp/report/reconciliation.h"

#include <cmath>
#include <cstdlib>

#include "hostapp/lib/encoding.h"
#include "platform/text.h"

namespace hostapp::report {
namespace {

// The movements of the voucher and period, netted per document and account.
// A type counts as a debit when its first two characters are "DB", as the
// export reads it; NULL amounts count as nothing.
constexpr std::string_view kStatement =
    "SELECT DOCUMENTO, COD_CONTABLE, "
    "COALESCE(SUM(CASE WHEN substr(TIPO, 1, 2) = 'DB' THEN VALOR ELSE -VALOR END), 0), COUNT(*) "
    "FROM MCN WHERE ANO_N = $1 AND MES_N = $2 AND COMPROBANTE = $3 "
    "GROUP BY DOCUMENTO, COD_CONTABLE ORDER BY DOCUMENTO NULLS FIRST, COD_CONTABLE";

// A value as the export's selection compares it: converted, cut to its
// field, trailing blanks cut, back in UTF-8.
std::string selection_value(const std::string& utf8, std::size_t width) {
  std::string cp = to_cp1252(utf8);
  if (cp.size() > width) cp.resize(width);
  return to_utf8(platform::clip(cp));
}

// The text of a host column as the export holds it: Windows-1252, cut to
// the room of its buffer, trailing blanks cut.
std::string column_text(std::string_view utf8, std::size_t room) {
  std::string cp = to_cp1252(utf8);
  if (cp.size() > room) cp.resize(room);
  return std::string(platform::clip(cp));
}

void add_to(std::map<std::string, Amounts>& map, const std::string& key, const Amounts& a) {
  map[key].add(a);
}

}  // namespace

void Amounts::add(const Amounts& a) {
  file_lines += a.file_lines;
  file_net += a.file_net;
  movements += a.movements;
  payroll_cents += a.payroll_cents;
}

Agreement agreement(const Amounts& a) {
  const std::int64_t d = std::llabs(a.difference_cents());
  if (d == 0) return Agreement::Equal;
  return d <= a.bound_cents() ? Agreement::Rounding : Agreement::Real;
}

std::string file_account(std::string_view utf8) {
  std::string cp = column_text(utf8, 30);
  if (cp.size() > 10) cp.resize(10);
  for (char& c : cp)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return std::string(platform::clip(cp));
}

struct Reconciliation::PayrollDocument {
  std::string key;        // Windows-1252, as the export compares it
  std::string shown;      // UTF-8, as stored
  std::map<std::string, Amounts> accounts;
};

Reconciliation::Reconciliation(Connection& db, const journal::RunKey& key) {
  rows_ = db.query(kStatement, {selection_value(key.year, 4), selection_value(key.month, 2),
                                selection_value(key.voucher, 6)});
}

Reconciliation::~Reconciliation() = default;

bool Reconciliation::next_payroll(PayrollDocument& doc) {
  if (!row_) step();
  if (!row_) return false;
  doc.key = column_text(rows_->text(0), 20);
  doc.shown = std::string(rows_->text(0));
  doc.accounts.clear();
  while (row_ && column_text(rows_->text(0), 20) == doc.key) {
    Amounts a;
    a.payroll_cents = std::llround(rows_->real(2) * 100.0);
    a.movements = std::atoll(std::string(rows_->text(3)).c_str());
    add_to(doc.accounts, file_account(rows_->text(1)), a);
    step();
  }
  return true;
}

void Reconciliation::step() {
  row_ = false;
  if (ended_) return;
  const Rows::Step s = rows_->next();
  if (s == Rows::Step::Error) throw DatabaseError(rows_->error());
  row_ = s == Rows::Step::Row;
  ended_ = !row_;
}

void Reconciliation::begin_document(std::uint64_t part_line) {
  if (file_open_) compare();
  file_open_ = true;
  part_line_ = part_line;
  file_doc_.clear();
}

void Reconciliation::lines(const std::string& account, std::int64_t count, Pesos net) {
  Amounts& a = file_doc_[account];
  a.file_lines += count;
  a.file_net += net;
}

void Reconciliation::account_total(const std::string& account, const Amounts& a) {
  if (accounts_.size() < kAccounts || accounts_.count(account)) {
    accounts_[account].add(a);
  } else {
    accounts_["(other accounts)"].add(a);
  }
}

// The document in hand (the file's, when one is open) against the
// payroll's next one.
void Reconciliation::compare() {
  PayrollDocument payroll;
  const bool in_payroll = next_payroll(payroll);
  DocumentResult r;
  r.ordinal = ++ordinal_;
  r.in_file = file_open_;
  r.in_payroll = in_payroll;
  r.document = in_payroll ? payroll.shown : "";
  r.part_line = file_open_ ? part_line_ : 0;
  std::map<std::string, Amounts> both = std::move(file_doc_);
  file_doc_.clear();
  for (auto& [account, a] : payroll.accounts) {
    Amounts& b = both[account];
    b.movements += a.movements;
    b.payroll_cents += a.payroll_cents;
  }
  for (const auto& [account, a] : both) {
    r.amounts.add(a);
    account_total(account, a);
    const Agreement kind = agreement(a);
    if (kind == Agreement::Equal) continue;
    if (kind > r.worst) r.worst = kind;
    auto& list = kind == Agreement::Real ? real_ : rounding_;
    ++(kind == Agreement::Real ? real_count_ : rounding_count_);
    if (list.size() < kListed) list.push_back({r.ordinal, r.in_payroll, r.document, r.part_line, account, a, kind});
  }
  total_.add(r.amounts);
  if (on_document) on_document(r);
  file_open_ = false;
}

void Reconciliation::finish() {
  if (file_open_) compare();
  // The payroll's documents that the file lacks: compared with nothing.
  for (;;) {
    if (!row_) step();
    if (!row_) break;
    compare();
  }
}

}  // namespace hostapp::report

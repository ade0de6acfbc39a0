#include "hostapp/report/reconciliation.h"

#include <cmath>

#include "hostapp/lib/encoding.h"
#include "platform/picture.h"
#include "platform/text.h"

namespace hostapp::report {
namespace {

// The movements of the voucher and period in the export's order.
constexpr std::string_view kStatement =
    "SELECT DOCUMENTO, COD_CONTABLE, CCOSTO, TIPO, NIT, VALOR, PERIODO_N, DCTCMP, NOMBRE "
    "FROM MCN WHERE ANO_N = $1 AND MES_N = $2 AND COMPROBANTE = $3 "
    "ORDER BY COMPROBANTE NULLS FIRST, DOCUMENTO NULLS FIRST, COD_CONTABLE NULLS FIRST, "
    "CCOSTO NULLS FIRST, TIPO NULLS FIRST, NIT NULLS FIRST";
enum Column { kDocumento, kCuenta, kCcosto, kTipo, kNit, kValor, kPeriodo, kDctcmp, kNombre };

// A value as the export's selection compares it: converted, cut to its
// field, trailing blanks cut, back in UTF-8.
std::string selection_value(const std::string& utf8, std::size_t width) {
  std::string cp = to_cp1252(utf8);
  if (cp.size() > width) cp.resize(width);
  return to_utf8(platform::clip(cp));
}

// A host column as the export's row buffer holds it (Windows-1252, cut to
// `room`), then cut to `width` and its trailing blanks cut: a field of the
// break keys, or the text a comparison sees.
std::string field(std::string_view utf8, std::size_t room, std::size_t width) {
  std::string cp = to_cp1252(utf8);
  if (cp.size() > room) cp.resize(room);
  if (cp.size() > width) cp.resize(width);
  cp.resize(platform::clip(cp).size());
  return cp;
}

std::string trimmed_front(std::string s) {
  const std::size_t lead = s.find_first_not_of(' ');
  return lead == std::string::npos ? std::string() : s.substr(lead);
}

std::int64_t to_cents(double v) { return std::llround(v * 100.0); }

Pesos magnitude(Pesos p) { return p < 0 ? -p : p; }

}  // namespace

void Amounts::add(const Amounts& a) {
  file_lines += a.file_lines;
  file_net += a.file_net;
  file_debits += a.file_debits;
  file_credits += a.file_credits;
  movements += a.movements;
  groups += a.groups;
  payroll_cents += a.payroll_cents;
  payroll_debit_cents += a.payroll_debit_cents;
  payroll_credit_cents += a.payroll_credit_cents;
  rounding_cents += a.rounding_cents;
}

void Amounts::add_line(Pesos amount) {
  ++file_lines;
  file_net += amount;
  (amount > 0 ? file_debits : file_credits) += magnitude(amount);
}

Agreement agreement(const Amounts& a) {
  if (a.difference_cents() == 0 && a.rounding_cents == 0) return Agreement::Equal;
  return a.unexplained_cents() == 0 ? Agreement::Rounding : Agreement::Real;
}

std::string file_account(std::string_view utf8) {
  std::string cp = field(utf8, 30, 10);
  for (char& c : cp)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return std::string(platform::clip(cp));
}

// A group of movements as the export nets it: one detail line.
struct Reconciliation::Group {
  std::string keys;            // the break keys, each field at its width
  std::string account;         // as the file shows it
  double net = 0;
  std::int64_t movements = 0;
  std::vector<Movement> shown;
};

struct Reconciliation::PayrollDocument {
  bool has_header = true;
  std::string number;          // the export's 8 characters, blanks cut (Windows-1252)
  std::string shown;           // the first row's DOCUMENTO as stored (UTF-8)
  std::string reference;       // the header's columns 42-49, leading blanks cut
  std::map<std::string, Amounts> accounts;
  std::map<std::string, std::vector<Movement>> movements;   // the first kMovementsShown of each account

  bool holds(const FileDocument& f) const {
    if (f.has_header != has_header) return false;
    if (!has_header) return true;
    return f.reference == reference && (!f.named || f.number == number);
  }
};

namespace {
std::string identity(const std::string& reference, const std::string* number) {
  return reference + '\n' + (number ? "=" + *number : std::string("*"));
}
}  // namespace

Reconciliation::Reconciliation(Connection& db, const journal::RunKey& key) {
  rows_ = db.query(kStatement, {selection_value(key.year, 4), selection_value(key.month, 2),
                                selection_value(key.voucher, 6)});
}

Reconciliation::~Reconciliation() = default;

void Reconciliation::close_group() {
  if (!group_ || !reading_) return;
  const Group& g = *group_;
  Amounts a;
  a.movements = g.movements;
  a.groups = 1;
  a.payroll_cents = to_cents(g.net);
  // The line's amount: the net rounded half away from zero, as the file's
  // picture rounds it.
  a.rounding_cents = static_cast<std::int64_t>(std::round(g.net)) * 100 - a.payroll_cents;
  (g.net > 0 ? a.payroll_debit_cents : a.payroll_credit_cents) += a.payroll_cents > 0 ? a.payroll_cents
                                                                                     : -a.payroll_cents;
  reading_->accounts[g.account].add(a);
  std::vector<Movement>& kept = reading_->movements[g.account];
  for (const Movement& m : g.shown)
    if (kept.size() < kMovementsShown) kept.push_back(m);
  group_.reset();
}

// Reads rows until one more document is complete, and puts it in the window.
bool Reconciliation::pull() {
  while (!ended_) {
    const Rows::Step s = rows_->next();
    if (s == Rows::Step::Error) throw DatabaseError(rows_->error());
    if (s == Rows::Step::End) {
      ended_ = true;
      close_group();
      if (!reading_) return false;
      window_.push_back(std::move(*reading_));
      reading_.reset();
      return true;
    }
    const std::string document = field(rows_->text(kDocumento), 20, 20);
    std::string keys;
    const auto key = [&](Column c, std::size_t room, std::size_t width) {
      std::string f = field(rows_->text(c), room, width);
      f.resize(width, ' ');
      keys += f;
    };
    key(kPeriodo, 2, 2);
    key(kCuenta, 30, 16);
    key(kNit, 20, 12);
    key(kCcosto, 20, 20);
    key(kDocumento, 20, 8);
    // A group ends when the keys change; its line comes before the header
    // of a document that begins at this row.
    if (group_ && group_->keys != keys) close_group();
    bool complete = false;
    // A document begins where the number differs from the 8 characters the
    // export keeps of the one before (blank before the first).
    if (document != last_document_ || !reading_) {
      const bool begins = document != last_document_;
      if (reading_) {
        window_.push_back(std::move(*reading_));
        complete = true;
      }
      reading_ = std::make_unique<PayrollDocument>();
      reading_->has_header = begins;
      reading_->number = field(rows_->text(kDocumento), 20, 8);
      reading_->shown = std::string(rows_->text(kDocumento));
      const std::string n8 =
          platform::format(platform::to_number(field(rows_->text(kDctcmp), 20, 20)), platform::Picture::N_8);
      reading_->reference = trimmed_front(n8);
      last_document_ = reading_->number;
    }
    if (!group_) {
      group_ = std::make_unique<Group>();
      group_->keys = keys;
      group_->account = file_account(rows_->text(kCuenta));
    }
    const double value = rows_->is_null(kValor) ? 0.0 : rows_->number(kValor).value_or(0.0);
    const bool debit = field(rows_->text(kTipo), 2, 2) == "DB";
    group_->net += debit ? value : -value;
    ++group_->movements;
    (debit ? control_debits_ : control_credits_) += to_cents(value);
    if (group_->shown.size() < kMovementsShown)
      group_->shown.push_back({std::string(rows_->text(kNombre)), std::string(rows_->text(kNit)),
                               std::string(rows_->text(kCcosto)), std::string(rows_->text(kTipo)),
                               to_cents(value)});
    if (complete) return true;
  }
  return false;
}

void Reconciliation::account_total(const std::string& account, const Amounts& a) {
  if (accounts_.size() < kAccounts || accounts_.count(account)) {
    accounts_[account].add(a);
  } else {
    accounts_["(other accounts)"].add(a);
  }
}

// Compares the accounts of one document and hands its result on.
void Reconciliation::result(DocumentResult& r, const std::map<std::string, Amounts>& accounts,
                            std::map<std::string, std::vector<Movement>>* movements) {
  r.ordinal = ++ordinal_;
  const bool one_side = r.status != DocumentResult::Status::Matched;
  for (const auto& [account, a] : accounts) {
    r.amounts.add(a);
    account_total(account, a);
    const std::int64_t off = one_side ? a.difference_cents() : a.unexplained_cents();
    (off > 0 ? r.over_cents : r.under_cents) += off > 0 ? off : -off;
    if (one_side) continue;
    const Agreement kind = agreement(a);
    if (kind == Agreement::Equal) continue;
    if (kind > r.worst) r.worst = kind;
    auto& list = kind == Agreement::Real ? real_ : rounding_;
    ++(kind == Agreement::Real ? real_count_ : rounding_count_);
    if (list.size() >= kListed) continue;
    Difference d{r.ordinal, r.status, r.document, r.part_line, account, a, kind, {}};
    if (kind == Agreement::Real && movements) {
      if (auto m = movements->find(account); m != movements->end()) d.movements = std::move(m->second);
    }
    list.push_back(std::move(d));
  }
  if (one_side) {
    r.worst = Agreement::Real;
    ++real_count_;
    if (real_.size() < kListed) real_.push_back({r.ordinal, r.status, r.document, r.part_line, "", r.amounts,
                                                 Agreement::Real, {}});
  }
  total_.add(r.amounts);
  if (on_document) on_document(r);
}

void Reconciliation::missing_in_file(PayrollDocument& p) {
  DocumentResult r;
  r.status = DocumentResult::Status::MissingInFile;
  r.document = p.shown;
  r.reference = p.reference;
  result(r, p.accounts, nullptr);
}

void Reconciliation::document(const FileDocument& f) {
  std::size_t at = 0;
  for (;; ++at) {
    if (at == window_.size() && (window_.size() >= kWindow || !pull())) break;
    if (window_[at].holds(f)) break;
  }
  DocumentResult r;
  r.reference = f.reference;
  r.part_line = f.line;
  r.last_line = f.last_line;
  std::map<std::string, Amounts> accounts = f.accounts;
  if (at < window_.size()) {
    for (std::size_t i = 0; i < at; ++i) missing_in_file(window_[i]);
    PayrollDocument& p = window_[at];
    r.document = p.shown;
    for (const auto& [account, a] : p.accounts) accounts[account].add(a);
    matched_.insert(identity(p.reference, &p.number));
    matched_.insert(identity(p.reference, nullptr));
    result(r, accounts, &p.movements);
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    return;
  }
  r.document = f.named ? to_utf8(f.number) : "";
  const bool again = f.has_header && matched_.count(identity(f.reference, f.named ? &f.number : nullptr));
  r.status = again ? DocumentResult::Status::Again : DocumentResult::Status::MissingInPayroll;
  if (again && again_++ == 0) again_line_ = f.line;
  result(r, accounts, nullptr);
}

void Reconciliation::finish() {
  while (!window_.empty() || pull()) {
    missing_in_file(window_.front());
    window_.pop_front();
  }
}

}  // namespace hostapp::report

#pragma once
// The reconciliation of an interface file with the payroll it came from:
// the movements of one voucher and period, read by a statement of its own
// (not through the export) in the export's order and cut into the export's
// groups, against the detail lines of the file per document and account.
//
// Rounding is computed, not bounded: a detail line carries its group's net
// rounded to whole pesos, half away from zero, so the payroll's side of a
// document and account holds what its lines must carry (the groups' nets,
// each rounded) beside its exact cents. A file that carries exactly that
// differs from the cents by the rounding alone; any other difference, one
// peso included, is real.
//
// Documents are matched by identity, not by position: a document of the
// file (its parts joined) is the payroll's document of the same header
// reference and, where the header names it (class NM), the same number; a
// document without a header is the payroll's first one when its number is
// blank. The payroll's documents come in order and are held a bounded
// number ahead, so that a document missing on one side is one result and
// the others still meet their own. Memory holds that window, whatever the
// payroll's size.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hostapp/db/connection.h"
#include "hostapp/journal/journal.h"
#include "hostapp/verify/verify.h"

namespace hostapp::report {

// The two sides of one account, of one document or of the whole voucher.
// Debits and credits are the lines' (and the groups'): positive nets are
// debits, the magnitudes of the others credits.
struct Amounts {
  std::int64_t file_lines = 0;
  Pesos file_net = 0, file_debits = 0, file_credits = 0;
  std::int64_t movements = 0, groups = 0;
  std::int64_t payroll_cents = 0;            // the groups' nets, each in whole cents
  std::int64_t payroll_debit_cents = 0, payroll_credit_cents = 0;
  std::int64_t rounding_cents = 0;           // what the groups' lines must carry, less payroll_cents

  std::int64_t difference_cents() const { return static_cast<std::int64_t>(file_net * 100) - payroll_cents; }
  // The part of the difference that rounding does not explain.
  std::int64_t unexplained_cents() const { return difference_cents() - rounding_cents; }
  void add(const Amounts& a);
  void add_line(Pesos amount);
};

enum class Agreement { Equal, Rounding, Real };
Agreement agreement(const Amounts& a);

// A movement behind a difference, as the payroll holds it (UTF-8).
struct Movement {
  std::string name, third_party, cost_centre, type;
  std::int64_t cents = 0;   // VALOR as stored, in cents
};

// One document, as the two sides hold it.
struct DocumentResult {
  enum class Status { Matched, MissingInFile, MissingInPayroll, Again };
  std::uint64_t ordinal = 0;         // from 1, in order
  Status status = Status::Matched;
  std::string document;              // the payroll's number (UTF-8); "" when blank or not in the payroll
  std::string reference;             // the header's reference, as the file or the payroll gives it
  std::uint64_t part_line = 0;       // the file line its first part begins at; 0 when not in the file
  std::uint64_t last_line = 0;       // its last line in the file
  Amounts amounts;
  Agreement worst = Agreement::Equal;
  // What rounding does not explain, account by account, in cents: where the
  // file holds more than the payroll, and where less (both positive).
  std::int64_t over_cents = 0, under_cents = 0;
  bool in_file() const { return status != Status::MissingInFile; }
  bool in_payroll() const { return status == Status::Matched || status == Status::MissingInFile; }
};

// A document and account whose sides differ; account "" for a document
// missing on one side, which is one difference whatever its accounts.
struct Difference {
  std::uint64_t ordinal = 0;
  DocumentResult::Status status = DocumentResult::Status::Matched;
  std::string document;              // UTF-8
  std::uint64_t part_line = 0;
  std::string account;               // Windows-1252, as the file holds it
  Amounts amounts;
  Agreement kind = Agreement::Real;
  std::vector<Movement> movements;   // the first kMovementsShown behind it (of amounts.movements)
};

// A document of the file, its parts joined: what the file side hands over.
struct FileDocument {
  std::uint64_t line = 0, last_line = 0;
  bool has_header = false;
  bool named = false;                // the header names the document (class NM)
  std::string number;                // then its number, blanks cut (Windows-1252)
  std::string reference;             // columns 42-49, leading blanks cut
  std::map<std::string, Amounts> accounts;   // file_lines and file amounts only
};

class Reconciliation {
 public:
  static constexpr std::size_t kListed = 1000;        // differences kept of each kind
  static constexpr std::size_t kAccounts = 10000;     // accounts totalled apart
  static constexpr std::size_t kWindow = 512;         // payroll documents held ahead
  static constexpr std::size_t kMovementsShown = 20;  // movements kept behind a difference

  // Runs the statement on `db` for the voucher and period of `key`.
  // Throws DatabaseError.
  Reconciliation(Connection& db, const journal::RunKey& key);
  ~Reconciliation();

  // Called for each document as it is compared, in order.
  std::function<void(const DocumentResult&)> on_document;

  // The file's documents, in file order. Throws DatabaseError.
  void document(const FileDocument& d);
  // The end of the file's side: the payroll's documents it lacks are
  // compared with nothing. Throws DatabaseError.
  void finish();

  const Amounts& total() const { return total_; }
  const std::map<std::string, Amounts>& accounts() const { return accounts_; }
  const std::vector<Difference>& real() const { return real_; }
  const std::vector<Difference>& rounding() const { return rounding_; }
  std::uint64_t real_count() const { return real_count_; }
  std::uint64_t rounding_count() const { return rounding_count_; }
  std::uint64_t documents() const { return ordinal_; }
  // Documents the file holds more than once, and the first such line.
  std::uint64_t again() const { return again_; }
  std::uint64_t again_line() const { return again_line_; }
  // Movements and their control totals: debits ("DB") and credits, cents.
  std::int64_t control_debit_cents() const { return control_debits_; }
  std::int64_t control_credit_cents() const { return control_credits_; }
  bool reconciled() const { return real_count_ == 0 && again_ == 0; }

 private:
  struct PayrollDocument;
  struct Group;
  bool pull();   // one more payroll document into the window; false at the end
  void step();
  void close_group();
  void result(DocumentResult& r, const std::map<std::string, Amounts>& accounts,
              std::map<std::string, std::vector<Movement>>* movements);
  void missing_in_file(PayrollDocument& p);
  void account_total(const std::string& account, const Amounts& a);

  std::unique_ptr<Rows> rows_;
  bool ended_ = false;
  std::unique_ptr<Group> group_;                  // the group being read
  std::unique_ptr<PayrollDocument> reading_;      // the payroll document being read
  std::string last_document_;                     // its number as the export keeps it (8 characters)
  bool any_row_ = false;
  std::deque<PayrollDocument> window_;
  std::set<std::string> matched_;                 // identities met so far
  std::uint64_t ordinal_ = 0, again_ = 0, again_line_ = 0;
  Amounts total_;
  std::map<std::string, Amounts> accounts_;
  std::vector<Difference> real_, rounding_;
  std::uint64_t real_count_ = 0, rounding_count_ = 0;
  std::int64_t control_debits_ = 0, control_credits_ = 0;
};

// The account as the file shows it: the first ten characters of `utf8` in
// Windows-1252, control characters as blanks, trailing blanks cut.
std::string file_account(std::string_view utf8);

}  // namespace hostapp::report

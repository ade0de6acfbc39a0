#pragma once
// The reconciliation of an interface file with the payroll it came from:
// the movements of one voucher and period, summed per document and account
// by a statement of its own (not through the export), against the net of
// the file's detail lines per document and account.
//
// Both sides come in document order, the file's as it is read and the
// payroll's as the statement streams it, so that memory holds one document
// of each at a time. Documents are matched in order: the n-th document of
// the file with the n-th of the payroll. An account is the file's: the
// first ten characters of the movement's account, as Windows-1252.
//
// A detail line carries its group's net rounded to whole pesos, so each
// line may differ from the cents of the payroll by half a peso at most: a
// difference within half a peso for each line of that document and
// account is rounding; any other is a real difference.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostapp/db/connection.h"
#include "hostapp/journal/journal.h"
#include "hostapp/verify/verify.h"

namespace hostapp::report {

// The two sides of one account, of one document or of the whole voucher.
struct Amounts {
  std::int64_t file_lines = 0;
  Pesos file_net = 0;                // debits positive, credits negative
  std::int64_t movements = 0;
  std::int64_t payroll_cents = 0;    // the movements' net: "DB" adds, every other type subtracts

  std::int64_t difference_cents() const { return static_cast<std::int64_t>(file_net * 100) - payroll_cents; }
  // What rounding the file's lines may account for: half a peso a line.
  std::int64_t bound_cents() const { return 50 * file_lines; }
  void add(const Amounts& a);
};

enum class Agreement { Equal, Rounding, Real };
Agreement agreement(const Amounts& a);

// One document, as the two sides hold it.
struct DocumentResult {
  std::uint64_t ordinal = 0;         // from 1, in order
  bool in_file = false, in_payroll = false;
  std::string document;              // the payroll's number (UTF-8); "" when blank or not in the payroll
  std::uint64_t part_line = 0;       // the file line its first part begins at; 0 when not in the file
  Amounts amounts;
  Agreement worst = Agreement::Equal;
};

// A document and account whose sides differ.
struct Difference {
  std::uint64_t ordinal = 0;
  bool in_payroll = false;           // the document is the payroll's
  std::string document;              // UTF-8
  std::uint64_t part_line = 0;
  std::string account;               // Windows-1252, as the file holds it
  Amounts amounts;
  Agreement kind = Agreement::Real;
};

class Reconciliation {
 public:
  static constexpr std::size_t kListed = 1000;       // differences kept of each kind
  static constexpr std::size_t kAccounts = 10000;    // accounts totalled apart

  // Runs the statement on `db` for the voucher and period of `key`.
  // Throws DatabaseError.
  Reconciliation(Connection& db, const journal::RunKey& key);
  ~Reconciliation();

  // Called for each document as it is compared, in order.
  std::function<void(const DocumentResult&)> on_document;

  // The file's side, in order: a document begins at the line of its first
  // part, then the nets of its detail lines per account, part by part.
  void begin_document(std::uint64_t part_line);
  void lines(const std::string& account, std::int64_t count, Pesos net);
  // The end of the file: the document in hand and the payroll's documents
  // that the file lacks are compared. Throws DatabaseError.
  void finish();

  const Amounts& total() const { return total_; }
  const std::map<std::string, Amounts>& accounts() const { return accounts_; }
  const std::vector<Difference>& real() const { return real_; }
  const std::vector<Difference>& rounding() const { return rounding_; }
  std::uint64_t real_count() const { return real_count_; }
  std::uint64_t rounding_count() const { return rounding_count_; }
  std::uint64_t documents() const { return ordinal_; }
  std::int64_t largest_bound_cents() const { return largest_bound_; }
  bool reconciled() const { return real_count_ == 0; }

 private:
  struct PayrollDocument;
  bool next_payroll(PayrollDocument& doc);
  void step();   // the next row of the statement, if any
  void compare();
  void account_total(const std::string& account, const Amounts& a);

  std::unique_ptr<Rows> rows_;
  bool row_ = false;                 // rows_ stands on a row not yet taken
  bool ended_ = false;               // the statement has given its last row
  bool file_open_ = false;
  std::uint64_t part_line_ = 0;
  std::map<std::string, Amounts> file_doc_;   // the file's document in hand
  std::uint64_t ordinal_ = 0;
  Amounts total_;
  std::map<std::string, Amounts> accounts_;
  std::vector<Difference> real_, rounding_;
  std::uint64_t real_count_ = 0, rounding_count_ = 0;
  std::int64_t largest_bound_ = 0;
};

// The account as the file shows it: the first ten characters of `utf8` in
// Windows-1252, control characters as blanks, trailing blanks cut.
std::string file_account(std::string_view utf8);

}  // namespace hostapp::report

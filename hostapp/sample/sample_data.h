#pragma once
// A deterministic sample payroll period for the host tables: the movements of
// one voucher in one accounting period (MCN), the company's accounting
// periods (CPC), cost centres (CCO), projects (WAD) and the host settings the
// export reads (VSV). The same parameters always give the same rows, on
// SQLite and on PostgreSQL alike. The tables must exist (ensure_schema).
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "hostapp/db/connection.h"
#include "procedure/module_interface.h"

namespace hostapp {

struct SampleParameters {
  std::uint64_t rows = 5000;          // movements of the period and voucher
  std::string year = "2026";          // ANO_N, four digits
  std::string month = "11";           // MES_N, two digits
  std::string voucher = plema::kDefaultVoucher;   // COMPROBANTE: what an export takes unless told
  std::string company = "01";         // CPC.CIA and the CIAUSR setting
  std::string site = "CO01";          // the IDSEDE setting
  unsigned rows_per_group = 3;        // average; a group has 1 to 2n-1 rows (the last employee's up to 2n)
  unsigned groups_per_document = 120;
  // The groups of the second document, so large that it is split; 0 gives
  // the second document groups_per_document groups like the others.
  unsigned split_document_groups = 950;
  unsigned cost_centres = 24;         // of every kind, some missing from CCO
  unsigned projects = 12;             // some missing from WAD
};

// What a load made, and what an export of it writes.
struct SampleSummary {
  std::uint64_t rows = 0;
  std::uint64_t groups = 0;            // detail lines of the groups
  unsigned documents = 0;
  std::string largest_document;        // DOCUMENTO of the document with most groups
  std::uint64_t largest_document_groups = 0;
  unsigned splits = 0;                 // document parts closed with balancing lines
  std::uint64_t expected_lines = 0;    // headers + group lines + balancing lines
};

// The period and voucher already hold movements: a second load would double
// them.
class SampleExists : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The fewest movements a sample has: one employee's, a group on each account
// of the payroll's chart.
constexpr std::uint64_t kMinimumRows = 10;

// Told the movements written so far, every thousand.
using SampleProgress = std::function<void(std::uint64_t rows)>;

// Loads the sample in one transaction. Every document ends on a whole
// employee, whose debits and credits are equal, so every document balances. Refuses, with SampleExists and nothing
// written, when MCN already holds movements of the sample's period and voucher.
// Rows of CPC, CCO, WAD and VSV that already exist are left as they are.
// Throws DatabaseError when the database refuses a statement, and
// std::invalid_argument for parameters it cannot honour (a malformed period, zero
// rows per group or groups per document, fewer than kMinimumRows rows).
SampleSummary load_sample(Connection& db, const SampleParameters& sample,
                          const SampleProgress& progress = {});

// The movements MCN holds for the sample's period and voucher.
std::uint64_t period_movements(Connection& db, const SampleParameters& sample);

}  // namespace hostapp

#pragma once
// The close report: one self-contained HTML page that shows an interface
// file to the people who sign the close, and, with the host database, the
// export that left it and its reconciliation with the payroll.
//
// The file is read once, through one descriptor, by the checker of `plema
// verify`, in bounded memory: its hash (and the hashes of the beginnings the
// journal's exports to that name left) comes from the very bytes checked;
// the long tables and the file's side of the reconciliation are written to
// temporary files as the parts come, the tables fold on the page, the chart
// keeps a fixed number of bars. An appended file is cut into the runs of
// lines each recorded export left, and each run is reconciled with its own
// export's voucher and period. Every text
// from the file or the database reaches the page escaped. The page is
// written as an interface file is (platform/linefile.h): to a new file in
// the folder of its name, renamed over it, so that the name never holds
// half a page; with the mode of the user's own old page; a device or a pipe
// in place; under the rules of shared folders.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostapp/db/connection.h"
#include "hostapp/journal/journal.h"
#include "hostapp/lib/json.h"
#include "hostapp/report/html.h"
#include "hostapp/verify/verify.h"

namespace hostapp::report {

struct Request {
  std::string file;                 // the interface file
  std::string html;                 // where the page goes; "" for none
  // The host database: its journal tells which export left the file, and
  // its movements are reconciled. Empty (and `payroll` null) for neither.
  std::string db;
  Connection* payroll = nullptr;
  // The export that has just published the file, as the run itself knows
  // it: taken in place of a look in the journal.
  std::optional<journal::Entry> run;
  std::string version;              // plema's, for the page's foot
  NumberStyle numbers;              // how the page writes its numbers
};

// The verdict on the whole file: green (Ready) only when every line of it
// is accounted for by the payroll and the journal (with a database) and
// the ERP can load it.
enum class Verdict { Ready, ReadyWithWarnings, NotReconciled, DoNotLoad, NotAnInterfaceFile };

// A run of lines that one export left (or that no recorded export left),
// and what its reconciliation found.
struct Segment {
  std::uint64_t first_line = 0, last_line = 0;
  std::optional<journal::Entry> export_entry;
  bool reconciled_run = false, reconciled = false;
  std::uint64_t differences = 0, rounding_differences = 0, again = 0;
};

// One document's result, for the JSON.
struct DocumentLine {
  std::string document, reference, status, agreement;
  std::uint64_t part_line = 0;
  std::int64_t file_lines = 0, movements = 0;
  Pesos file_net = 0;
  std::int64_t payroll_cents = 0, difference_cents = 0, rounding_cents = 0;
};

// One account's result, for the JSON.
struct AccountLine {
  std::string account, agreement;
  std::int64_t file_lines = 0, movements = 0;
  Pesos file_debits = 0, file_credits = 0, file_net = 0;
  std::int64_t payroll_debit_cents = 0, payroll_credit_cents = 0, payroll_cents = 0;
  std::int64_t difference_cents = 0, rounding_cents = 0;
};

struct Result {
  static constexpr std::size_t kDocumentsListed = 10000;   // documents the JSON lists
  std::string file, html;
  std::uint64_t size = 0;
  std::string sha256;
  Findings findings;
  Verdict verdict = Verdict::Ready;
  std::string verdict_line;         // the line at the top of the page
  std::string what_to_do;           // one sentence for the verdict
  std::vector<std::string> do_not_load, not_reconciled;   // the reasons, in words

  // With a database:
  bool with_db = false;
  std::optional<journal::Entry> export_entry;   // the export that left the file's last lines
  bool exact = false;               // that export left exactly these bytes
  std::string journal_note;         // what the journal says, in a sentence
  bool reconciled_run = false;      // the movements were compared
  bool reconciled = false;          // and every line is accounted for
  std::uint64_t real_differences = 0, rounding_differences = 0;
  std::uint64_t payroll_movements = 0;
  std::int64_t rounding_cents = 0;  // of the export's lines: the sum of its groups' roundings
  std::vector<Segment> segments;    // in file order; the last is the export's own lines
  std::vector<DocumentLine> documents;   // of the last segment, the first kDocumentsListed
  std::uint64_t documents_compared = 0;
  std::vector<AccountLine> accounts;     // of the last segment
  std::string warning;              // the page's place could not be journaled: why

  // Exit status 0: loadable and, with a database, reconciled.
  bool ok() const;
};

// Why the page may not be written under `page` ("it is the interface file
// x"): the interface file, the database and its companions, the files the
// process guards; empty when it may.
std::string page_refusal(const std::string& page, const std::string& file, const std::string& db);

// Reads the file, writes the page (when `html` is given) and answers what
// it found; the journal then records where the page of the export that
// left exactly this file is. Throws std::runtime_error with a message that says what to do
// when the file cannot be read or the page cannot be written, and
// DatabaseError when the journal or the movements cannot be read.
Result make_report(const Request& request);

// The result as one JSON object.
Json result_json(const Result& result);

}  // namespace hostapp::report

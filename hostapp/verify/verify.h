#pragma once
// Checking an interface file before it goes to the ERP.
//
// verify_file() reads a file of header and detail lines and checks every line
// against the layouts the export writes: 247 Windows-1252 characters and
// CR LF, the blank areas of each layout, dates, classes, posting codes and
// amounts. Each problem carries its line, column and what was expected. It
// also sums the file up per document part (a header and the detail lines
// under it) and tells the balancing lines of a split on the clearing account
// 1320200000 apart from the others.
//
// A file is sound when it has no error; warnings (a detail line before any
// header, a part whose debits and credits differ, ...) do not make it
// malformed. Texts in a Report are UTF-8.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace hostapp {

struct Problem {
  enum class Severity { Error, Warning };
  std::uint64_t line = 0;   // from 1, counted from where the reading began
  int column = 0;           // from 1; 0 when the problem is the whole line
  Severity severity = Severity::Error;
  std::string message;      // what is wrong and what was expected
};

// A header and the detail lines under it; or the detail lines that stand
// before any header (has_header false).
struct DocumentPart {
  std::uint64_t line = 0;   // its header's line, else its first detail line
  bool has_header = false;
  std::string date, document_class, company, reference, text;  // blanks cut
  std::uint64_t detail_lines = 0;   // balancing lines included
  std::int64_t debits = 0;          // pesos on posting code 41
  std::int64_t credits = 0;         // pesos on posting code 51
  bool opens = false;         // its first line is a split's opening balance
  bool closes = false;        // its last line is a split's closing balance
  bool continuation = false;  // it continues the document of the part before
  std::int64_t difference() const { return debits - credits; }
  bool balanced() const { return debits == credits; }
};

// What a run of lines holds, for the summary after an export.
struct FileTotals {
  std::uint64_t lines = 0;
  std::uint64_t documents = 0;        // parts that are no continuation
  std::uint64_t header_lines = 0;
  std::uint64_t detail_lines = 0;     // balancing lines included
  std::uint64_t balancing_lines = 0;
  std::int64_t debits = 0;            // over every detail line, in pesos
  std::int64_t credits = 0;
};

struct VerifyReport {
  std::string file;
  FileTotals totals;
  std::vector<DocumentPart> parts;
  std::vector<Problem> problems;       // the first kListedProblems found
  std::uint64_t errors = 0;            // all found, listed or not
  std::uint64_t warnings = 0;
  std::uint64_t unbalanced_parts = 0;
  bool sound() const { return errors == 0; }
};

constexpr std::size_t kListedProblems = 1000;

// A file that cannot be read, or is no file; what() is the reason ("No such
// file or directory", ...), without the file's name.
class UnreadableFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks the lines of `path` from byte `offset` on (line 1 is the first line
// there). Throws UnreadableFile.
VerifyReport verify_file(const std::string& path, std::uint64_t offset = 0);

// What the lines of `path` from byte `offset` on hold, as verify_file() counts
// them: the summary of what one export run added to its file. Throws
// UnreadableFile.
FileTotals summarize_file(const std::string& path, std::uint64_t offset);

// The report for a person: problems, the table of parts, the summary line.
std::string report_text(const VerifyReport& report);
// The same as one JSON document.
std::string report_json(const VerifyReport& report);
// "sound: 2 documents, ..." or "malformed: ...": the last line of the text.
std::string summary_line(const VerifyReport& report);
// One line of totals: documents, header, detail and balancing lines, debits
// and credits.
std::string totals_line(const FileTotals& totals);

}  // namespace hostapp

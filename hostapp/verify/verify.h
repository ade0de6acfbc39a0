#pragma once
// Checking an interface file before it goes to the ERP.
//
// LineChecker reads a stream of header and detail lines and checks every line
// against the layouts the export writes: 247 Windows-1252 characters and
// CR LF, the blank areas of each layout, dates, classes, posting codes and
// amounts. Each problem carries its line, column and what was expected. It
// also sums the stream up per document part (a header and the detail lines
// under it) and tells the balancing lines of a split on the clearing account
// 1320200000 apart from the others.
//
// The checker holds two parts and one line at most, whatever the stream's
// size: problems go to its sink as they are found, parts as they end. The
// same checker serves `plema verify` (a file read in large blocks) and the
// export's summary (the bytes as they are written).
//
// A stream is sound when it has no error; warnings (a detail line before any
// header, a part whose debits and credits differ, ...) do not make it
// malformed. Sums are 128 bits wide: no file can make them overflow.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostapp {

// An amount of pesos or a sum of them.
__extension__ typedef __int128 Pesos;

struct Problem {
  enum class Severity { Error, Warning };
  std::uint64_t line = 0;   // from 1, counted from where the reading began;
                            // 0 when the problem is the whole stream
  int column = 0;           // from 1; 0 when the problem is the whole line
  Severity severity = Severity::Error;
  std::string message;      // UTF-8: what is wrong and what was expected
};

// A header and the detail lines under it; or the detail lines that stand
// before any header (has_header false). Its texts are the file's own bytes
// (Windows-1252), blanks cut; the reports convert and escape them.
struct DocumentPart {
  std::uint64_t line = 0;   // its header's line, else its first detail line
  bool has_header = false;
  std::string date, document_class, company, reference, text;
  std::uint64_t detail_lines = 0;   // balancing lines included
  Pesos debits = 0;                 // pesos on posting code 41
  Pesos credits = 0;                // pesos on posting code 51
  bool opens = false;         // its first line is a split's opening balance
  bool closes = false;        // its last line is a split's closing balance
  bool continuation = false;  // it continues the document of the part before
  Pesos opening = 0;          // the amount of its opening balance, when it opens
  Pesos closing = 0;          // the amount of its closing balance, when it closes
  std::uint64_t problems = 0; // problems found on its lines, its own warning included
  Pesos difference() const { return debits - credits; }
  bool balanced() const { return debits == credits; }
};

// What a run of lines holds.
struct FileTotals {
  std::uint64_t lines = 0;
  std::uint64_t documents = 0;        // parts that are no continuation
  std::uint64_t header_lines = 0;
  std::uint64_t detail_lines = 0;     // balancing lines included
  std::uint64_t balancing_lines = 0;
  Pesos debits = 0;                   // over every detail line, in pesos
  Pesos credits = 0;
};

// What the checks found over a whole stream.
struct Findings {
  FileTotals totals;
  std::uint64_t parts = 0;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t unbalanced_parts = 0;
  bool sound() const { return errors == 0; }          // nothing the ERP would refuse
  bool clean() const { return errors == 0 && warnings == 0; }
  // The verdict in a word: "sound" only with no error and no warning.
  const char* verdict() const { return errors ? "malformed" : warnings ? "with warnings" : "sound"; }
};

// A detail line as the checker read it: its fields as they stand in the
// file (Windows-1252, trailing blanks cut), valid only during the call.
struct DetailLine {
  std::uint64_t line = 0;
  std::uint64_t part_line = 0;      // the line of the part it belongs to
  std::string_view account;         // columns 86-95
  bool has_amount = false;          // false when the amount is malformed
  Pesos amount = 0;                 // signed: a credit is negative
  std::string_view cost_centre;     // CCOPEP: cost centre, or it and a project value
  std::string_view expense_centre;  // CTGASTO
  std::string_view benefit_centre;  // CTBENEF
  std::string_view other_expense;   // OTROGASTO
  std::string_view third_party;     // GRAFO
};

// Receives what the checker finds, on the checker's thread. A part comes
// once it has ended, with its split marks final; problems come as they are
// found, not in line order (a part's own warning comes when it ends); a
// detail line comes as it is read, before its part.
class FindingsSink {
 public:
  virtual ~FindingsSink() = default;
  virtual void problem(const Problem& p) = 0;
  virtual void part(const DocumentPart& p) = 0;
  virtual void detail(const DetailLine&) {}
};

class LineChecker {
 public:
  // `unbalanced_is_error`: a part whose debits and credits differ is an
  // error (the ERP refuses an unbalanced document), else a warning.
  explicit LineChecker(FindingsSink& sink, bool unbalanced_is_error = false);
  ~LineChecker();
  LineChecker(const LineChecker&) = delete;
  LineChecker& operator=(const LineChecker&) = delete;

  // The next bytes of the stream, cut anywhere; lines end at LF.
  void feed(std::string_view bytes);
  // Ends the stream: its last line even without an end, its open parts,
  // the warnings of the whole stream. Nothing may be fed after it.
  void finish();
  const Findings& findings() const;

 private:
  class State;
  std::unique_ptr<State> s_;
};

// Checks the lines of `path` from byte `offset` on (line 1 is the first line
// there) in memory that grows only with its parts (16 bytes a part, for the
// check that parts repeat). Empty, with the system's reason in `error`, when
// the file cannot be read; the sink may have had a part of it by then.
// With `sha256`, also the SHA-256 (lower-case hex) of the very bytes read,
// so that a pipe or a FIFO is read once; `on_bytes`, when given, sees each
// block of them, in order, before it is checked.
std::optional<Findings> verify_file(const std::string& path, std::uint64_t offset, FindingsSink& sink,
                                    std::string* error = nullptr, std::string* sha256 = nullptr,
                                    bool unbalanced_is_error = false,
                                    const std::function<void(std::string_view)>& on_bytes = {});

// A whole report in memory, every part kept: for a program that looks at the
// parts, not for files of any size.
constexpr std::size_t kListedProblems = 1000;
struct VerifyReport : Findings {
  std::string file;
  std::vector<DocumentPart> parts;
  std::vector<Problem> problems;       // the first kListedProblems found, in line order
};
std::optional<VerifyReport> verify_file(const std::string& path, std::uint64_t offset = 0,
                                        std::string* error = nullptr);

// The reports, written as the checker finds things, to `out` (flushed in
// blocks) or, without one, kept for text(). A text report prints the table
// of parts as parts end, then the problems (the first kListedProblems in
// line order), then the summary line; a JSON report is one document whose
// parts are written as they end. Every text from the file is escaped.
//
// stopped() may come from another thread at any moment (a signal that ends
// the process): each call takes the report's lock, so it falls between two
// others, and nothing is written after it.
class Report : public FindingsSink {
 public:
  Report(std::string file, std::FILE* out);
  ~Report() override;
  void problem(const Problem& p) final;
  void part(const DocumentPart& p) final;
  // The end: the problems and the summary of `f`.
  void finish(const Findings& f);
  // The end of a stream that could not be read to its end.
  void fail(const std::string& reason);
  // The reading was stopped (`signal` ended the process with `exit_status`,
  // `message` says so): what is written so far is flushed, and a JSON
  // document is closed with what it was, the parts so far in it. Nothing
  // after a report that had ended.
  void stopped(const std::string& message, int exit_status, const std::string& signal);
  const std::string& text() const { return buffer_; }

 protected:
  virtual void on_part(const DocumentPart& p) = 0;
  virtual void on_finish(const Findings& f) = 0;
  virtual void on_fail(const std::string& reason) = 0;
  virtual void on_stopped(const std::string& message, int exit_status, const std::string& signal) = 0;
  void emit(std::string_view s);
  void flush();
  void sort_problems();
  std::string file_;
  std::vector<Problem> problems_;
  std::uint64_t parts_seen_ = 0;

 private:
  std::mutex mutex_;
  bool ended_ = false;   // finished, failed or stopped: nothing more is written
  std::FILE* out_;
  std::string buffer_;
};
std::unique_ptr<Report> text_report(std::string file, std::FILE* out = nullptr);
std::unique_ptr<Report> json_report(std::string file, std::FILE* out = nullptr);

// A whole report kept in memory as text or JSON.
std::string report_text(const VerifyReport& report);
std::string report_json(const VerifyReport& report);
// "sound: FILE, 2 lines, ..." or "malformed: ...": the last line of the text.
std::string summary_line(const std::string& file, const Findings& f);
// One line of totals: documents, header, detail and balancing lines, debits
// and credits.
std::string totals_line(const FileTotals& totals);
// A text of the file (Windows-1252) as UTF-8 that is safe on a terminal:
// control characters, DEL and the five bytes Windows-1252 leaves undefined
// (C1 controls once converted) as \xNN.
std::string printable(std::string_view cp1252);
// A problem as one line: "line 2, column 84: error: ...".
std::string problem_line(const Problem& p);

}  // namespace hostapp

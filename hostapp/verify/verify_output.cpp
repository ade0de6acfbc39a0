// The ways a verification report is shown: text for a person, JSON for a
// program, and the one-line summaries. Both reports are written as the
// checker goes, so their memory does not grow with the file.
#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "hostapp/lib/encoding.h"
#include "hostapp/lib/escape.h"
#include "hostapp/lib/json.h"
#include "hostapp/verify/verify.h"
#include "platform/charset.h"

namespace hostapp {
namespace {

// The least that emit() gathers before it writes to the file. The piece that reaches the limit
// goes out whole, so a block can be somewhat larger than 65536 bytes.
constexpr std::size_t kFlushBytes = 64 * 1024;

// Only 1 takes the singular: 0 gives "0 errors", 1 gives "1 error".
std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string_view severity_name(Problem::Severity s) {
  return s == Problem::Severity::Error ? "error" : "warning";
}

// A part in the middle of a split both opens and closes, so that pair is tested first; otherwise
// it would show as "opens" alone.
std::string balancing(const DocumentPart& p) {
  if (p.opens && p.closes) return "opens, closes";
  if (p.opens) return "opens";
  if (p.closes) return "closes";
  return "-";
}

// A line of 0 sorts first, so problems of the whole stream lead the list. Within a line, column 0
// puts a whole-line problem before those at a column: (0,0), (2,0), (2,84), (3,1).
bool in_line_order(const Problem& a, const Problem& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// Rows go out as parts end, while problems wait in problems_ for on_finish(). A report that fails
// or is stopped therefore ends with its table and lists no problems.
class TextReport final : public Report {
 public:
  using Report::Report;

 private:
  void on_part(const DocumentPart& p) override {
    // The increment prints the column titles once, before the first part, and leaves parts_seen_
    // at this part's number, counted from 1, for the row below. A stream without parts gets no
    // table at all.
    if (parts_seen_++ == 0)
      emit(fmt::format("{:>4}  {:>8}  {:<10}  {:<5}  {:<7}  {:>9}  {:<25}  {:>7}  {:>14}  {:>14}  {:>14}  {}\n",
                       "part", "line", "date", "class", "company", "reference", "text", "details", "debits",
                       "credits", "difference", "balancing"));
    // The widths must stay the same as in the title row. They are minimums: a longer value is not
    // cut but pushes the rest of its row to the right.
    emit(fmt::format("{:>4}  {:>8}  {:<10}  {:<5}  {:<7}  {:>9}  {:<25}  {:>7}  {:>14}  {:>14}  {:>14}  {}\n",
                     parts_seen_, p.line, p.has_header ? printable(p.date) : "(none)",
                     printable(p.document_class), printable(p.company), printable(p.reference),
                     printable(p.text), p.detail_lines, p.debits, p.credits, p.difference(), balancing(p)));
  }

  void on_finish(const Findings& f) override {
    if (parts_seen_ > 0) emit("\n");
    sort_problems();
    for (const auto& p : problems_) emit(problem_line(p) + "\n");
    // The findings count every problem, problems_ holds at most kListedProblems of them. With 1200
    // errors and 30 warnings, 1000 are listed and 230 are reported as not listed. The subtraction
    // is unsigned, so `f` must count at least the problems this report was given.
    const std::uint64_t unlisted = f.errors + f.warnings - problems_.size();
    if (unlisted > 0) emit(fmt::format("... and {} more not listed\n", unlisted));
    if (!problems_.empty()) emit("\n");
    emit(summary_line(file_, f) + "\n");
    // emit() holds back anything under kFlushBytes, so the end of the report needs this flush to
    // reach the file.
    flush();
  }

  void on_fail(const std::string&) override { flush(); }
  // The table so far; the one line of the signal says the rest.
  void on_stopped(const std::string&, int, const std::string&) override { flush(); }
};

// The document is written as the file is read, one part at a time: its
// frame here, every value through the JSON library.
class JsonReport final : public Report {
 public:
  // Opens the object and its "parts" array before anything is read, so the array is there even
  // when no part comes. Whichever ending follows has to close both, starting with close_parts().
  JsonReport(std::string file, std::FILE* out) : Report(std::move(file), out) {
    emit("{\n  \"file\": " + json_dump(file_) + ",\n  \"parts\": [");
  }

 private:
  void on_part(const DocumentPart& p) override {
    // Texts are converted to UTF-8 but not passed through printable(): a program gets the
    // characters themselves, and json_dump does the quoting.
    const Json j{{"line", p.line},
                 {"header", p.has_header},
                 {"date", to_utf8(p.date)},
                 {"class", to_utf8(p.document_class)},
                 {"company", to_utf8(p.company)},
                 {"reference", to_utf8(p.reference)},
                 {"text", to_utf8(p.text)},
                 {"detail_lines", p.detail_lines},
                 {"debits", json_amount(p.debits)},
                 {"credits", json_amount(p.credits)},
                 {"difference", json_amount(p.difference())},
                 {"opens", p.opens},
                 {"closes", p.closes},
                 {"continuation", p.continuation}};
    // The separator goes before each part except the first, since it is not known when a part is
    // written whether another will follow.
    emit((parts_seen_++ ? ",\n    " : "\n    ") + json_dump(j));
  }

  void on_finish(const Findings& f) override {
    close_parts();
    sort_problems();
    emit("  \"problems\": [");
    for (std::size_t i = 0; i < problems_.size(); ++i) {
      const Problem& p = problems_[i];
      // The message is UTF-8 already and needs no conversion, unlike the texts of a part.
      const Json j{{"line", p.line}, {"column", p.column}, {"severity", severity_name(p.severity)},
                   {"message", p.message}};
      emit((i ? ",\n    " : "\n    ") + json_dump(j));
    }
    emit(problems_.empty() ? "],\n" : "\n  ],\n");
    const FileTotals& t = f.totals;
    // "sound" is true only without errors and warnings. A stream with one warning gives false here
    // and "with warnings" as its verdict, which tells it apart from "malformed".
    const Json rest{{"sound", f.clean()},
                    {"verdict", f.verdict()},
                    {"lines", t.lines},
                    {"documents", t.documents},
                    {"part_count", f.parts},
                    {"header_lines", t.header_lines},
                    {"detail_lines", t.detail_lines},
                    {"balancing_lines", t.balancing_lines},
                    {"debits", json_amount(t.debits)},
                    {"credits", json_amount(t.credits)},
                    {"unbalanced_parts", f.unbalanced_parts},
                    {"errors", f.errors},
                    {"warnings", f.warnings},
                    {"problems_not_listed", f.errors + f.warnings - problems_.size()}};
    emit_members(rest);
    flush();
  }

  void on_fail(const std::string& reason) override {
    close_parts();
    emit_members(Json{{"sound", false}, {"error", reason}});
    flush();
  }

  // The outcome as every command's JSON tells a signal, after the parts
  // read so far.
  void on_stopped(const std::string& message, int exit_status, const std::string& signal) override {
    close_parts();
    emit_members(Json{{"sound", false},
                      {"outcome", "interrupted"},
                      {"exit_status", exit_status},
                      {"message", message},
                      {"signal", signal}});
    flush();
  }

  // With no part the bracket closes on the same line, giving "parts": []. The comma after it means
  // that at least one more member must follow.
  void close_parts() { emit(parts_seen_ ? "\n  ],\n" : "],\n"); }
  // The last members of the document, and its end.
  void emit_members(const Json& members) {
    std::string text;
    for (const auto& [key, value] : members.items())
      text += (text.empty() ? "  " : ",\n  ") + json_dump(key) + ": " + json_dump(value);
    emit(text + "\n}\n");
  }
};

}  // namespace

// Bytes are tested before conversion, while each is still one character. 0x1B becomes the four
// characters \x1B, while 0xF1 stays and is converted to ñ. The marks are plain ASCII, so to_utf8()
// leaves them as they are.
std::string printable(std::string_view cp1252) {
  std::string s;
  s.reserve(cp1252.size());
  for (const char byte : cp1252) {
    // Where char is signed, 0xF1 would be -15 and pass for a control character below 0x20; the
    // cast prevents that.
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x20 || c == 0x7F || !platform::is_cp1252_character(c))
      s += fmt::format("\\x{:02X}", c);
    else
      s += byte;
  }
  return to_utf8(s);
}

Report::Report(std::string file, std::FILE* out) : file_(std::move(file)), out_(out) {}
// Writes and closes nothing: `out` stays the caller's, and bytes still in the buffer reach it only
// through finish(), fail() or stopped().
Report::~Report() = default;

// Takes no lock: the hooks call it with mutex_ already held, and the mutex is not recursive. For
// the same reason a hook must not call problem(), part() or the other public writers.
void Report::emit(std::string_view s) {
  buffer_.append(s);
  if (out_ && buffer_.size() >= kFlushBytes) flush();
}

// Without a file the buffer is the report itself and must stay whole for text(). With one, text()
// gives only what has not been written yet.
void Report::flush() {
  if (!out_) return;
  std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
  std::fflush(out_);
  buffer_.clear();
}

// The limit keeps the first problems found, which need not be those of the lowest lines; sorting
// comes later and only among those kept.
void Report::problem(const Problem& p) {
  std::lock_guard lock(mutex_);
  if (!ended_ && problems_.size() < kListedProblems) problems_.push_back(p);
}

void Report::part(const DocumentPart& p) {
  std::lock_guard lock(mutex_);
  if (!ended_) on_part(p);
}

void Report::finish(const Findings& f) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  // Set under the lock and before the hook runs, so a stopped() waiting on the mutex finds the
  // report ended and adds nothing.
  ended_ = true;
  on_finish(f);
}

void Report::fail(const std::string& reason) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  ended_ = true;
  on_fail(reason);
}

void Report::stopped(const std::string& message, int exit_status, const std::string& signal) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  ended_ = true;
  on_stopped(message, exit_status, signal);
}

// Stable, so problems at the same line and column stay in the order they were found.
void Report::sort_problems() { std::stable_sort(problems_.begin(), problems_.end(), in_line_order); }

std::unique_ptr<Report> text_report(std::string file, std::FILE* out) {
  return std::make_unique<TextReport>(std::move(file), out);
}
std::unique_ptr<Report> json_report(std::string file, std::FILE* out) {
  return std::make_unique<JsonReport>(std::move(file), out);
}

namespace {
// Feeds a kept report through the same calls a live check makes, so both give the same layout.
// `out` must have been made without a file, or text() would come back empty after the last flush.
std::string replayed(std::unique_ptr<Report> out, const VerifyReport& r) {
  for (const auto& p : r.parts) out->part(p);
  for (const auto& p : r.problems) out->problem(p);
  out->finish(r);
  return out->text();
}
}  // namespace

std::string report_text(const VerifyReport& r) { return replayed(text_report(r.file), r); }
std::string report_json(const VerifyReport& r) { return replayed(json_report(r.file), r); }

std::string problem_line(const Problem& p) {
  std::string where = p.line == 0     ? std::string("file")
                      : p.column > 0 ? fmt::format("line {}, column {}", p.line, p.column)
                                     : fmt::format("line {}", p.line);
  return fmt::format("{}: {}: {}", where, severity_name(p.severity), p.message);
}

// The lines add up: header and detail lines make the whole, the balancing
// lines are counted among the detail lines.
std::string totals_line(const FileTotals& t) {
  // Documents can be fewer than parts, as continuations are not counted: a document split in two
  // is one document here.
  return fmt::format("{} in {}: {} and {} ({} of them balancing), debits {}, credits {}",
                     plural(t.documents, "document", "documents"), plural(t.lines, "line", "lines"),
                     plural(t.header_lines, "header line", "header lines"),
                     plural(t.detail_lines, "detail line", "detail lines"), t.balancing_lines, t.debits,
                     t.credits);
}

// The verdict comes first. The file name goes through terminal_text() and not printable(), which
// would read it as Windows-1252.
std::string summary_line(const std::string& file, const Findings& f) {
  return fmt::format("{}: {}, {}, {} in {}, {}; {}, {}", f.verdict(),
                     terminal_text(file), plural(f.totals.lines, "line", "lines"),
                     plural(f.totals.documents, "document", "documents"), plural(f.parts, "part", "parts"),
                     plural(f.unbalanced_parts, "unbalanced part", "unbalanced parts"),
                     plural(f.errors, "error", "errors"), plural(f.warnings, "warning", "warnings"));
}

}  // namespace hostapp

#pragma once
// The pieces of the close report's page: texts made safe for HTML, amounts
// as an accountant reads them, a long table that folds, and the chart of
// debits and credits per document part drawn as inline SVG.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostapp/verify/verify.h"

namespace hostapp::report {

// The UTF-8 text `s` as HTML text or attribute value: & < > " ' escaped;
// control characters and bytes that are not UTF-8 as \xNN, so that nothing
// from a file or a database can become markup.
std::string html(std::string_view s);
// A text of the interface file (Windows-1252) as HTML.
std::string html_cp1252(std::string_view cp1252);
// The UTF-8 text `s`, shown as html() shows it, as a quoted CSS string that
// may stand in a <style> element: every character but letters, digits,
// blanks and ". , - _ / :" as a CSS escape, so that nothing ends the string
// or the element.
std::string css_string(std::string_view s);

// How the page writes numbers: the mark between groups of three digits and
// the decimal mark. English by default (1,234,567.89); Colombian Spanish
// (es-CO) writes 1.234.567,89.
struct NumberStyle {
  char group = ',', decimal = '.';
};
// The style of a locale name as the user gives it ("es-CO", "es_CO.UTF-8",
// "en_US", "C"); none for a name it does not know.
std::optional<NumberStyle> number_style(std::string_view locale);
// The style of the environment, as LC_ALL, LC_NUMERIC and LANG name it in
// that order; English where they name none it knows.
NumberStyle environment_number_style();

// While it lives, pesos() and cents() on this thread write numbers in `style`.
class NumbersIn {
 public:
  explicit NumbersIn(NumberStyle style);
  ~NumbersIn();
  NumbersIn(const NumbersIn&) = delete;
  NumbersIn& operator=(const NumbersIn&) = delete;

 private:
  NumberStyle before_;
};

// 1234567 as "1,234,567"; -5 as "-5" (in the thread's style).
std::string pesos(Pesos p);
// An amount in cents: 123456 as "1,234.56".
std::string cents(std::int64_t c);

// A table whose rows are written to a temporary file as they come: the
// first and the last kShown rows stay in view, and so do the first kKept
// rows marked to keep; the runs of rows between them fold under a line that
// says how many they are, so that a browser lays out a few thousand rows
// whatever the table's length. Memory holds the last kShown rows only.
class FoldedTable {
 public:
  static constexpr std::size_t kShown = 10;
  static constexpr std::size_t kKept = 2000;
  // `columns`: the header cells' HTML; `colgroup`: the widths, shared by
  // the folded runs so that their columns stand under the table's.
  FoldedTable(std::string columns, std::string colgroup);
  ~FoldedTable();
  FoldedTable(const FoldedTable&) = delete;
  FoldedTable& operator=(const FoldedTable&) = delete;

  void add(std::string row_html, bool keep);
  std::uint64_t rows() const { return rows_; }
  // Ends the table and copies it, with its header, to `out`.
  void write(std::FILE* out, std::string_view table_class, std::string_view id);

 private:
  void place(std::string row, bool keep);
  void end_fold();
  std::string columns_, colgroup_;
  std::FILE* body_;
  std::deque<std::pair<std::string, bool>> last_;
  std::uint64_t rows_ = 0, folded_ = 0, placed_ = 0, kept_ = 0;
  std::uint64_t fold_from_ = 0;
  int columns_count_ = 0;                   // the header's columns: a folded run spans them all
  static constexpr int kSummaryRoom = 80;   // "N rows folded: A to B", whatever the counts
  long summary_at_ = 0;                     // where the summary of the run being folded goes
};

// The real differences per document, as bars above the axis where the file
// holds more than the payroll and below where it holds less: one bar a
// document, or, past kBins documents, one for each run of documents, so
// that the picture keeps its size whatever the file's.
class Chart {
 public:
  static constexpr std::size_t kBins = 120;
  // The next document, in order: what rounding does not explain of its
  // differences, where the file holds more and where less (cents, both
  // positive).
  void add(std::int64_t over_cents, std::int64_t under_cents);
  bool any() const { return any_; }
  // The SVG element, its texts in `title`s for the reader's pointer.
  std::string svg() const;

 private:
  struct Bin {
    std::uint64_t first = 0, documents = 0;
    std::int64_t over = 0, under = 0;   // cents, both positive
  };
  std::vector<Bin> bins_;
  std::uint64_t width_ = 1;   // documents a bin holds
  std::uint64_t documents_ = 0;
  bool any_ = false;
};

}  // namespace hostapp::report

/*
 * Builds the pieces of a report page: escaped texts, grouped amounts, a long table and a bar
 * chart. Texts pass through terminal_text() first and are then escaped for HTML or CSS. Amounts
 * take their marks from a style kept per thread, which NumbersIn swaps and puts back, so the
 * chart's labels follow it too. FoldedTable needs its add() calls before write(), which places the
 * last rows; Chart merges its bins while documents arrive and draws them when svg() is called.
 */
#include "hostapp/report/html.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "hostapp/lib/escape.h"
#include "platform/charset.h"

namespace hostapp::report {

std::string html(std::string_view s) {
  const std::string shown = terminal_text(s);
  std::string out;
  out.reserve(shown.size());
  for (char c : shown) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string html_cp1252(std::string_view cp1252) { return html(printable(cp1252)); }

std::string css_string(std::string_view s) {
  const std::string shown = terminal_text(s);
  std::string out = "\"";
  for (std::size_t i = 0; i < shown.size();) {
    const platform::Utf8Char ch = platform::decode_utf8(std::string_view(shown).substr(i));
    const char c = shown[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view(" .,-_/:").find(c) != std::string_view::npos;
    if (plain) {
      out += c;
      ++i;
    } else {
      // The blank ends the escape, so that a letter or digit after it is not read as one more hex
      // digit. A byte that does not decode has length 0: it is written as U+FFFD and passed over
      // singly, so the loop moves on.
      out += fmt::format("\\{:x} ", static_cast<std::uint32_t>(ch.length ? ch.code : 0xFFFD));
      i += ch.length ? ch.length : 1;
    }
  }
  return out + "\"";
}

namespace {

thread_local NumberStyle numbers;

// Takes bare digits: a sign would be counted as one, so the callers put it in front afterwards. In
// 1234567 the marks fall before the 2 and the 5, where 6 and 3 digits remain.
std::string grouped(std::string digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += numbers.group;
    out += digits[i];
  }
  return out;
}

}  // namespace

std::optional<NumberStyle> number_style(std::string_view locale) {
  // The codeset and modifier are cut off before the comparison: es-CO and es_CO.UTF-8 both become
  // es_co, and C.UTF-8 becomes c.
  std::string name(locale.substr(0, locale.find_first_of(".@")));
  for (char& c : name) c = c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "es_co") return NumberStyle{'.', ','};
  if (name.empty() || name == "c" || name == "posix" || name == "en" || name.rfind("en_", 0) == 0)
    return NumberStyle{};
  return std::nullopt;
}

NumberStyle environment_number_style() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first variable that is set and not empty decides alone: LC_ALL=fr_FR gives English even
    // when LANG is es_CO.UTF-8.
    if (value && *value) return number_style(value).value_or(NumberStyle{});
  }
  return {};
}

// The old style is saved before the new one is set, so nested objects restore in turn. An object
// must end on the thread that made it, since the style is that thread's.
NumbersIn::NumbersIn(NumberStyle style) : before_(numbers) { numbers = style; }
NumbersIn::~NumbersIn() { numbers = before_; }

std::string pesos(Pesos p) {
  const bool negative = p < 0;
  return (negative ? "-" : "") + grouped(fmt::format("{}", negative ? -p : p));
}

// The sign is taken off before dividing: -5 splits into 0 and 05 and gives -0.05, where -5 / 100
// alone would be 0 and lose the sign.
std::string cents(std::int64_t c) {
  const bool negative = c < 0;
  const Pesos magnitude = negative ? -static_cast<Pesos>(c) : static_cast<Pesos>(c);
  return (negative ? "-" : "") + grouped(fmt::format("{}", magnitude / 100)) +
         fmt::format("{}{:02}", numbers.decimal, static_cast<int>(magnitude % 100));
}

// ---------------------------------------------------------------------------

FoldedTable::FoldedTable(std::string columns, std::string colgroup)
    : columns_(std::move(columns)), colgroup_(std::move(colgroup)), body_(std::tmpfile()) {
  // The blank after "col" keeps the colgroup tag itself out of the count, so each column needs a
  // col tag with an attribute.
  for (std::size_t at = 0; (at = colgroup_.find("<col ", at)) != std::string::npos; ++at) ++columns_count_;
  if (!body_) throw std::runtime_error(std::string("cannot make a temporary file: ") + std::strerror(errno));
}

FoldedTable::~FoldedTable() { std::fclose(body_); }

// A row past the first kShown waits in last_ until kShown newer ones stand behind it, since only
// then is it known not to be among the last. Of 25 rows, 1 to 10 are placed at once, 11 to 15 as
// later ones push them out, and 16 to 25 by write().
void FoldedTable::add(std::string row_html, bool keep) {
  ++rows_;
  if (rows_ <= kShown) {
    place(std::move(row_html), true);
    return;
  }
  last_.emplace_back(std::move(row_html), keep);
  if (last_.size() > kShown) {
    auto [row, keep_it] = std::move(last_.front());
    last_.pop_front();
    place(std::move(row), keep_it && kept_++ < kKept);
  }
}

// Rows must come here in table order, because placed_ supplies the row numbers in the summary. The
// first folded row opens a run, and the next kept one closes it.
void FoldedTable::place(std::string row, bool keep) {
  ++placed_;
  if (keep) {
    end_fold();
  } else if (folded_++ == 0) {
    fold_from_ = placed_;
    std::fputs(fmt::format("</tbody><tbody class=\"fold\"><tr><td colspan=\"{}\"><details><summary>", columns_count_)
                   .c_str(), body_);
    // How many rows the run folds is known when it ends: room is kept here
    // for the summary, written then.
    summary_at_ = std::ftell(body_);
    std::fputs(fmt::format("{:{}}", "", kSummaryRoom).c_str(), body_);
    std::fputs(fmt::format("</summary><table class=\"inner\">{}<tbody>", colgroup_).c_str(), body_);
  }
  std::fputs(row.c_str(), body_);
  std::fputc('\n', body_);
}

void FoldedTable::end_fold() {
  if (folded_ == 0) return;
  std::fputs("</tbody></table></details></td></tr></tbody><tbody>", body_);
  const long end = std::ftell(body_);
  std::fseek(body_, summary_at_, SEEK_SET);
  const std::string summary =
      fmt::format("{} {} folded: {} to {}", folded_, folded_ == 1 ? "row" : "rows", fold_from_, fold_from_ + folded_ - 1);
  // Padded to the reserved width, the text overwrites the blanks exactly. Even three counts of 20
  // digits make 78 characters, within the 80 of kSummaryRoom.
  std::fputs(fmt::format("{:<{}}", summary, kSummaryRoom).c_str(), body_);
  std::fseek(body_, end, SEEK_SET);
  folded_ = 0;
}

void FoldedTable::write(std::FILE* out, std::string_view table_class, std::string_view id) {
  while (!last_.empty()) {
    place(std::move(last_.front().first), true);
    last_.pop_front();
  }
  end_fold();
  std::fputs(fmt::format("<table class=\"{}\" id=\"{}\">{}<thead>{}</thead><tbody>", table_class, id, colgroup_,
                         columns_)
                 .c_str(), out);
  std::fflush(body_);
  std::rewind(body_);
  char block[1 << 16];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, body_)) > 0;) std::fwrite(block, 1, n, out);
  std::fputs("</tbody></table>\n", out);
}

// ---------------------------------------------------------------------------

void Chart::add(std::int64_t over_cents, std::int64_t under_cents) {
  if (bins_.empty() || bins_.back().documents == width_) {
    // Every bin is full here, so merging neighbours leaves full bins of the doubled width, and the
    // new document still opens its own. At document 241, 240 bins of 1 become 120 of 2, and
    // another starts with first = 241.
    if (bins_.size() == 2 * kBins) {   // twice as many documents a bin
      for (std::size_t i = 0; i < kBins; ++i) {
        Bin a = bins_[2 * i];
        const Bin& b = bins_[2 * i + 1];
        a.documents += b.documents;
        a.over += b.over;
        a.under += b.under;
        bins_[i] = a;
      }
      bins_.resize(kBins);
      width_ *= 2;
    }
    if (bins_.empty() || bins_.back().documents == width_) bins_.push_back(Bin{documents_ + 1, 0, 0, 0});
  }
  Bin& bin = bins_.back();
  ++bin.documents;
  bin.over += over_cents;
  bin.under += under_cents;
  any_ = any_ || over_cents != 0 || under_cents != 0;
  ++documents_;
}

std::string Chart::svg() const {
  constexpr int kWidth = 960, kHeight = 240, kLeft = 90, kBottom = 24, kTop = 10;
  // Starting at 1 keeps height() from dividing by zero when there is no difference to draw.
  std::int64_t top = 1;
  for (const Bin& b : bins_) top = std::max({top, b.over, b.under});
  // Both sides share one scale: half is (240 - 24 - 10) / 2 = 103 and the axis lies at 113, so a
  // bar of half the top value is 51.5 high.
  const double half = (kHeight - kBottom - kTop) / 2.0, axis = kTop + half;
  const double slot = static_cast<double>(kWidth - kLeft - 10) / static_cast<double>(std::max<std::size_t>(bins_.size(), 1));
  const double bar = std::max(1.0, slot * 0.8);
  auto height = [&](std::int64_t v) { return half * static_cast<double>(v) / static_cast<double>(top); };
  std::string s = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 {} {}\" role=\"img\" "
      "aria-label=\"the real differences per document\">\n",
      kWidth, kHeight);
  s += fmt::format("<line x1=\"{}\" y1=\"{:.1f}\" x2=\"{}\" y2=\"{:.1f}\" class=\"axis\"/>\n", kLeft, axis,
                   kWidth - 10, axis);
  s += fmt::format("<text x=\"{}\" y=\"{}\" class=\"tick\" text-anchor=\"end\">+{}</text>\n", kLeft - 6, kTop + 10,
                   cents(top));
  s += fmt::format("<text x=\"{}\" y=\"{:.1f}\" class=\"tick\" text-anchor=\"end\">0</text>\n", kLeft - 6, axis + 4);
  s += fmt::format("<text x=\"{}\" y=\"{}\" class=\"tick\" text-anchor=\"end\">-{}</text>\n", kLeft - 6,
                   kHeight - kBottom, cents(top));
  for (std::size_t i = 0; i < bins_.size(); ++i) {
    const Bin& b = bins_[i];
    if (b.over == 0 && b.under == 0) continue;
    const double x = kLeft + slot * static_cast<double>(i) + slot * 0.1;
    const std::string what = b.documents == 1 ? fmt::format("document {}", b.first)
                                              : fmt::format("documents {} to {}", b.first, b.first + b.documents - 1);
    s += fmt::format("<g><title>{}: the file over the payroll by {}, under it by {}</title>", what, cents(b.over),
                     cents(b.under));
    // SVG's y grows downwards: a bar above the axis starts at its upper end, axis minus height,
    // and one below starts at the axis.
    if (b.over)
      s += fmt::format("<rect class=\"over\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\"/>", x,
                       axis - height(b.over), bar, height(b.over));
    if (b.under)
      s += fmt::format("<rect class=\"under\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\"/>", x,
                       axis, bar, height(b.under));
    s += "</g>\n";
  }
  const std::string span = width_ == 1 ? "one document a bar, in order" : fmt::format("{} documents a bar, in order", width_);
  s += fmt::format("<text x=\"{}\" y=\"{}\" class=\"tick\">{}</text>\n", kLeft, kHeight - 6, span);
  return s + "</svg>\n";
}

}  // namespace hostapp::report

#include "hostapp/report/html.h"

#include <fmt/format.h>

#include <algorithm>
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
      out += fmt::format("\\{:x} ", static_cast<std::uint32_t>(ch.length ? ch.code : 0xFFFD));
      i += ch.length ? ch.length : 1;
    }
  }
  return out + "\"";
}

namespace {

std::string grouped(std::string digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string pesos(Pesos p) {
  const bool negative = p < 0;
  return (negative ? "-" : "") + grouped(fmt::format("{}", negative ? -p : p));
}

std::string cents(std::int64_t c) {
  const bool negative = c < 0;
  const Pesos magnitude = negative ? -static_cast<Pesos>(c) : static_cast<Pesos>(c);
  return (negative ? "-" : "") + grouped(fmt::format("{}", magnitude / 100)) +
         fmt::format(".{:02}", static_cast<int>(magnitude % 100));
}

// ---------------------------------------------------------------------------

FoldedTable::FoldedTable(std::string columns, std::string colgroup)
    : columns_(std::move(columns)), colgroup_(std::move(colgroup)), body_(std::tmpfile()) {
  for (std::size_t at = 0; (at = colgroup_.find("<col ", at)) != std::string::npos; ++at) ++columns_count_;
  if (!body_) throw std::runtime_error(std::string("cannot make a temporary file: ") + std::strerror(errno));
}

FoldedTable::~FoldedTable() { std::fclose(body_); }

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

namespace {
Pesos magnitude(Pesos p) { return p < 0 ? -p : p; }
}  // namespace

void Chart::add(const DocumentPart& p) {
  if (bins_.empty() || bins_.back().parts == width_) {
    if (bins_.size() == 2 * kBins) {   // twice as many parts a bin
      for (std::size_t i = 0; i < kBins; ++i) {
        Bin& a = bins_[2 * i];
        const Bin& b = bins_[2 * i + 1];
        a.parts += b.parts;
        a.debits += b.debits;
        a.credits += b.credits;
        a.balancing_debits += b.balancing_debits;
        a.balancing_credits += b.balancing_credits;
        bins_[i] = a;
      }
      bins_.resize(kBins);
      width_ *= 2;
    }
    if (bins_.empty() || bins_.back().parts == width_) bins_.push_back(Bin{parts_ + 1, 0, 0, 0, 0, 0});
  }
  Bin& bin = bins_.back();
  ++bin.parts;
  bin.debits += p.debits;
  bin.credits += p.credits;
  // A balancing line is a debit when its amount is positive, else a credit.
  for (const Pesos a : {p.opens ? p.opening : Pesos(0), p.closes ? p.closing : Pesos(0)})
    (a > 0 ? bin.balancing_debits : bin.balancing_credits) += magnitude(a);
  ++parts_;
}

std::string Chart::svg() const {
  constexpr int kWidth = 960, kHeight = 240, kLeft = 70, kBottom = 30, kTop = 10;
  if (bins_.empty()) return "<p>No document part to draw.</p>";
  Pesos top = 1;
  for (const Bin& b : bins_) top = std::max({top, b.debits, b.credits});
  const double plot = kHeight - kBottom - kTop;
  const double slot = static_cast<double>(kWidth - kLeft - 10) / static_cast<double>(bins_.size());
  const double bar = std::max(1.0, slot * 0.4);
  auto height = [&](Pesos v) { return plot * static_cast<double>(v) / static_cast<double>(top); };
  std::string s = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 {} {}\" role=\"img\" "
      "aria-label=\"debits and credits per document part\">\n",
      kWidth, kHeight);
  s += fmt::format("<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\" class=\"axis\"/>\n", kLeft, kHeight - kBottom,
                   kWidth - 10, kHeight - kBottom);
  s += fmt::format("<text x=\"{}\" y=\"{}\" class=\"tick\" text-anchor=\"end\">{}</text>\n", kLeft - 6,
                   kTop + 10, pesos(top));
  s += fmt::format("<text x=\"{}\" y=\"{}\" class=\"tick\" text-anchor=\"end\">0</text>\n", kLeft - 6,
                   kHeight - kBottom);
  for (std::size_t i = 0; i < bins_.size(); ++i) {
    const Bin& b = bins_[i];
    const double x = kLeft + slot * static_cast<double>(i) + slot * 0.1;
    const std::string what =
        b.parts == 1 ? fmt::format("part {}", b.first)
                     : fmt::format("parts {} to {}", b.first, b.first + b.parts - 1);
    const std::string title = fmt::format("<title>{}: debits {}, credits {}{}</title>", what, pesos(b.debits),
                                          pesos(b.credits),
                                          b.balancing_debits + b.balancing_credits
                                              ? fmt::format(", of them balancing: debits {}, credits {}",
                                                            pesos(b.balancing_debits), pesos(b.balancing_credits))
                                              : "");
    const double base = kHeight - kBottom;
    // A split's balancing amounts stand at the foot of its bars, apart.
    const double hb = height(b.balancing_debits), hc = height(b.balancing_credits);
    s += fmt::format("<g>{}<rect class=\"debit\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\"/>",
                     title, x, base - height(b.debits), bar, height(b.debits));
    s += fmt::format("<rect class=\"credit\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\"/>",
                     x + bar, base - height(b.credits), bar, height(b.credits));
    if (b.balancing_debits + b.balancing_credits) {
      s += fmt::format("<rect class=\"balancing\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\"/>",
                       x, base - hb, bar, hb);
      s += fmt::format("<rect class=\"balancing\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\"/>",
                       x + bar, base - hc, bar, hc);
    }
    s += "</g>\n";
  }
  const std::string span = width_ == 1 ? "one document part a pair of bars"
                                       : fmt::format("{} document parts a pair of bars", width_);
  s += fmt::format("<text x=\"{}\" y=\"{}\" class=\"tick\">{}</text>\n", kLeft, kHeight - 8, span);
  s += "</svg>\n";
  return s;
}

}  // namespace hostapp::report

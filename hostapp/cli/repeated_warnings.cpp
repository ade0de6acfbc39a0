// The module's repeated warnings, capped by kind.
#include "hostapp/cli/repeated_warnings.h"

#include <fmt/format.h>

#include "hostapp/lib/escape.h"
#include "hostapp/run/journal_rows.h"

namespace hostapp::cli {

namespace {

// A warning's kind: its first five words, which say what it is about before
// it names the document or the line.
std::string kind_of(const std::string& text) {
  std::size_t end = 0;
  for (int words = 0; words < 5 && end != std::string::npos; ++words) end = text.find(' ', end + 1);
  return text.substr(0, end);
}

}  // namespace

bool RepeatedWarnings::take(const std::string& text) {
  const std::string kind = kind_of(text);
  const std::size_t seen = ++counts_[kind];
  if (seen == 1) order_.push_back(kind);
  return seen <= kShown;
}

std::vector<std::string> RepeatedWarnings::more(const std::string& file) const {
  std::vector<std::string> lines;
  for (const std::string& kind : order_) {
    const std::size_t n = counts_.at(kind);
    if (n <= kShown) continue;
    lines.push_back(fmt::format("and {} more like \"{}...\": plema verify {} lists them", n - kShown,
                                terminal_text(kind), file == run::kStandardOutput ? "FILE" : terminal_text(file)));
  }
  return lines;
}

}  // namespace hostapp::cli

// The ways a verification report is shown: text for a person, JSON for a
// program, and the one-line summaries.
#include <fmt/format.h>

#include <string_view>

#include "hostapp/lib/escape.h"
#include "hostapp/verify/verify.h"

namespace hostapp {
namespace {

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string_view severity_name(Problem::Severity s) {
  return s == Problem::Severity::Error ? "error" : "warning";
}

std::string balancing(const DocumentPart& p) {
  if (p.opens && p.closes) return "opens, closes";
  if (p.opens) return "opens";
  if (p.closes) return "closes";
  return "-";
}

}  // namespace

std::string totals_line(const FileTotals& t) {
  return fmt::format("{}, {}, {}, {}, debits {}, credits {}", plural(t.documents, "document", "documents"),
                     plural(t.header_lines, "header line", "header lines"),
                     plural(t.detail_lines, "detail line", "detail lines"),
                     plural(t.balancing_lines, "balancing line", "balancing lines"), t.debits, t.credits);
}

std::string summary_line(const VerifyReport& r) {
  return fmt::format("{}: {}, {}, {} in {}, {}; {}, {}", r.sound() ? "sound" : "malformed", r.file,
                     plural(r.totals.lines, "line", "lines"),
                     plural(r.totals.documents, "document", "documents"),
                     plural(r.parts.size(), "part", "parts"),
                     plural(r.unbalanced_parts, "unbalanced part", "unbalanced parts"),
                     plural(r.errors, "error", "errors"), plural(r.warnings, "warning", "warnings"));
}

std::string report_text(const VerifyReport& r) {
  std::string out;
  for (const auto& p : r.problems) {
    out += p.column > 0 ? fmt::format("line {}, column {}: ", p.line, p.column) : fmt::format("line {}: ", p.line);
    out += fmt::format("{}: {}\n", severity_name(p.severity), p.message);
  }
  const std::uint64_t unlisted = r.errors + r.warnings - r.problems.size();
  if (unlisted > 0) out += fmt::format("... and {} more not listed\n", unlisted);
  if (!r.problems.empty()) out += "\n";

  if (!r.parts.empty()) {
    out += fmt::format("{:>4}  {:>8}  {:<10}  {:<5}  {:<7}  {:>9}  {:<25}  {:>7}  {:>14}  {:>14}  {:>14}  {}\n",
                       "part", "line", "date", "class", "company", "reference", "text", "details", "debits",
                       "credits", "difference", "balancing");
    std::size_t i = 0;
    for (const auto& p : r.parts) {
      out += fmt::format("{:>4}  {:>8}  {:<10}  {:<5}  {:<7}  {:>9}  {:<25}  {:>7}  {:>14}  {:>14}  {:>14}  {}\n",
                         ++i, p.line, p.has_header ? p.date : "(none)", p.document_class, p.company,
                         p.reference, p.text, p.detail_lines, p.debits, p.credits, p.difference(),
                         balancing(p));
    }
    out += "\n";
  }
  out += summary_line(r) + "\n";
  return out;
}

std::string report_json(const VerifyReport& r) {
  const FileTotals& t = r.totals;
  std::string out = "{\n";
  out += fmt::format("  \"file\": {},\n  \"sound\": {},\n", json_string(r.file), r.sound() ? "true" : "false");
  out += fmt::format(
      "  \"lines\": {},\n  \"documents\": {},\n  \"header_lines\": {},\n  \"detail_lines\": {},\n"
      "  \"balancing_lines\": {},\n  \"debits\": {},\n  \"credits\": {},\n  \"unbalanced_parts\": {},\n"
      "  \"errors\": {},\n  \"warnings\": {},\n  \"problems_not_listed\": {},\n",
      t.lines, t.documents, t.header_lines, t.detail_lines, t.balancing_lines, t.debits, t.credits,
      r.unbalanced_parts, r.errors, r.warnings, r.errors + r.warnings - r.problems.size());
  out += "  \"problems\": [";
  for (std::size_t i = 0; i < r.problems.size(); ++i) {
    const Problem& p = r.problems[i];
    out += fmt::format("{}\n    {{\"line\": {}, \"column\": {}, \"severity\": \"{}\", \"message\": {}}}",
                       i ? "," : "", p.line, p.column, severity_name(p.severity), json_string(p.message));
  }
  out += r.problems.empty() ? "],\n" : "\n  ],\n";
  out += "  \"parts\": [";
  for (std::size_t i = 0; i < r.parts.size(); ++i) {
    const DocumentPart& p = r.parts[i];
    out += fmt::format(
        "{}\n    {{\"line\": {}, \"header\": {}, \"date\": {}, \"class\": {}, \"company\": {}, "
        "\"reference\": {}, \"text\": {}, \"detail_lines\": {}, \"debits\": {}, \"credits\": {}, "
        "\"difference\": {}, \"opens\": {}, \"closes\": {}, \"continuation\": {}}}",
        i ? "," : "", p.line, p.has_header, json_string(p.date), json_string(p.document_class),
        json_string(p.company), json_string(p.reference), json_string(p.text), p.detail_lines, p.debits,
        p.credits, p.difference(), p.opens, p.closes, p.continuation);
  }
  out += r.parts.empty() ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace hostapp

#include "hostapp/report/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "hostapp/lib/encoding.h"
#include "hostapp/report/html.h"
#include "hostapp/report/page_style.h"
#include "hostapp/report/reconciliation.h"
#include "hostapp/verify/line_layout.h"
#include "hostapp/verify/write_summary.h"
#include "platform/file_names.h"

namespace hostapp::report {
namespace {

constexpr std::uint64_t kLineBytes = line_layout::kLineWidth + 2;   // and CR LF
constexpr std::size_t kTotalsKept = 10000;   // accounts or cost objects totalled apart
constexpr std::size_t kProblemParts = 200000;

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

struct Sums {
  std::uint64_t lines = 0;
  Pesos debits = 0, credits = 0;
  void add(Pesos amount) {
    ++lines;
    (amount > 0 ? debits : credits) += amount > 0 ? amount : -amount;
  }
};

void keep_sum(std::map<std::string, Sums>& map, std::string key, Pesos amount, std::string_view other) {
  if (map.size() >= kTotalsKept && !map.count(key)) key = other;
  map[key].add(amount);
}

std::string amount_cell(Pesos p) { return "<td class=\"num\">" + pesos(p) + "</td>"; }
std::string cents_cell(std::int64_t c) { return "<td class=\"num\">" + cents(c) + "</td>"; }

std::string agreement_cell(Agreement a, std::int64_t bound) {
  switch (a) {
    case Agreement::Equal: return "<td class=\"ok\">equal</td>";
    case Agreement::Rounding: return "<td class=\"round\">rounding (within " + cents(bound) + ")</td>";
    case Agreement::Real: break;
  }
  return "<td class=\"bad\">difference</td>";
}

// What the checker finds, gathered for the page as it comes.
class Builder final : public FindingsSink {
 public:
  Builder()
      : parts_("<tr><th>part</th><th>line</th><th>date</th><th>class</th><th>text</th><th>lines</th>"
               "<th>debits</th><th>credits</th><th>difference</th><th>balancing</th><th>problems</th></tr>",
               "<colgroup><col class=\"c-n\"><col class=\"c-n\"><col class=\"c-d\"><col class=\"c-s\">"
               "<col class=\"c-t\"><col class=\"c-n\"><col class=\"c-a\"><col class=\"c-a\"><col class=\"c-a\">"
               "<col class=\"c-b\"><col class=\"c-n\"></colgroup>"),
        documents_("<tr><th>#</th><th>document</th><th>file part</th><th>lines</th><th>file net</th>"
                   "<th>movements</th><th>payroll net</th><th>difference</th><th>agreement</th></tr>",
                   "<colgroup><col class=\"c-n\"><col class=\"c-t\"><col class=\"c-p\"><col class=\"c-n\">"
                   "<col class=\"c-a\"><col class=\"c-n\"><col class=\"c-a\"><col class=\"c-a\">"
                   "<col class=\"c-g\"></colgroup>") {}

  // From which line the run's own lines begin (an appended file holds
  // earlier ones), and the reconciliation they go to.
  void reconcile(Reconciliation* r, std::uint64_t first_line) {
    reconciliation_ = r;
    first_line_ = first_line;
    r->on_document = [this](const DocumentResult& d) { document_row(d); };
  }

  void problem(const Problem& p) override {
    if (problems_.size() < kListedProblems) problems_.push_back(p);
  }

  void detail(const DetailLine& d) override {
    const Pesos amount = d.has_amount ? d.amount : 0;
    keep_sum(accounts_, std::string(d.account), amount, "(other accounts)");
    std::string kind = "(none)", value;
    if (!d.benefit_centre.empty()) {
      kind = "benefit centre";
      value = d.benefit_centre;
    } else if (!d.expense_centre.empty()) {
      kind = "cost centre (expense)";
      value = d.expense_centre;
    } else if (!d.other_expense.empty()) {
      kind = "cost centre (other expense)";
      value = d.other_expense;
    } else if (!d.cost_centre.empty()) {
      kind = "cost centre or project";
      value = d.cost_centre;
    }
    keep_sum(cost_objects_, kind + '\n' + value, amount, "(others)\n");
    if (reconciliation_ && d.line >= first_line_) {
      Amounts& a = in_flight_[d.part_line][std::string(d.account)];
      ++a.file_lines;
      a.file_net += amount;
    }
  }

  void part(const DocumentPart& p) override {
    ++index_;
    chart_.add(p);
    if (p.problems > 0 && problem_parts_.size() < kProblemParts) problem_parts_.emplace_back(p.line, index_);
    const bool marked = p.problems > 0 || !p.balanced();
    std::string balancing = p.opens && p.closes ? "opens " + pesos(p.opening) + ", closes " + pesos(p.closing)
                            : p.opens           ? "opens " + pesos(p.opening)
                            : p.closes          ? "closes " + pesos(p.closing)
                                                : "";
    parts_.add(fmt::format("<tr id=\"part-{}\"{}><td class=\"num\">{}</td><td class=\"num\">{}</td><td>{}</td>"
                           "<td>{}</td><td>{}</td><td class=\"num\">{}</td>{}{}{}<td>{}</td>"
                           "<td class=\"num\">{}</td></tr>",
                           index_, marked ? " class=\"marked\"" : "", index_, p.line,
                           p.has_header ? html_cp1252(p.date) : "(no header)", html_cp1252(p.document_class),
                           html_cp1252(p.text), p.detail_lines, amount_cell(p.debits), amount_cell(p.credits),
                           amount_cell(p.difference()), balancing, p.problems ? std::to_string(p.problems) : ""),
               marked);
    if (!reconciliation_) return;
    auto lines = in_flight_.find(p.line);
    if (p.line >= first_line_) {
      if (!p.continuation || !document_open_) {
        reconciliation_->begin_document(p.line);
        document_parts_[p.line] = index_;
      }
      document_open_ = true;
      if (lines != in_flight_.end())
        for (const auto& [account, a] : lines->second) reconciliation_->lines(account, a.file_lines, a.file_net);
    }
    if (lines != in_flight_.end()) in_flight_.erase(lines);
  }

  // The part a problem's line stands in, if it is one with problems.
  std::uint64_t part_of(std::uint64_t line) const {
    auto it = std::upper_bound(problem_parts_.begin(), problem_parts_.end(),
                               std::make_pair(line, ~std::uint64_t{0}));
    if (it == problem_parts_.begin()) return 0;
    return std::prev(it)->second;
  }

  void document_row(const DocumentResult& d) {
    const std::int64_t diff = d.amounts.difference_cents();
    std::uint64_t part = 0;
    if (auto it = document_parts_.find(d.part_line); d.in_file && it != document_parts_.end()) {
      part = it->second;
      document_parts_.erase(it);
    }
    documents_.add(
        fmt::format("<tr{}><td class=\"num\">{}</td><td>{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
                    "{}<td class=\"num\">{}</td>{}{}{}</tr>",
                    d.worst == Agreement::Real ? " class=\"marked\"" : "", d.ordinal,
                    d.in_payroll ? html(d.document.empty() ? "(blank)" : d.document) : "(not in the payroll)",
                    d.in_file ? fmt::format("<a href=\"#part-{}\">part {}</a> (line {})", part, part, d.part_line)
                              : "(not in the file)",
                    d.amounts.file_lines, amount_cell(d.amounts.file_net), d.amounts.movements,
                    cents_cell(d.amounts.payroll_cents), cents_cell(diff),
                    agreement_cell(d.worst, d.amounts.bound_cents())),
        d.worst == Agreement::Real);
  }

  FoldedTable parts_, documents_;
  Chart chart_;
  std::vector<Problem> problems_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> problem_parts_;   // (line, part), in order
  std::map<std::string, Sums> accounts_, cost_objects_;
  std::uint64_t index_ = 0;

 private:
  Reconciliation* reconciliation_ = nullptr;
  std::uint64_t first_line_ = 1;
  bool document_open_ = false;
  std::map<std::uint64_t, std::map<std::string, Amounts>> in_flight_;   // by part line
  std::map<std::uint64_t, std::uint64_t> document_parts_;   // a document's first part: line, index
};

std::string verdict_text(const Result& r) {
  const Findings& f = r.findings;
  std::string s;
  switch (r.verdict) {
    case Verdict::NotAnInterfaceFile: s = "not an interface file: no line of it is a header or a detail line"; break;
    case Verdict::NotLoadable: s = "not loadable: " + plural(f.errors, "error", "errors"); break;
    case Verdict::ReadyWithWarnings: s = "ready, with " + plural(f.warnings, "warning", "warnings"); break;
    case Verdict::Ready: s = "ready for the ERP"; break;
  }
  if (!r.with_db) return s;
  if (r.reconciled) return s + "; reconciled with the payroll";
  if (r.reconciled_run)
    return s + "; not reconciled: " + plural(r.real_differences, "difference", "differences") +
           " with the payroll";
  return s + "; not reconciled: no recorded export left this file";
}

std::string export_section(const Result& r) {
  std::string s = "<section id=\"export\"><h2>The export that left this file</h2>\n";
  s += "<p>" + html(r.journal_note) + "</p>\n";
  if (const auto& e = r.export_entry) {
    s += "<table class=\"facts\">";
    auto row = [&](std::string_view k, const std::string& v) {
      s += fmt::format("<tr><th>{}</th><td>{}</td></tr>", k, html(v));
    };
    row("export", std::to_string(e->id));
    row("who", e->os_user + "@" + e->host);
    row("when", e->started + (e->ended.empty() ? " (unfinished)" : " to " + e->ended));
    row("command", "plema " + e->command);
    row("voucher", e->key.voucher);
    row("period", e->key.year + "-" + e->key.month);
    row("type", e->key.type);
    row("company", e->key.company);
    row("output", e->output + (e->erase ? " (erased first)" : " (appended to)"));
    row("outcome", e->outcome);
    s += "</table>\n";
  }
  return s + "</section>\n";
}

std::string difference_rows(const std::vector<Difference>& list, std::uint64_t count, std::string_view id) {
  std::string s = fmt::format("<table class=\"diffs\" id=\"{}\">", id) + "<thead><tr><th>#</th><th>document</th><th>account</th>"
                  "<th>file lines</th><th>file net</th><th>movements</th><th>payroll net</th>"
                  "<th>difference</th><th>bound</th></tr></thead><tbody>";
  for (const Difference& d : list)
    s += fmt::format("<tr><td class=\"num\">{}</td><td>{}</td><td>{}</td><td class=\"num\">{}</td>{}"
                     "<td class=\"num\">{}</td>{}{}{}</tr>",
                     d.ordinal, !d.in_payroll ? "(not in the payroll)" : d.document.empty() ? "(blank)" : html(d.document),
                     html_cp1252(d.account),
                     d.amounts.file_lines, amount_cell(d.amounts.file_net), d.amounts.movements,
                     cents_cell(d.amounts.payroll_cents), cents_cell(d.amounts.difference_cents()),
                     cents_cell(d.amounts.bound_cents()));
  s += "</tbody></table>";
  if (count > list.size()) s += fmt::format("<p>... and {} more not listed.</p>", count - list.size());
  return s + "\n";
}

void put(std::FILE* out, const std::string& s) { std::fwrite(s.data(), 1, s.size(), out); }

// The page, into `out`.
void write_page(std::FILE* out, const Result& r, Builder& b, const Reconciliation* rec, const Request& q) {
  const Findings& f = r.findings;
  const char* level = r.verdict == Verdict::Ready && (!r.with_db || r.reconciled) ? "ok"
                      : r.verdict == Verdict::ReadyWithWarnings && (!r.with_db || r.reconciled) ? "warn"
                                                                                                  : "bad";
  put(out, fmt::format("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>Close report: {}</title><style>{}</style></head><body>\n",
                       html(r.file), kPageStyle));
  put(out, fmt::format("<header><p class=\"verdict {}\" id=\"verdict\">{}</p>\n", level, html(r.verdict_line)));
  put(out, fmt::format("<table class=\"facts\" id=\"facts\"><tr><th>file</th><td>{}</td></tr>"
                       "<tr><th>size</th><td>{} bytes</td></tr><tr><th>lines</th><td>{}</td></tr>"
                       "<tr><th>documents</th><td>{}</td></tr><tr><th>parts</th><td>{}</td></tr>"
                       "<tr><th>debits</th><td>{}</td></tr><tr><th>credits</th><td>{}</td></tr>"
                       "<tr><th>SHA-256</th><td class=\"hash\">{}</td></tr></table></header>\n",
                       html(r.file), pesos(static_cast<Pesos>(r.size)), pesos(f.totals.lines),
                       pesos(f.totals.documents), pesos(f.parts), pesos(f.totals.debits), pesos(f.totals.credits),
                       r.sha256));
  if (r.verdict == Verdict::NotAnInterfaceFile)
    put(out, fmt::format("<p class=\"notice\">This file is not an interface file for the ERP: none of its lines "
                         "is a header (\"H\" in column {}) or a detail line (\"D\" in column {}) of {} characters. "
                         "Check that the right file was given.</p>\n",
                         line_layout::TP_REG.from, line_layout::TIPRGT.from, line_layout::kLineWidth));

  if (r.with_db) put(out, export_section(r));
  if (rec) {
    put(out, "<section id=\"reconciliation\"><h2>Reconciliation with the payroll</h2>\n");
    const Amounts& t = rec->total();
    put(out, fmt::format("<p id=\"reconciliation-summary\">{} of the payroll in {} against {} of the file: "
                         "net {} in the payroll, {} in the file; {}, {}.</p>\n",
                         plural(static_cast<std::uint64_t>(t.movements), "movement", "movements"),
                         plural(rec->documents(), "document", "documents"),
                         plural(static_cast<std::uint64_t>(t.file_lines), "detail line", "detail lines"),
                         cents(t.payroll_cents), pesos(t.file_net),
                         plural(rec->real_count(), "real difference", "real differences"),
                         plural(rec->rounding_count(), "rounding difference", "rounding differences")));
    put(out, "<h3>Differences</h3>\n");
    put(out, rec->real_count() ? difference_rows(rec->real(), rec->real_count(), "real-differences")
                               : std::string("<p class=\"ok\">No real difference.</p>\n"));
    put(out, "<h3>Rounding only</h3>\n<p>Each detail line carries its group's net in whole pesos, so it may "
             "differ from the payroll's cents by half a peso: a document and account may differ by half a "
             "peso for each of its lines, the bound shown.</p>\n");
    put(out, rec->rounding_count() ? difference_rows(rec->rounding(), rec->rounding_count(), "rounding-differences")
                                   : std::string("<p>No rounding difference.</p>\n"));
    put(out, "<h3>Per account</h3>\n<table class=\"accounts\" id=\"reconciliation-accounts\"><thead><tr>"
             "<th>account</th><th>file lines</th><th>file net</th><th>movements</th><th>payroll net</th>"
             "<th>difference</th><th>agreement</th></tr></thead><tbody>");
    for (const auto& [account, a] : rec->accounts())
      put(out, fmt::format("<tr{}><td>{}</td><td class=\"num\">{}</td>{}<td class=\"num\">{}</td>{}{}{}</tr>",
                           agreement(a) == Agreement::Real ? " class=\"marked\"" : "", html_cp1252(account),
                           a.file_lines, amount_cell(a.file_net), a.movements, cents_cell(a.payroll_cents),
                           cents_cell(a.difference_cents()), agreement_cell(agreement(a), a.bound_cents())));
    put(out, "</tbody></table>\n<h3>Per document, in order</h3>\n");
    b.documents_.write(out, "documents", "reconciliation-documents");
    put(out, "</section>\n");
  }

  put(out, "<section id=\"chart\"><h2>Debits and credits per document part</h2>\n" + b.chart_.svg() +
               "<p class=\"legend\"><span class=\"key debit\"></span> debits <span class=\"key credit\"></span> "
               "credits <span class=\"key balancing\"></span> of them, a split's balancing lines</p></section>\n");

  put(out, "<section id=\"totals\"><h2>Totals per account</h2>\n<table class=\"accounts\" id=\"accounts\">"
           "<thead><tr><th>account</th><th>lines</th><th>debits</th><th>credits</th><th>net</th></tr></thead>"
           "<tbody>");
  for (const auto& [account, s] : b.accounts_)
    put(out, fmt::format("<tr><td>{}</td><td class=\"num\">{}</td>{}{}{}</tr>", html_cp1252(account), s.lines,
                         amount_cell(s.debits), amount_cell(s.credits), amount_cell(s.debits - s.credits)));
  put(out, "</tbody></table>\n<h2>Totals per cost object</h2>\n<table class=\"accounts\" id=\"cost-objects\">"
           "<thead><tr><th>kind</th><th>cost object</th><th>lines</th><th>debits</th><th>credits</th>"
           "<th>net</th></tr></thead><tbody>");
  for (const auto& [key, s] : b.cost_objects_) {
    const std::size_t cut = key.find('\n');
    put(out, fmt::format("<tr><td>{}</td><td>{}</td><td class=\"num\">{}</td>{}{}{}</tr>", html(key.substr(0, cut)),
                         html_cp1252(key.substr(cut + 1)), s.lines, amount_cell(s.debits), amount_cell(s.credits),
                         amount_cell(s.debits - s.credits)));
  }
  put(out, "</tbody></table></section>\n");

  put(out, fmt::format("<section id=\"parts\"><h2>Document parts</h2>\n<p>{}; the first and the last {} and "
                       "every part with a problem are shown, the others folded.</p>\n",
                       plural(b.index_, "part", "parts"), FoldedTable::kShown));
  b.parts_.write(out, "parts", "parts-table");
  put(out, "</section>\n");

  put(out, "<section id=\"problems\"><h2>Problems</h2>\n");
  if (b.problems_.empty()) {
    put(out, "<p class=\"ok\">No problem found.</p>\n");
  } else {
    std::stable_sort(b.problems_.begin(), b.problems_.end(), [](const Problem& x, const Problem& y) {
      return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    put(out, "<table class=\"problems\" id=\"problems-table\"><thead><tr><th>line</th><th>column</th><th>severity</th>"
             "<th>what, and what to do</th><th>part</th></tr></thead><tbody>");
    for (const Problem& p : b.problems_) {
      const std::uint64_t part = p.line ? b.part_of(p.line) : 0;
      put(out, fmt::format("<tr class=\"{}\"><td class=\"num\">{}</td><td class=\"num\">{}</td><td>{}</td>"
                           "<td>{}</td><td>{}</td></tr>",
                           p.severity == Problem::Severity::Error ? "error" : "warning",
                           p.line ? std::to_string(p.line) : "file", p.column ? std::to_string(p.column) : "",
                           p.severity == Problem::Severity::Error ? "error" : "warning", html(p.message),
                           part ? fmt::format("<a href=\"#part-{0}\">part {0}</a>", part) : ""));
    }
    put(out, "</tbody></table>\n");
    const std::uint64_t all = f.errors + f.warnings;
    if (all > b.problems_.size())
      put(out, fmt::format("<p>... and {} more not listed.</p>\n", all - b.problems_.size()));
  }
  put(out, "</section>\n");
  put(out, fmt::format("<footer>Made by plema {} on {} (UTC).</footer>\n</body></html>\n", html(q.version),
                       journal::utc_now()));
}

// Writes the page to a new file beside `name` and renames it over the name.
void publish(const std::string& name, const std::function<void(std::FILE*)>& write) {
  namespace fs = std::filesystem;
  struct stat st {};
  if (lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw std::runtime_error("cannot write the page " + name + ": it is a folder (name a file)");
  const fs::path path(name);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  auto fail = [&](const std::string& why) {
    throw std::runtime_error("cannot write the page " + name + ": " + why +
                             " (check that its folder exists and may be written)");
  };
  if (fd < 0) fail(std::strerror(errno));
  std::FILE* out = fdopen(fd, "w");
  if (!out) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    fail(std::strerror(err));
  }
  try {
    write(out);
  } catch (...) {
    std::fclose(out);
    ::unlink(temp.c_str());
    throw;
  }
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = std::fflush(out) == 0 && !std::ferror(out) && fchmod(fd, 0666 & ~mask) == 0 && fsync(fd) == 0;
  int err = errno;
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && std::rename(temp.c_str(), name.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    fail(std::strerror(err));
  }
}

}  // namespace

std::string page_refusal(const std::string& page, const std::string& file, const std::string& db) {
  std::vector<platform::NamedFile> also{{file, "the interface file " + file, false}};
  if (!db.empty() && !is_server_uri(db))
    for (const char* companion : {"", "-wal", "-shm", "-journal"})
      also.push_back({db + companion, "the host database " + db, false});
  return platform::output_refusal(page, also);
}

bool Result::ok() const {
  const bool loadable = verdict == Verdict::Ready || verdict == Verdict::ReadyWithWarnings;
  return loadable && (!with_db || reconciled);
}

Result make_report(const Request& q) {
  Result r;
  r.file = q.file;
  r.html = q.html;
  if (!q.html.empty()) {
    const std::string refusal = page_refusal(q.html, q.file, q.db);
    if (!refusal.empty())
      throw std::runtime_error("the page may not be written to " + q.html + ": " + refusal + " (name another file)");
  }
  std::string error;
  const auto hash = file_sha256(q.file, &error);
  if (!hash) throw std::runtime_error("cannot read " + q.file + ": " + error + " (check the path and its permissions)");
  r.sha256 = *hash;

  Builder builder;
  std::unique_ptr<Reconciliation> rec;
  r.with_db = !q.db.empty() || q.run.has_value();
  if (r.with_db) {
    if (q.run) {
      r.export_entry = q.run;
      r.exact = true;
      r.journal_note = q.run->id ? fmt::format("Export {} has just published this file.", q.run->id)
                                 : std::string("This export has just published this file; the journal "
                                               "could not record it.");
    } else {
      journal::Journal j(q.db);
      const auto left = j.left_file(r.sha256);
      if (!left.empty()) {
        r.export_entry = left.front();
        r.exact = true;
        r.journal_note = fmt::format("Export {} left exactly this file (the same SHA-256).", left.front().id);
      } else if (auto last = j.last_to(platform::resolved_path(q.file))) {
        r.export_entry = last;
        r.journal_note = fmt::format(
            "This is not the file that export {} left: its bytes differ from what that export recorded "
            "(SHA-256 {}). It is reconciled with that export's voucher and period all the same.",
            last->id, last->file_sha256);
      } else {
        r.journal_note = "No recorded export left this file: there is nothing to reconcile it with.";
      }
    }
    if (r.export_entry && q.payroll) {
      rec = std::make_unique<Reconciliation>(*q.payroll, r.export_entry->key);
      const journal::Entry& e = *r.export_entry;
      const std::uint64_t before = e.erase ? 0 : static_cast<std::uint64_t>(std::max<std::int64_t>(e.size_before, 0));
      builder.reconcile(rec.get(), before / kLineBytes + 1);
    }
  }

  // Judged as plema verify judges it: an unbalanced part is an error, the
  // ERP refuses such a document.
  const auto found = verify_file(q.file, 0, builder, &error, nullptr, true);
  if (!found) throw std::runtime_error("cannot read " + q.file + ": " + error + " (check the path and its permissions)");
  r.findings = *found;
  struct stat st {};
  if (stat(q.file.c_str(), &st) == 0) r.size = static_cast<std::uint64_t>(st.st_size);
  if (rec) {
    rec->finish();
    r.reconciled_run = true;
    r.reconciled = rec->reconciled();
    r.real_differences = rec->real_count();
    r.rounding_differences = rec->rounding_count();
    r.payroll_movements = static_cast<std::uint64_t>(rec->total().movements);
  }
  const FileTotals& t = r.findings.totals;
  r.verdict = t.lines > 0 && t.header_lines + t.detail_lines == 0 ? Verdict::NotAnInterfaceFile
              : r.findings.errors > 0                              ? Verdict::NotLoadable
              : r.findings.warnings > 0                            ? Verdict::ReadyWithWarnings
                                                                   : Verdict::Ready;
  r.verdict_line = verdict_text(r);
  if (q.html.empty()) return r;
  publish(q.html, [&](std::FILE* out) { write_page(out, r, builder, rec.get(), q); });
  if (r.exact && r.export_entry->id > 0 && !q.db.empty()) {
    try {
      journal::Journal(q.db).record_report(r.export_entry->id, platform::resolved_path(q.html));
    } catch (const DatabaseError& e) {
      r.warning = std::string("the journal does not record where the page is: ") + e.what();
    }
  }
  return r;
}

Json result_json(const Result& r) {
  static constexpr const char* kVerdicts[] = {"ready", "ready with warnings", "not loadable",
                                              "not an interface file"};
  const Findings& f = r.findings;
  Json j;
  j["file"] = r.file;
  j["html"] = r.html.empty() ? Json() : Json(r.html);
  j["verdict"] = kVerdicts[static_cast<int>(r.verdict)];
  j["verdict_line"] = r.verdict_line;
  j["ok"] = r.ok();
  j["size"] = r.size;
  j["sha256"] = r.sha256;
  j["lines"] = f.totals.lines;
  j["documents"] = f.totals.documents;
  j["parts"] = f.parts;
  j["debits"] = json_amount(f.totals.debits);
  j["credits"] = json_amount(f.totals.credits);
  j["errors"] = f.errors;
  j["warnings"] = f.warnings;
  if (r.with_db) {
    j["export"] = r.export_entry ? Json(r.export_entry->id) : Json();
    j["exact"] = r.exact;
    j["journal"] = r.journal_note;
    j["reconciled"] = r.reconciled;
    if (r.reconciled_run) {
      j["differences"] = r.real_differences;
      j["rounding_differences"] = r.rounding_differences;
      j["movements"] = r.payroll_movements;
    }
  }
  return j;
}

}  // namespace hostapp::report

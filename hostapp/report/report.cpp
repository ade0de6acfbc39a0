/*
 * Builds the close report of an interface file: reads it once, reconciles its lines with the
 * payroll, settles a verdict and publishes an HTML page, with a JSON form of the same result.
 * make_report drives it: read_once feeds the checker's findings to a Builder, which totals them
 * and logs the document parts; the journal then tells which export left which run of lines, and
 * replay sends a run's logged parts to a Reconciliation of its own. The reasons found on the way
 * gather in one Result, and judge turns them into the verdict, so it has to run after the last run
 * is reconciled and before the page is written.
 */
#include "hostapp/report/report.h"

#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "hostapp/lib/encoding.h"
#include "hostapp/lib/escape.h"
#include "hostapp/report/html.h"
#include "hostapp/report/page_style.h"
#include "hostapp/report/part_log.h"
#include "hostapp/report/reconciliation.h"
#include "hostapp/verify/line_layout.h"
#include "platform/file_names.h"
#include "platform/linefile.h"
#include "platform/text.h"

namespace hostapp::report {
namespace {

// The divisor by which first_line_of turns a file size into a line number, so it must stay the
// exact number of bytes a line takes on disk.
constexpr std::uint64_t kLineBytes = line_layout::kLineWidth + 2;   // and CR LF
// Past this many keys, new ones are summed together under one key for the rest, so that the maps
// stay bounded and the totals still add up to the whole file.
constexpr std::size_t kTotalsKept = 10000;   // accounts or cost objects totalled apart
constexpr std::size_t kProblemParts = 200000;
constexpr std::size_t kPrefixesKept = 1000;  // beginnings of the file hashed for the journal's exports

// Zero takes the plural form: 0 gives "0 errors", 1 gives "1 error".
std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", pesos(n), n == 1 ? one : many);
}

std::string line_range(std::uint64_t first, std::uint64_t last) {
  return first == last ? "line " + pesos(first) : "lines " + pesos(first) + "-" + pesos(last);
}

// Debits and credits are both kept as positive magnitudes, so a net is debits - credits: the
// amounts 500 and -200 give debits 500, credits 200 and a net of 300. A zero amount counts as a
// line and adds nothing to either side.
struct Sums {
  std::uint64_t lines = 0;
  Pesos debits = 0, credits = 0;
  void add(Pesos amount) {
    ++lines;
    (amount > 0 ? debits : credits) += amount > 0 ? amount : -amount;
  }
};

// `key` is taken by value because it may be replaced. A key already in the map goes on collecting
// its own amounts after the limit is reached; a new one is redirected to `other`, which itself may
// become one entry more than kTotalsKept.
void keep_sum(std::map<std::string, Sums>& map, std::string key, Pesos amount, std::string_view other) {
  if (map.size() >= kTotalsKept && !map.count(key)) key = other;
  map[key].add(amount);
}

std::string amount_cell(Pesos p) { return "<td class=\"num\">" + pesos(p) + "</td>"; }
std::string cents_cell(std::int64_t c) { return "<td class=\"num\">" + cents(c) + "</td>"; }

// The same words go to the page and to the JSON. Real leaves the switch by break, so that the
// return below also covers a value outside the enum.
const char* agreement_word(Agreement a) {
  switch (a) {
    case Agreement::Equal: return "equal";
    case Agreement::Rounding: return "rounding";
    case Agreement::Real: break;
  }
  return "difference";
}

// kClass is indexed by the enum's value and must stay in the order Equal, Rounding, Real.
std::string agreement_cell(Agreement a) {
  static constexpr const char* kClass[] = {"ok", "round", "bad"};
  return fmt::format("<td class=\"{}\">{}</td>", kClass[static_cast<int>(a)], agreement_word(a));
}

const char* status_word(DocumentResult::Status s) {
  switch (s) {
    case DocumentResult::Status::Matched: return "in both";
    case DocumentResult::Status::MissingInFile: return "missing in the file";
    case DocumentResult::Status::MissingInPayroll: return "missing in the payroll";
    case DocumentResult::Status::Again: return "again in the file";
  }
  return "";
}

// `document` comes from the payroll for a document in both or missing in the file, and from the
// file's header for the other two, where an empty text means that the header named no number. For
// a payroll document an empty text is a blank number, hence the two different placeholders.
std::string document_cell(const std::string& document, DocumentResult::Status s) {
  if (s == DocumentResult::Status::MissingInPayroll || s == DocumentResult::Status::Again)
    return document.empty() ? std::string("(not in the payroll)") : html(document) + " (not in the payroll)";
  return document.empty() ? std::string("(blank)") : html(document);
}

// What the checker finds, gathered for the page as it comes.
class Builder final : public FindingsSink {
 public:
  // The eleven headings, the eleven columns of the colgroup and the cells that part() writes must
  // stay in the same number and order.
  Builder()
      : parts_("<tr><th>part</th><th>line</th><th>date</th><th>class</th><th>text</th><th>lines</th>"
               "<th>debits</th><th>credits</th><th>difference</th><th>balancing</th><th>problems</th></tr>",
               "<colgroup><col class=\"c-n\"><col class=\"c-n\"><col class=\"c-d\"><col class=\"c-s\">"
               "<col class=\"c-t\"><col class=\"c-n\"><col class=\"c-a\"><col class=\"c-a\"><col class=\"c-a\">"
               "<col class=\"c-b\"><col class=\"c-m\"></colgroup>") {}

  // Problems past the limit are dropped here but still counted in Findings, from which write_page
  // works out how many were not listed.
  void problem(const Problem& p) override {
    if (problems_.size() < kListedProblems) problems_.push_back(p);
  }

  // A detail line is counted three ways: under its account and its cost object for the whole file,
  // and under its part for the reconciliation. A line without an amount counts as a line of 0, so
  // the line counts stay whole.
  void detail(const DetailLine& d) override {
    const Pesos amount = d.has_amount ? d.amount : 0;
    keep_sum(accounts_, std::string(d.account), amount, "(other accounts)");
    std::string kind = "(none)", value;
    // The first field that is filled decides the kind, in this order, so a line that carries
    // several cost objects is totalled once, under the first of them.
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
    // Kind and value share one key, split again by write_page at the first line feed. The key for
    // the rest ends in a line feed too, so that the split finds one and gives an empty cost
    // object.
    keep_sum(cost_objects_, kind + '\n' + value, amount, "(others)\n");
    // The part itself is reported after its detail lines, so their nets wait here under the part's
    // first line until part() takes them.
    InFlight& f = in_flight_[d.part_line];
    f.accounts[std::string(d.account)].add_line(amount);
    f.last_line = d.line;
  }

  // Closes one part: adds its row to the table, remembers its index for the links, and writes its
  // identity with the nets gathered by detail() to the log. Parts must come in file order, since
  // part_of searches problem_parts_ as a sorted list and replay stops at the first part beyond its
  // run.
  void part(const DocumentPart& p) override {
    // Indexes start at 1, which leaves 0 free to mean "no part" in part_of and part_at.
    ++index_;
    if (p.problems > 0 && problem_parts_.size() < kProblemParts) problem_parts_.emplace_back(p.line, index_);
    // An unbalanced part is marked even when no problem was counted against it; the mark goes both
    // into the row's class and to the table, which keeps marked rows out of the fold.
    const bool marked = p.problems > 0 || !p.balanced();
    std::string balancing = p.opens && p.closes ? "opens " + pesos(p.opening) + ", closes " + pesos(p.closing)
                            : p.opens           ? "opens " + pesos(p.opening)
                            : p.closes          ? "closes " + pesos(p.closing)
                                                : "";
    parts_.add(fmt::format("<tr id=\"part-{}\"{}><td class=\"num\">{}</td><td class=\"num\">{}</td><td>{}</td>"
                           "<td>{}</td><td>{}</td><td class=\"num\">{}</td>{}{}{}<td>{}</td>"
                           "<td class=\"num\">{}</td></tr>",
                           index_, marked ? " class=\"marked\"" : "", index_, pesos(p.line),
                           p.has_header ? html_cp1252(p.date) : "(no header)", html_cp1252(p.document_class),
                           html_cp1252(p.text), pesos(p.detail_lines), amount_cell(p.debits), amount_cell(p.credits),
                           amount_cell(p.difference()), balancing, p.problems ? pesos(p.problems) : ""),
               marked);
    part_lines_[p.line] = index_;
    // What is logged is the part alone; a continuation is joined to the document before it later,
    // in replay, when the limits of the run are known.
    LoggedPart logged;
    logged.continuation = p.continuation;
    FileDocument& d = logged.part;
    d.line = p.line;
    // A part without detail lines ends where it begins; otherwise the last detail line seen
    // replaces this below.
    d.last_line = p.line;
    d.has_header = p.has_header;
    constexpr std::string_view kNomina = "Nomina Periodo ";
    // The comparison with the prefix also guards the substr below: a text shorter than the prefix
    // fails here, so the start position cannot lie beyond the text's end.
    if (p.has_header && p.document_class == "NM" && std::string_view(p.text).substr(0, kNomina.size()) == kNomina) {
      d.named = true;
      // Cut to 8 characters and without trailing blanks, as the payroll's side keeps its number,
      // because Reconciliation compares the two for equality. A text of "Nomina Periodo 1234"
      // gives "1234", and of ten characters after the prefix the last two are dropped.
      d.number = std::string(platform::clip(std::string_view(p.text).substr(kNomina.size(), 8)));
    }
    d.reference = p.reference;
    if (auto f = in_flight_.find(p.line); f != in_flight_.end()) {
      // The nets are moved out and the entry erased, so that in_flight_ holds the parts still
      // being read and not the whole file.
      d.accounts = std::move(f->second.accounts);
      d.last_line = f->second.last_line;
      in_flight_.erase(f);
    }
    log_.write(logged);
  }

  // The part a problem's line stands in, if it is one with problems.
  std::uint64_t part_of(std::uint64_t line) const {
    auto it = std::upper_bound(problem_parts_.begin(), problem_parts_.end(),
                               std::make_pair(line, ~std::uint64_t{0}));
    if (it == problem_parts_.begin()) return 0;
    return std::prev(it)->second;
  }
  // The index of the part that begins at `line`; 0 when none does.
  std::uint64_t part_at(std::uint64_t line) const {
    auto it = part_lines_.find(line);
    return it == part_lines_.end() ? 0 : it->second;
  }

  // The members down to log_ are public because write_page and make_report read them directly once
  // the file has been read; write_page also sorts problems_ in place.
  FoldedTable parts_;
  std::vector<Problem> problems_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> problem_parts_;   // (line, part), in order
  std::map<std::string, Sums> accounts_, cost_objects_;
  std::uint64_t index_ = 0;
  PartLog log_;

 private:
  // What detail() has gathered for a part that part() has not yet closed.
  struct InFlight {
    std::map<std::string, Amounts> accounts;
    std::uint64_t last_line = 0;
  };
  std::map<std::uint64_t, InFlight> in_flight_;   // by part line
  // Kept for each part, with or without problems, since the table of documents links to the part a
  // document begins at.
  std::map<std::uint64_t, std::uint64_t> part_lines_;   // a part's first line: its index
};

// The file, read once through one descriptor: checked, hashed whole, and
// hashed at each of `offsets` (the sizes the journal's exports left it at).
struct Reading {
  // The checker's counts and totals; the single problems and parts went to the sink while the file
  // was read.
  Findings findings;
  std::uint64_t size = 0;
  std::string sha256;
  std::map<std::uint64_t, std::string> prefixes;   // offset: the SHA-256 of the bytes before it
};

// Works on a copy, because nettle's sha256_digest resets the context it is given: taking a
// prefix's digest from `ctx` itself would lose the bytes hashed so far and spoil each later
// digest.
std::string hex(const sha256_ctx& ctx) {
  sha256_ctx copy = ctx;
  std::array<unsigned char, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&copy, digest.size(), digest.data());
  std::string s;
  for (unsigned char b : digest) s += fmt::format("{:02x}", b);
  return s;
}

// Checks and hashes in the same pass, so that the findings, the size and the digests all speak of
// the same bytes. `offsets` has to be complete before the call, since the bytes are not read
// again. An offset beyond the end of the file gets no entry in `prefixes`. Throws
// std::runtime_error when the file cannot be read.
Reading read_once(const std::string& path, FindingsSink& sink, const std::set<std::uint64_t>& offsets) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  Reading r;
  // Starts past 0: an empty beginning identifies no export.
  auto next = offsets.upper_bound(0);
  const auto hash = [&](std::string_view block) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
    std::uint64_t done = 0;
    const std::uint64_t count = block.size();
    // r.size is still the size before this block, so *next - r.size is a place within it. With
    // offsets 100 and 250 and blocks of 200 bytes, the first block is hashed to 100, digested,
    // then hashed to its end; the second is hashed for 50 bytes, digested as the prefix of 250,
    // then finished. An offset that falls on a block's end is taken with that block.
    while (next != offsets.end() && *next <= r.size + count) {
      const std::uint64_t upto = *next - r.size;
      sha256_update(&ctx, static_cast<std::size_t>(upto - done), bytes + done);
      done = upto;
      r.prefixes[*next] = hex(ctx);
      ++next;
    }
    // The rest of the block after the last offset in it, or the whole block when none falls there.
    // The size moves on only now, because the loop above counts from the block's start.
    sha256_update(&ctx, static_cast<std::size_t>(count - done), bytes + done);
    r.size += count;
  };
  // An unbalanced part is an error, as plema verify judges it: the ERP
  // refuses such a document.
  std::string error;
  const auto found = verify_file(path, 0, sink, &error, nullptr, true, hash);
  if (!found) throw std::runtime_error("cannot read " + path + ": " + error + " (check the path and its permissions)");
  r.findings = *found;
  // The whole file's digest, taken after the checker has passed on its last block.
  r.sha256 = hex(ctx);
  return r;
}

// Cents as an exact decimal text for the JSON: -435 as "-4.35".
Json cents_json(std::int64_t c) {
  // The sign is written apart from the digits because dividing would lose it for small amounts: -5
  // gives the magnitude 5 and "-0.05". The subtraction in unsigned arithmetic also holds for the
  // lowest 64-bit value, whose negation would overflow as a signed number.
  const std::uint64_t m = c < 0 ? 0 - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
  return fmt::format("{}{}.{:02}", c < 0 ? "-" : "", m / 100, m % 100);
}

std::string period_of(const journal::RunKey& k) { return k.year + "-" + k.month; }

// A run of lines and its reconciliation, as the page shows it.
struct Run {
  // The result fields of the segment are filled in by make_report as the run is reconciled.
  Segment segment;
  // Null, like `documents`, when the run was not compared with the payroll; the code that writes
  // the page tests it before use.
  std::unique_ptr<Reconciliation> rec;
  std::unique_ptr<FoldedTable> documents;
  Chart chart;
};

// Columns in the order in which make_report's on_document callback writes its cells; a change to
// one needs the same change to the other.
std::unique_ptr<FoldedTable> documents_table() {
  return std::make_unique<FoldedTable>("<tr><th>#</th><th>document</th><th>reference</th><th>file part</th><th>lines</th>"
                     "<th>file net</th><th>movements</th><th>payroll net</th><th>difference</th><th>rounding</th>"
                     "<th>agreement</th></tr>",
                     "<colgroup><col class=\"c-n\"><col class=\"c-t\"><col class=\"c-m\"><col class=\"c-p\">"
                     "<col class=\"c-n\"><col class=\"c-a\"><col class=\"c-m\"><col class=\"c-a\"><col class=\"c-a\">"
                     "<col class=\"c-a\"><col class=\"c-g\"></colgroup>");
}

// The documents of the lines first..last, their parts joined, to `rec`.
void replay(PartLog& log, std::uint64_t first, std::uint64_t last, Reconciliation& rec) {
  log.rewind();
  // The document being joined. It is held back until a part that does not continue it arrives,
  // because until then its accounts and last line may still grow.
  std::optional<FileDocument> open;
  while (auto p = log.next()) {
    if (p->part.line < first) continue;
    // The log is in file order, so nothing after this part can belong to the run.
    if (p->part.line > last) break;
    if (p->continuation && open) {
      for (const auto& [account, a] : p->part.accounts) open->accounts[account].add(a);
      open->last_line = std::max(open->last_line, p->part.last_line);
      continue;
    }
    if (open) rec.document(*open);
    open = std::move(p->part);
  }
  // The last document has no part after it to push it out. finish() comes after it, since it
  // reports whatever payroll documents are still unmatched as missing in the file.
  if (open) rec.document(*open);
  rec.finish();
}

// With no export found, the section holds the journal's note alone, which then says so.
std::string export_section(const Result& r) {
  std::string s = "<section id=\"export\"><h2>The export that left this file</h2>\n";
  s += "<p>" + html(r.journal_note) + "</p>\n";
  if (const auto& e = r.export_entry) {
    s += "<table class=\"facts\">";
    // Values are escaped here, so the calls below pass plain text; the keys are literals and go in
    // as they are.
    auto row = [&](std::string_view k, const std::string& v) {
      s += fmt::format("<tr><th>{}</th><td>{}</td></tr>", k, html(v));
    };
    row("export", std::to_string(e->id));
    row("who", e->os_user + "@" + e->host);
    row("when", e->started + (e->ended.empty() ? " (unfinished)" : " to " + e->ended));
    row("command", "plema " + e->command);
    row("voucher", e->key.voucher);
    row("period", period_of(e->key));
    row("type", e->key.type);
    row("company", e->key.company);
    row("output", e->output + (e->erase ? " (erased first)" : " (appended to)"));
    row("outcome", e->outcome);
    s += "</table>\n";
  }
  return s + "</section>\n";
}

// `list` may be shorter than `count`, since Reconciliation stops keeping differences at kListed
// but goes on counting: 1200 differences leave 1000 rows and a closing "... and 200 more not
// listed".
std::string difference_rows(const std::vector<Difference>& list, std::uint64_t count, std::string_view id) {
  std::string s = fmt::format("<table class=\"diffs\" id=\"{}\">", id) +
                  "<thead><tr><th>#</th><th>document</th><th>account</th><th>file lines</th><th>file net</th>"
                  "<th>movements</th><th>payroll net</th><th>difference</th><th>rounding</th><th>unexplained</th>"
                  "</tr></thead><tbody>";
  std::size_t k = 0;
  for (const Difference& d : list) {
    // k is the place in the list and names the anchor that movement_rows sets for the same
    // difference. The document's ordinal would not do, as one document can differ in several
    // accounts. Both functions must therefore count each entry, also those without movements.
    ++k;
    const std::string ordinal = d.movements.empty()
                                    ? fmt::format("{}", d.ordinal)
                                    : fmt::format("<a href=\"#{}-movements-{}\">{}</a>", id, k, d.ordinal);
    // An empty account stands for a whole document missing on one side, so the account's cell says
    // what became of the document instead.
    s += fmt::format("<tr><td class=\"num\">{}</td><td>{}</td><td>{}</td><td class=\"num\">{}</td>{}"
                     "<td class=\"num\">{}</td>{}{}{}{}</tr>",
                     ordinal, document_cell(d.document, d.status),
                     d.account.empty() ? std::string(status_word(d.status)) : html_cp1252(d.account),
                     pesos(d.amounts.file_lines), amount_cell(d.amounts.file_net), pesos(d.amounts.movements),
                     cents_cell(d.amounts.payroll_cents), cents_cell(d.amounts.difference_cents()),
                     cents_cell(d.amounts.rounding_cents), cents_cell(d.amounts.unexplained_cents()));
  }
  s += "</tbody></table>";
  if (count > list.size()) s += fmt::format("<p>... and {} more not listed.</p>", pesos(count - list.size()));
  return s + "\n";
}

// The movements behind each listed difference that has them.
std::string movement_rows(const std::vector<Difference>& list, std::string_view id) {
  std::string s;
  std::size_t k = 0;
  for (const Difference& d : list) {
    ++k;
    // Comes after ++k, so that a difference without movements still takes up its number and the
    // anchors match the links in difference_rows.
    if (d.movements.empty()) continue;
    // The table is opened at the first difference that has movements; when none has, `s` stays
    // empty and the page gets neither heading nor table.
    if (s.empty())
      s = fmt::format("<h4>The movements behind them</h4>\n<table class=\"movements\" id=\"{}-movements\"><thead>"
                      "<tr><th>#</th><th>document</th><th>account</th><th>movement</th><th>third party</th>"
                      "<th>cost centre</th><th>type</th><th>amount</th></tr></thead><tbody>",
                      id);
    // The first row of each difference carries the anchor, since an id may occur once in a page.
    bool first = true;
    for (const Movement& m : d.movements) {
      s += fmt::format("<tr{}><td class=\"num\">{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
                       "<td>{}</td>{}</tr>",
                       first ? fmt::format(" id=\"{}-movements-{}\"", id, k) : std::string(), d.ordinal,
                       html(d.document), html_cp1252(d.account), html(m.name), html(m.third_party),
                       html(m.cost_centre), html(m.type), cents_cell(m.cents));
      first = false;
    }
    // Reconciliation keeps the first kMovementsShown movements of an account while the amounts
    // count them all: of 57 movements 20 are listed and the closing row says 37 more.
    const auto rest = d.amounts.movements - static_cast<std::int64_t>(d.movements.size());
    if (rest > 0)
      s += fmt::format("<tr><td class=\"num\">{}</td><td colspan=\"7\">... and {} more</td></tr>", d.ordinal,
                       plural(static_cast<std::uint64_t>(rest), "movement", "movements"));
  }
  return s.empty() ? s : s + "</tbody></table>\n";
}

// The result of fwrite is not looked at here: the stream keeps its error mark, and publish tests
// that once after the last write.
void put(std::FILE* out, const std::string& s) { std::fwrite(s.data(), 1, s.size(), out); }

// The order of the tests matters. Documents held again are also counted among the differences, so
// they are named before the plain count of differences is reached; and a run that was not compared
// has no count to show.
std::string segment_result(const Segment& s) {
  if (!s.export_entry) return "not reconciled: no recorded export left these lines";
  if (s.again) return fmt::format("do not load: {} again", plural(s.again, "document", "documents"));
  if (!s.reconciled_run) return "not reconciled";
  if (s.reconciled) return "reconciled with the payroll";
  return "not reconciled: " + plural(s.differences, "difference", "differences");
}

// Writes one run against its own export's movements, so its totals may cover less than the whole
// file. The caller must pass a run whose `rec` is set.
void write_reconciliation(std::FILE* out, const Run& run, const Result& r) {
  const Reconciliation& rec = *run.rec;
  put(out, "<section id=\"reconciliation\"><h2>Reconciliation with the payroll</h2>\n");
  const Amounts& t = rec.total();
  put(out, fmt::format("<p id=\"reconciliation-summary\">{} of the payroll in {} against {} of the file ({}): "
                       "net {} in the payroll, {} in the file; {}, {}.</p>\n",
                       plural(static_cast<std::uint64_t>(t.movements), "movement", "movements"),
                       plural(rec.documents(), "document", "documents"),
                       plural(static_cast<std::uint64_t>(t.file_lines), "detail line", "detail lines"),
                       line_range(run.segment.first_line, run.segment.last_line), cents(t.payroll_cents),
                       pesos(t.file_net), plural(rec.real_count(), "real difference", "real differences"),
                       plural(rec.rounding_count(), "rounding difference", "rounding differences")));
  // Movements are split by their type and groups by the sign of their net, so the first two rows
  // can differ in debits and credits while their nets agree: a group of a debit of 500 and a
  // credit of 200 adds 500 and 200 to the first row, but 300 and 0 to the second. The file's whole
  // pesos are multiplied by 100 to stand beside the cents.
  put(out, fmt::format("<table class=\"facts\" id=\"control-totals\"><tr><th></th><th>debits</th><th>credits</th>"
                       "<th>net</th></tr><tr><th>payroll movements</th>{}{}{}</tr>"
                       "<tr><th>payroll groups</th>{}{}{}</tr><tr><th>file lines</th>{}{}{}</tr></table>\n",
                       cents_cell(rec.control_debit_cents()), cents_cell(rec.control_credit_cents()),
                       cents_cell(rec.control_debit_cents() - rec.control_credit_cents()),
                       cents_cell(t.payroll_debit_cents), cents_cell(t.payroll_credit_cents),
                       cents_cell(t.payroll_cents), cents_cell(static_cast<std::int64_t>(t.file_debits * 100)),
                       cents_cell(static_cast<std::int64_t>(t.file_credits * 100)),
                       cents_cell(static_cast<std::int64_t>(t.file_net * 100))));
  put(out, "<p class=\"legend\">Signs: a net is debits less credits; difference = file - payroll; rounding is "
           "what the file's lines must differ from the payroll's cents, each line carrying its group's net "
           "rounded to whole pesos (half away from zero); unexplained = difference - rounding.</p>\n");
  put(out, "<h3>Differences</h3>\n");
  put(out, rec.real_count() ? difference_rows(rec.real(), rec.real_count(), "real-differences") +
                                  movement_rows(rec.real(), "real-differences")
                            : std::string("<p class=\"ok\">No real difference.</p>\n"));
  // r.rounding_cents was taken from the last run's total, the run that write_page passes here.
  put(out, fmt::format("<h3>Rounding only</h3>\n<p id=\"rounding-total\">The rounding of the file's lines: {}, the "
                       "sum of its groups' roundings. Each difference below is exactly its groups' rounding.</p>\n",
                       cents(r.rounding_cents)));
  put(out, rec.rounding_count() ? difference_rows(rec.rounding(), rec.rounding_count(), "rounding-differences")
                                : std::string("<p>No rounding difference.</p>\n"));
  put(out, "<h3>Per account</h3>\n<table class=\"accounts\" id=\"reconciliation-accounts\"><thead><tr>"
           "<th>account</th><th>file lines</th><th>file debits</th><th>file credits</th><th>file net</th>"
           "<th>movements</th><th>payroll debits</th><th>payroll credits</th><th>payroll net</th>"
           "<th>difference</th><th>rounding</th><th>agreement</th></tr></thead><tbody>");
  // An account is judged on its sum over the run's documents, so opposite differences can cancel
  // out: 300 too much in one document and 300 too little in another leave the account without a
  // difference, while both stay in the list of differences above.
  for (const auto& [account, a] : rec.accounts())
    put(out, fmt::format("<tr{}><td>{}</td><td class=\"num\">{}</td>{}{}{}<td class=\"num\">{}</td>{}{}{}{}{}{}</tr>",
                         agreement(a) == Agreement::Real ? " class=\"marked\"" : "", html_cp1252(account),
                         pesos(a.file_lines), amount_cell(a.file_debits), amount_cell(a.file_credits),
                         amount_cell(a.file_net), pesos(a.movements), cents_cell(a.payroll_debit_cents),
                         cents_cell(a.payroll_credit_cents), cents_cell(a.payroll_cents),
                         cents_cell(a.difference_cents()), cents_cell(a.rounding_cents),
                         agreement_cell(agreement(a))));
  put(out, "</tbody></table>\n<h3>Per document, in order</h3>\n");
  run.documents->write(out, "documents", "reconciliation-documents");
  put(out, "</section>\n");
}

void write_segments(std::FILE* out, const std::vector<Run>& runs) {
  // With a single run the reconciliation section already says all there is.
  if (runs.size() < 2) return;
  put(out, "<section id=\"earlier\"><h2>The exports in this file</h2>\n<p>The file was appended to: each run "
           "of its lines is reconciled with the export that left it.</p>\n<table class=\"accounts\" "
           "id=\"segments\"><thead><tr><th>lines</th><th>export</th><th>voucher</th><th>period</th>"
           "<th>result</th></tr></thead><tbody>");
  // A run without a recorded export still gets its row, so that the rows together cover the lines
  // of the file; its export's cells are then "(none)" or empty.
  for (const Run& run : runs) {
    const Segment& s = run.segment;
    const auto& e = s.export_entry;
    put(out, fmt::format("<tr{}><td>{}</td><td class=\"num\">{}</td><td>{}</td><td>{}</td><td>{}</td></tr>",
                         s.reconciled ? "" : " class=\"marked\"", line_range(s.first_line, s.last_line),
                         e ? std::to_string(e->id) : "(none)", e ? html(e->key.voucher) : "",
                         e ? html(period_of(e->key)) : "", html(segment_result(s))));
  }
  put(out, "</tbody></table>\n");
  // The differences of the earlier runs; the last run's stand in the
  // reconciliation below.
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    const Run& run = runs[i];
    // `rec` is set only for a run with an export, which is why export_entry can be read below
    // without a test.
    if (!run.rec || run.rec->real_count() == 0) continue;
    // The number in the id keeps these tables and their anchors apart from each other and from the
    // last run's "real-differences".
    const std::string id = fmt::format("real-differences-{}", i + 1);
    put(out, fmt::format("<h3>{} (export {}): differences</h3>\n",
                         line_range(run.segment.first_line, run.segment.last_line), run.segment.export_entry->id) +
                 difference_rows(run.rec->real(), run.rec->real_count(), id) + movement_rows(run.rec->real(), id));
  }
  put(out, "</section>\n");
}

// The page, into `out`.
void write_page(std::FILE* out, const Result& r, Builder& b, const std::vector<Run>& runs, const Request& q) {
  const Findings& f = r.findings;
  const char* level = r.verdict == Verdict::Ready ? "ok" : r.verdict == Verdict::ReadyWithWarnings ? "warn" : "bad";
  // Empty when no export is known; the page's style receives it either way.
  const std::string period = r.export_entry ? period_of(r.export_entry->key) : std::string();
  put(out, fmt::format("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>Close report: {}</title><style>{}</style></head><body>\n",
                       html(r.file), page_style(css_string(r.file), css_string(period))));
  put(out, fmt::format("<header><p class=\"verdict {}\" id=\"verdict\">{}</p>\n<p class=\"todo\" id=\"what-to-do\">"
                       "{}</p>\n",
                       level, html(r.verdict_line), html(r.what_to_do)));
  std::string headline = "<table class=\"facts\" id=\"headline\">";
  // Unlike the rows of export_section, `v` goes in as markup, so each call below has to escape
  // text with html() itself.
  auto fact = [&](std::string_view k, const std::string& v) {
    headline += fmt::format("<tr><th>{}</th><td>{}</td></tr>", k, v);
  };
  if (const auto& e = r.export_entry) {
    fact("company", html(e->key.company));
    fact("voucher", html(e->key.voucher));
    fact("period", html(period));
    fact("type", html(e->key.type));
    fact("export", html(fmt::format("{} by {}@{} on {}", e->id, e->os_user, e->host, e->started)));
  }
  fact("file", html(r.file));
  fact("size", pesos(static_cast<Pesos>(r.size)) + " bytes");
  fact("lines", pesos(f.totals.lines));
  fact("documents", pesos(f.totals.documents));
  fact("parts", pesos(f.parts));
  fact("debits", pesos(f.totals.debits));
  fact("credits", pesos(f.totals.credits));
  headline += fmt::format("<tr><th>SHA-256</th><td class=\"hash\">{}</td></tr></table></header>\n", r.sha256);
  put(out, headline);
  if (r.verdict == Verdict::NotAnInterfaceFile)
    put(out, fmt::format("<p class=\"notice\">This file is not an interface file for the ERP: none of its lines "
                         "is a header (\"H\" in column {}) or a detail line (\"D\" in column {}) of {} characters. "
                         "Check that the right file was given.</p>\n",
                         line_layout::TP_REG.from, line_layout::TIPRGT.from, line_layout::kLineWidth));

  if (r.with_db) put(out, export_section(r));
  write_segments(out, runs);
  // The last run is the one the file's own export left. Its `rec` is null when there was no
  // payroll to read or the run has no lines, and the section is then left out.
  if (!runs.empty() && runs.back().rec) write_reconciliation(out, runs.back(), r);

  // The chart only where it shows something: the documents' real differences.
  if (!runs.empty() && runs.back().chart.any())
    put(out, "<section id=\"chart\"><h2>Real differences per document</h2>\n" + runs.back().chart.svg() +
                 "<p class=\"legend\"><span class=\"key over\"></span> the file holds more than the payroll "
                 "<span class=\"key under\"></span> less (what rounding does not explain)</p></section>\n");

  // These totals come from the checker's pass and cover the whole file, whereas the accounts in
  // the reconciliation cover the last run alone.
  put(out, "<section id=\"totals\"><h2>Totals per account</h2>\n<table class=\"accounts\" id=\"accounts\">"
           "<thead><tr><th>account</th><th>lines</th><th>debits</th><th>credits</th><th>net</th></tr></thead>"
           "<tbody>");
  for (const auto& [account, s] : b.accounts_)
    put(out, fmt::format("<tr><td>{}</td><td class=\"num\">{}</td>{}{}{}</tr>", html_cp1252(account), pesos(s.lines),
                         amount_cell(s.debits), amount_cell(s.credits), amount_cell(s.debits - s.credits)));
  put(out, "</tbody></table>\n<h2>Totals per cost object</h2>\n<table class=\"accounts\" id=\"cost-objects\">"
           "<thead><tr><th>kind</th><th>cost object</th><th>lines</th><th>debits</th><th>credits</th>"
           "<th>net</th></tr></thead><tbody>");
  for (const auto& [key, s] : b.cost_objects_) {
    // detail() put the line feed between kind and value, so the split cannot miss. The kind is one
    // of the program's own texts, the value is the file's and still in Windows-1252, hence the two
    // escaping functions.
    const std::size_t cut = key.find('\n');
    put(out, fmt::format("<tr><td>{}</td><td>{}</td><td class=\"num\">{}</td>{}{}{}</tr>", html(key.substr(0, cut)),
                         html_cp1252(key.substr(cut + 1)), pesos(s.lines), amount_cell(s.debits),
                         amount_cell(s.credits), amount_cell(s.debits - s.credits)));
  }
  put(out, "</tbody></table></section>\n");

  put(out, fmt::format("<section id=\"parts\"><h2>Document parts</h2>\n<p>{}; the first and the last {} and "
                       "every part with a problem are shown, the others folded.</p>\n",
                       plural(b.index_, "part", "parts"), FoldedTable::kShown));
  // Writes the rows with the ids "part-N" that the links of the documents and of the problems
  // point to.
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
    // Findings counts all problems, the list stops at kListedProblems; the gap between the two is
    // what was not listed.
    const std::uint64_t all = f.errors + f.warnings;
    if (all > b.problems_.size())
      put(out, fmt::format("<p>... and {} more not listed.</p>\n", pesos(all - b.problems_.size())));
  }
  put(out, "</section>\n");
  put(out, "<section id=\"signatures\"><h2>Signatures</h2>\n<table class=\"signatures\"><thead><tr><th></th>"
           "<th>name</th><th>date</th><th>signature</th></tr></thead><tbody><tr><th>prepared by</th><td></td><td></td>"
           "<td></td></tr><tr><th>reviewed by</th><td></td><td></td><td></td></tr><tr><th>approved by</th><td></td>"
           "<td></td><td></td></tr></tbody></table>\n");
  put(out, fmt::format("<footer>Made by {} on {} (UTC).</footer></section>\n</body></html>\n", html(q.version),
                       journal::utc_now()));
}

// Writes the page as an interface file is written (platform/linefile.h): a
// new file beside `name` renamed over it, with the mode of the user's own
// old page; a device or a pipe written in place.
void publish(const std::string& name, const std::function<void(std::FILE*)>& write) {
  struct stat st {};
  if (lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw std::runtime_error("cannot write the page " + name + ": it is a folder (name a file)");
  // Throws, so the code after a call to it is not reached; page.discard() therefore has to come
  // before it where a half-written page exists.
  auto fail = [&](const std::string& why) {
    throw std::runtime_error("cannot write the page " + name + ": " + why +
                             " (check that its folder exists and may be written)");
  };
  platform::LineFile page(0, platform::LineFile::Voice::Host);
  page.set_name(name);
  if (!page.create()) fail(page.error());
  // Makes a stdio stream whose bytes go to `page`, so that the writers above can use a plain
  // FILE*. No close function is given, so closing the stream leaves the page itself open for
  // close() or discard().
  cookie_io_functions_t io{};
  io.write = [](void* file, const char* bytes, std::size_t size) -> ssize_t {
    return static_cast<platform::LineFile*>(file)->write({bytes, size}) ? static_cast<ssize_t>(size) : -1;
  };
  std::FILE* out = fopencookie(&page, "w", io);
  if (!out) fail(std::strerror(errno));
  try {
    write(out);
  } catch (...) {
    // Closing the stream flushes what it still buffers into `page`, so it comes before the
    // discard. The exception then goes on to the caller, and the page being written is given up.
    std::fclose(out);
    page.discard();
    throw;
  }
  // Both tests are needed: the flush sends out the last buffered bytes, and ferror tells of a
  // write that failed earlier. They must come before fclose, after which the stream may not be
  // touched.
  const bool written = std::fflush(out) == 0 && !std::ferror(out);
  std::fclose(out);
  if (!written) {
    const std::string why = page.error();
    page.discard();
    fail(why);
  }
  // Closing the page is a step that can fail as well, so its outcome is tested like the writes.
  if (!page.close()) fail(page.error());
}

// The completed exports to the file's name, which may have left its first
// lines, newest first.
std::vector<journal::Entry> exports_to(journal::Journal& j, const std::string& output) {
  std::vector<journal::Entry> found;
  for (journal::Entry& e : j.history(journal::Filter{.limit = 0}))
    if (e.output == output && e.completed() && e.file_size > 0 && found.size() < kPrefixesKept)
      found.push_back(std::move(e));
  return found;
}

// The export among `earlier` that left exactly the file's first `size`
// bytes, as the reading hashed them.
std::optional<journal::Entry> left_beginning(const std::vector<journal::Entry>& earlier, std::int64_t size,
                                             std::int64_t before_id, const Reading& reading) {
  // No entry means that the file is shorter than `size` or that no known export left that size, so
  // there is nothing to compare.
  const auto hash = reading.prefixes.find(static_cast<std::uint64_t>(size));
  if (hash == reading.prefixes.end()) return std::nullopt;
  // Only an export before `before_id` can have left the lines that one was appended to. With the
  // newest first, the latest of several that left the same bytes is taken.
  for (const journal::Entry& e : earlier)
    if (e.id < before_id && e.file_size == size && e.file_sha256 == hash->second) return e;
  return std::nullopt;
}

std::uint64_t first_line_of(const journal::Entry& e) {
  return e.erase ? 1 : static_cast<std::uint64_t>(std::max<std::int64_t>(e.size_before, 0)) / kLineBytes + 1;
}

// The verdict, its line and what to do, from what was found.
void judge(Result& r) {
  const Findings& f = r.findings;
  const FileTotals& t = f.totals;
  // A file with no lines at all does not fall under this verdict; it is judged by its errors and
  // reasons like the others.
  if (t.lines > 0 && t.header_lines + t.detail_lines == 0) {
    r.verdict = Verdict::NotAnInterfaceFile;
    r.do_not_load.insert(r.do_not_load.begin(), "not an interface file (no line of it is a header or a detail line)");
  } else if (f.errors > 0) {
    std::string why = plural(f.errors, "error", "errors");
    if (f.unbalanced_parts > 0)
      why += fmt::format(" ({} not balance)", f.unbalanced_parts == 1 ? std::string("1 document part does")
                                                                      : pesos(f.unbalanced_parts) + " document parts do");
    r.do_not_load.insert(r.do_not_load.begin(), why);
  }
  // The gravest reason decides: anything against loading outweighs a missing reconciliation, which
  // outweighs warnings. Reasons that are outweighed still appear in the verdict line.
  if (r.verdict != Verdict::NotAnInterfaceFile)
    r.verdict = !r.do_not_load.empty()     ? Verdict::DoNotLoad
                : !r.not_reconciled.empty() ? Verdict::NotReconciled
                : f.warnings > 0           ? Verdict::ReadyWithWarnings
                                           : Verdict::Ready;
  const auto joined = [](std::string s, const std::vector<std::string>& reasons) {
    for (std::size_t i = 0; i < reasons.size(); ++i) s += (i ? ", " : "") + reasons[i];
    return s;
  };
  std::vector<std::string> pieces;
  if (!r.do_not_load.empty()) {
    pieces.push_back(joined("do not load: ", r.do_not_load));
  } else {
    pieces.push_back(f.warnings > 0 ? "ready, with " + plural(f.warnings, "warning", "warnings")
                                    : std::string("ready for the ERP"));
  }
  // Reconciled: every run of lines met its own export's movements, no
  // document among them twice.
  r.reconciled = r.with_db && r.reconciled_run && r.not_reconciled.empty() &&
                 std::all_of(r.segments.begin(), r.segments.end(), [](const Segment& s) { return s.reconciled; });
  // This piece and the next exclude each other, one needing not_reconciled empty and the other
  // not, so there are at most two pieces and pieces[1] below loses nothing.
  if (r.with_db && r.not_reconciled.empty() && r.reconciled) pieces.push_back("reconciled with the payroll");
  if (r.with_db && !r.not_reconciled.empty()) pieces.push_back(joined("not reconciled: ", r.not_reconciled));
  r.verdict_line = pieces[0] + (pieces.size() > 1 ? "; " + pieces[1] : "");
  // What to do, for each verdict in the order of the enum.
  static constexpr const char* kWhatToDo[] = {
      "Load the file into the ERP.",
      "Read the warnings below; if none matters, load the file into the ERP.",
      "Do not load this file until each difference below is explained: export the voucher again with --erase "
      "if the payroll is right, or report the file with the database it came from.",
      "Do not load this file: export the voucher again with --erase, then report the new file.",
      "Do not load this file: check that the right file was given.",
  };
  // Indexed by the verdict's value, so the texts above and the words in result_json must both
  // follow the enum's order.
  r.what_to_do = kWhatToDo[static_cast<int>(r.verdict)];
}

}  // namespace

// Answers why the page may not take this name, or an empty text when it may. Beside the interface
// file it protects the database and the files SQLite keeps next to it, the empty suffix standing
// for the database itself; a server's URI names no file and is left out.
std::string page_refusal(const std::string& page, const std::string& file, const std::string& db) {
  std::vector<platform::NamedFile> also{{file, "the interface file " + file, false}};
  if (!db.empty() && !is_server_uri(db))
    for (const char* companion : {"", "-wal", "-shm", "-journal"})
      also.push_back({db + companion, "the host database " + db, false});
  return platform::output_refusal(page, also);
}

// A file that was not reconciled is not ok, even when the checker found no error in it.
bool Result::ok() const { return verdict == Verdict::Ready || verdict == Verdict::ReadyWithWarnings; }

// Throws std::runtime_error when the page's name is refused, the file cannot be read or the page
// cannot be written; errors of the journal and of the payroll's database pass through, except when
// the page's place is recorded at the end.
Result make_report(const Request& q) {
  const NumbersIn numbers(q.numbers);
  Result r;
  r.file = q.file;
  r.html = q.html;
  // Tested before anything is read, so that a refused name costs no work and the interface file is
  // not replaced by its own report.
  if (!q.html.empty()) {
    const std::string refusal = page_refusal(q.html, q.file, q.db);
    if (!refusal.empty())
      throw std::runtime_error("the page may not be written to " + q.html + ": " + refusal + " (name another file)");
  }
  // A run handed over by the caller counts as database knowledge even without a journal. Without
  // such a run q.db is not empty here, so `j` is set wherever it is used below.
  r.with_db = !q.db.empty() || q.run.has_value();
  const std::string resolved = platform::resolved_path(q.file);
  std::unique_ptr<journal::Journal> j;
  std::vector<journal::Entry> earlier;
  std::set<std::uint64_t> offsets;
  if (!q.db.empty()) {
    j = std::make_unique<journal::Journal>(q.db);
    // The journal is asked before the file is read, because read_once must know the sizes at which
    // to take digests. Equal sizes fall together in the set and are hashed once.
    earlier = exports_to(*j, resolved);
    for (const journal::Entry& e : earlier) offsets.insert(static_cast<std::uint64_t>(e.file_size));
  }

  // Has to outlive the reconciliations and the page: their callbacks and write_page read its
  // tables, and its log is replayed for each run.
  Builder builder;
  const Reading reading = read_once(q.file, builder, offsets);
  r.findings = reading.findings;
  r.size = reading.size;
  r.sha256 = reading.sha256;

  std::vector<Run> runs;
  if (r.with_db) {
    // Three ways to the export, the surest first: the one that calls this itself, the one whose
    // recorded digest is the file's, and the last one that wrote to this path. The third leaves
    // `exact` unset, as the bytes differ from what it recorded.
    if (q.run) {
      r.export_entry = q.run;
      r.exact = true;
      r.journal_note = q.run->id ? fmt::format("Export {} has just published this file.", q.run->id)
                                 : std::string("This export has just published this file; the journal "
                                               "could not record it.");
    } else {
      const auto left = j->left_file(r.sha256);
      if (!left.empty()) {
        r.export_entry = left.front();
        r.exact = true;
        r.journal_note = fmt::format("Export {} left exactly this file (the same SHA-256).", left.front().id);
      } else if (auto last = j->last_to(resolved)) {
        r.export_entry = last;
        r.journal_note = fmt::format(
            "This is not the file that export {} left: its bytes differ from what that export recorded "
            "(SHA-256 {}). It is reconciled with that export's voucher and period all the same.",
            last->id, last->file_sha256);
      } else {
        r.journal_note = "No recorded export left this file: there is nothing to reconcile it with.";
        r.not_reconciled.push_back("no recorded export left this file");
      }
    }
    const std::uint64_t lines = r.findings.totals.lines;
    if (r.export_entry) {
      // The runs of lines, from the last export back to the first line.
      std::vector<Segment> segments;
      Segment own;
      own.export_entry = r.export_entry;
      own.first_line = std::min(first_line_of(*r.export_entry), lines + 1);
      own.last_line = lines;
      segments.push_back(own);
      journal::Entry at = *r.export_entry;
      // Walks back one export at a time. If export B was appended after 100 lines, its run starts
      // at 101; when the first 100 lines have the digest that export A recorded, they become A's
      // run, and if A erased the file first its run starts at 1 and the walk ends.
      while (segments.front().first_line > 1) {
        Segment s;
        s.first_line = 1;
        s.last_line = segments.front().first_line - 1;
        if (!at.erase && at.size_before > 0) {
          if (auto e = left_beginning(earlier, at.size_before, at.id, reading)) {
            s.export_entry = e;
            // Kept at or below the last line, so that each step takes at least one line and the
            // walk comes to an end.
            s.first_line = std::min(first_line_of(*e), s.last_line);
            at = *e;
          }
        }
        segments.insert(segments.begin(), s);
        // Without an export there is no size to go back to, so all the lines from 1 stay together
        // in one unexplained run.
        if (!s.export_entry) break;
      }
      // `runs` is filled completely before the next loop, which hands out pointers into its
      // elements; adding a run later could move them.
      for (Segment& s : segments) {
        Run run;
        run.segment = s;
        runs.push_back(std::move(run));
      }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      Run& run = runs[i];
      Segment& s = run.segment;
      const bool own = i + 1 == runs.size();
      if (!s.export_entry) {
        r.not_reconciled.push_back(line_range(s.first_line, s.last_line) + ": no recorded export left them");
        continue;
      }
      // An earlier run with the last run's key means that the same voucher and period stand in the
      // file twice, whatever their amounts, so this is tested before and apart from the
      // reconciliation.
      if (!own && s.export_entry->key == r.export_entry->key)
        r.do_not_load.push_back(fmt::format("the file holds voucher {} of {} more than once ({} and {})",
                                            s.export_entry->key.voucher, period_of(s.export_entry->key),
                                            line_range(s.first_line, s.last_line),
                                            line_range(runs.back().segment.first_line, runs.back().segment.last_line)));
      // Without a payroll connection, or with an empty run, nothing is compared: `rec` stays null
      // and the segment stays unreconciled.
      if (!q.payroll || s.first_line > s.last_line) continue;
      run.rec = std::make_unique<Reconciliation>(*q.payroll, s.export_entry->key);
      run.documents = documents_table();
      FoldedTable* table = run.documents.get();
      Chart* chart = &run.chart;
      const bool keep = own;
      // Called from within replay, once for each document. It holds pointers to this run's table
      // and chart, so the order of the cells must follow documents_table, and the run must stay
      // where it is while it is used.
      run.rec->on_document = [&r, &builder, table, chart, keep](const DocumentResult& d) {
        chart->add(d.over_cents, d.under_cents);
        const std::uint64_t part = d.in_file() ? builder.part_at(d.part_line) : 0;
        table->add(fmt::format("<tr{}><td class=\"num\">{}</td><td>{}</td><td class=\"num\">{}</td><td>{}</td>"
                               "<td class=\"num\">{}</td>{}<td class=\"num\">{}</td>{}{}{}{}</tr>",
                               d.worst == Agreement::Real ? " class=\"marked\"" : "", pesos(d.ordinal),
                               document_cell(d.document, d.status), html_cp1252(d.reference),
                               !d.in_file() ? std::string("(missing in the file)")
                                            : fmt::format("<a href=\"#part-{0}\">part {0}</a> ({1})", part,
                                                          line_range(d.part_line, d.last_line)),
                               pesos(d.amounts.file_lines), amount_cell(d.amounts.file_net),
                               pesos(d.amounts.movements), cents_cell(d.amounts.payroll_cents),
                               cents_cell(d.amounts.difference_cents()), cents_cell(d.amounts.rounding_cents),
                               d.status == DocumentResult::Status::Matched
                                   ? agreement_cell(d.worst)
                                   : fmt::format("<td class=\"bad\">{}</td>", status_word(d.status))),
                   d.worst == Agreement::Real);
        // Earlier runs have their own tables and segments; the list of documents in the result is
        // for the last run alone.
        if (!keep) return;
        // Counted before the limit is tested, so the count stays true when the list is cut at
        // kDocumentsListed.
        ++r.documents_compared;
        if (r.documents.size() >= Result::kDocumentsListed) return;
        r.documents.push_back({d.document, to_utf8(d.reference), status_word(d.status),
                               d.status == DocumentResult::Status::Matched ? agreement_word(d.worst) : "difference",
                               d.part_line, d.amounts.file_lines, d.amounts.movements, d.amounts.file_net,
                               d.amounts.payroll_cents, d.amounts.difference_cents(), d.amounts.rounding_cents});
      };
      // The callback must be set by now, since replay compares the documents as it goes. What is
      // read from `rec` below is complete only once it returns.
      replay(builder.log_, s.first_line, s.last_line, *run.rec);
      const Reconciliation& rec = *run.rec;
      s.reconciled_run = true;
      s.reconciled = rec.reconciled();
      s.differences = rec.real_count();
      s.rounding_differences = rec.rounding_count();
      s.again = rec.again();
      if (rec.again())
        r.do_not_load.push_back(fmt::format("the file holds {} of voucher {} more than once (first again at line {})",
                                            plural(rec.again(), "document", "documents"), s.export_entry->key.voucher,
                                            rec.again_line()));
      // Each document held again was also counted as one real difference. It has been reported
      // just above as a reason not to load, so it is taken off here: 3 real differences with 1
      // held again give 2. The subtraction cannot go below zero.
      const std::uint64_t real = rec.real_count() - rec.again();
      if (real > 0)
        r.not_reconciled.push_back(own ? plural(real, "difference", "differences") + " with the payroll"
                                       : fmt::format("{} (voucher {} of {}): {} with the payroll",
                                                     line_range(s.first_line, s.last_line), s.export_entry->key.voucher,
                                                     period_of(s.export_entry->key),
                                                     plural(real, "difference", "differences")));
      if (own) {
        r.reconciled_run = true;
        // The full count, documents held again included, unlike the number in the reason above.
        r.real_differences = rec.real_count();
        r.rounding_differences = rec.rounding_count();
        r.payroll_movements = static_cast<std::uint64_t>(rec.total().movements);
        r.rounding_cents = rec.total().rounding_cents;
        for (const auto& [account, a] : rec.accounts())
          r.accounts.push_back({account, agreement_word(agreement(a)), a.file_lines, a.movements, a.file_debits,
                                a.file_credits, a.file_net, a.payroll_debit_cents, a.payroll_credit_cents,
                                a.payroll_cents, a.difference_cents(), a.rounding_cents});
      }
    }
    // Copied after the loop, which filled in each segment's results through its run.
    for (const Run& run : runs) r.segments.push_back(run.segment);
  }
  judge(r);
  // Without a page name the result alone is wanted, and nothing is written or recorded.
  if (q.html.empty()) return r;
  publish(q.html, [&](std::FILE* out) { write_page(out, r, builder, runs, q); });
  // Recorded only for the export that left exactly these bytes and has a number in the journal.
  // The page is already in place by then, so a database error becomes a warning and does not undo
  // the report.
  if (r.exact && r.export_entry->id > 0 && !q.db.empty()) {
    try {
      journal::Journal(q.db).record_report(r.export_entry->id, platform::resolved_path(q.html));
    } catch (const DatabaseError& e) {
      r.warning = std::string("the journal does not record where the page is: ") + e.what();
    }
  }
  return r;
}

// The keys that rest on the journal or the payroll are left out when there was no database, and
// the counts of differences also when the last run was not compared, so that a missing key is not
// read as a zero.
Json result_json(const Result& r) {
  // In the order of the Verdict enum, whose value is the index.
  static constexpr const char* kVerdicts[] = {"ready", "ready with warnings", "not reconciled", "do not load",
                                              "not an interface file"};
  const Findings& f = r.findings;
  // Texts that may hold bytes from the file, the journal or a path pass through terminal_text;
  // fixed words such as what_to_do and the statuses go in directly.
  auto text = [](const std::string& s) { return terminal_text(s); };
  auto texts = [&](const std::vector<std::string>& list) {
    Json a = Json::array();
    for (const std::string& s : list) a.push_back(text(s));
    return a;
  };
  Json j;
  j["file"] = text(r.file);
  j["html"] = r.html.empty() ? Json() : Json(text(r.html));
  j["verdict"] = kVerdicts[static_cast<int>(r.verdict)];
  j["verdict_line"] = text(r.verdict_line);
  j["what_to_do"] = r.what_to_do;
  j["do_not_load"] = texts(r.do_not_load);
  j["not_reconciled"] = texts(r.not_reconciled);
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
    j["journal"] = text(r.journal_note);
    j["reconciled"] = r.reconciled;
    if (r.reconciled_run) {
      j["differences"] = r.real_differences;
      j["rounding_differences"] = r.rounding_differences;
      j["rounding"] = cents_json(r.rounding_cents);
      j["movements"] = r.payroll_movements;
    }
    Json segments = Json::array();
    for (const Segment& s : r.segments)
      segments.push_back({{"first_line", s.first_line}, {"last_line", s.last_line},
                          {"export", s.export_entry ? Json(s.export_entry->id) : Json()},
                          {"reconciled", s.reconciled}, {"differences", s.differences},
                          {"documents_again", s.again}});
    j["segments"] = segments;
    // Amounts with cents go out as decimal texts, so that no reader rounds them through a binary
    // fraction.
    const auto money = cents_json;
    Json documents = Json::array();
    for (const DocumentLine& d : r.documents)
      documents.push_back({{"document", text(d.document)}, {"reference", text(d.reference)}, {"status", d.status},
                           {"agreement", d.agreement}, {"line", d.part_line}, {"file_lines", d.file_lines},
                           {"file_net", json_amount(d.file_net)}, {"movements", d.movements},
                           {"payroll_net", money(d.payroll_cents)}, {"difference", money(d.difference_cents)},
                           {"rounding", money(d.rounding_cents)}});
    j["documents_compared"] = r.documents_compared;
    j["document_results"] = documents;
    // The account is still in Windows-1252 here and is converted first; the documents' references
    // were converted when they were listed.
    Json accounts = Json::array();
    for (const AccountLine& a : r.accounts)
      accounts.push_back({{"account", text(to_utf8(a.account))}, {"agreement", a.agreement},
                          {"file_lines", a.file_lines}, {"file_debits", json_amount(a.file_debits)},
                          {"file_credits", json_amount(a.file_credits)}, {"file_net", json_amount(a.file_net)},
                          {"movements", a.movements}, {"payroll_debits", money(a.payroll_debit_cents)},
                          {"payroll_credits", money(a.payroll_credit_cents)}, {"payroll_net", money(a.payroll_cents)},
                          {"difference", money(a.difference_cents)}, {"rounding", money(a.rounding_cents)}});
    j["account_results"] = accounts;
  }
  return j;
}

}  // namespace hostapp::report

/*
 * Turns journal rows and run summaries into the sentences a user reads; nothing is printed here,
 * each function returns its text. voucher_words() and describe() supply the phrases the longer
 * messages are built from. Names and other free text pass through terminal_text() where they enter
 * a sentence, so a caller should not escape the finished text again. Most functions only format,
 * but compared_with() and undecided_words() also look at the output file.
 */
#include "hostapp/run/journal_words.h"

#include <fmt/format.h>

#include "hostapp/lib/escape.h"
#include "hostapp/run/journal_rows.h"
#include "hostapp/run/outcome.h"

namespace hostapp::run {
namespace {

std::string times_words(int times) {
  static const char* const words[] = {"once", "twice", "three times", "four times", "five times",
                                      "six times", "seven times", "eight times", "nine times", "ten times"};
  // The table starts at one, so 2 reads words[1], "twice"; 0 or 11 falls outside it and gives "0
  // times" or "11 times".
  return times >= 1 && times <= 10 ? words[times - 1] : fmt::format("{} times", times);
}

}  // namespace

std::string voucher_words(const journal::RunKey& k) {
  return fmt::format("voucher '{}' of {}-{} (company '{}', type {})", terminal_text(k.voucher),
                     terminal_text(k.year), terminal_text(k.month), terminal_text(k.company),
                     terminal_text(k.type));
}

std::string describe(const journal::Entry& e) {
  // A run under way has written nothing yet to tell.
  if (e.unfinished())
    return fmt::format("run {} by {}@{}, started {}, to {}", e.id, terminal_text(e.os_user), terminal_text(e.host),
                       e.started, terminal_text(e.output));
  // Debits and credits are already text in the row, formatted when it was built, so they are shown
  // as recorded.
  return fmt::format("export {} on {} by {}@{} to {} ({} lines, debits {}, credits {})", e.id,
                     e.started, terminal_text(e.os_user), terminal_text(e.host),
                     terminal_text(e.output), e.lines_written, e.debits, e.credits);
}

std::string exported_before(const journal::RunKey& key, const journal::Entry& earlier) {
  return voucher_words(key) + " was exported before: " + describe(earlier);
}

// Only `reason` is escaped here; `what` goes in as given, so the caller must pass text that is fit
// to show.
std::string journal_warning(const std::string& what, const std::string& reason) {
  return "the export " + what + ": " + terminal_text(reason);
}

// The earlier size is tested first: 0 gives "holds no line" even with erase set, while a file of
// 400 bytes "was emptied" with erase and "was left as it was" without.
std::string empty_selection(const journal::Entry& start, const std::string& file) {
  // Only a file that held lines can have been emptied or kept.
  const char* became = start.size_before == 0 ? "holds no line"
                       : start.erase          ? "was emptied"
                                              : "was left as it was";
  return fmt::format("the selection holds no movements: {}; {} {}", voucher_words(start.key),
                     terminal_text(file), became);
}

std::vector<std::string> line_warnings(const WriteSummary& summary, const std::string& shown) {
  std::vector<std::string> warnings;
  for (const Problem& p : summary.errors()) {
    // A column of 0 or less means the problem has no position in the line, and the column is left
    // out.
    const std::string column = p.column > 0 ? ", column " + std::to_string(p.column) : "";
    warnings.push_back(fmt::format("line {} of this run{}: {}", p.line, column, p.message));
  }
  const std::uint64_t errors = summary.findings().errors;
  // The summary may keep fewer problems than it counted: with 25 errors and 20 kept, the last
  // warning says 5 more. The test also keeps the unsigned subtraction from wrapping.
  if (errors > summary.errors().size())
    warnings.push_back(fmt::format("and {} more errors in the lines of this run: plema verify {} lists them",
                                   errors - summary.errors().size(),
                                   shown == kStandardOutput ? "FILE" : terminal_text(shown)));
  return warnings;
}

// Gives the first that applies of three answers: appended to the earlier export's file, same
// content, or a list of differences. The append test must come first, because a run that appends
// identical lines would otherwise be told as the same content and hide that the voucher is now in
// the file twice.
std::string compared_with(const journal::Entry& start, const journal::Entry& was, const journal::Entry& end,
                          int times) {
  // Appended after the lines of the earlier export, the file now holds the
  // voucher again, whatever this run's lines are like: the ERP would post
  // it again.
  if (!start.erase && end.exit_status == kExitOk && end.lines_written > 0 &&
      was.output == start.output && start.size_before >= was.file_size &&
      holds_file_of(start.output, was))
    return fmt::format("appended: {} now holds {} {} (export {}'s lines and this run's)",
                       terminal_text(start.output), voucher_words(start.key), times_words(times), was.id);
  // A row without a hash proves nothing, so two empty hashes must not pass for equal content.
  if (!was.run_sha256.empty() && was.run_sha256 == end.run_sha256)
    return fmt::format("the same content as export {}", was.id);
  std::string changes;
  auto differ = [&](const char* what, const std::string& now, const std::string& before) {
    if (now == before) return;
    changes += fmt::format("{}{} {} (was {})", changes.empty() ? "" : ", ", what, now, before);
  };
  differ("lines", std::to_string(end.lines_written), std::to_string(was.lines_written));
  differ("documents", std::to_string(end.documents), std::to_string(was.documents));
  differ("debits", end.debits, was.debits);
  differ("credits", end.credits, was.credits);
  // All four totals agree, yet the hashes were not found equal.
  if (changes.empty()) changes = "the same totals, other lines";
  return fmt::format("differs from export {}: {}; the movements changed since", was.id, changes);
}

// The choice rests on exit_status alone and the file is not read here, so the row must already
// carry its verdict.
std::string recovered_line(const journal::Entry& e) {
  return e.exit_status == kExitOk
             ? fmt::format("export {} of {} was killed while it published {}: the file holds exactly "
                           "what it published, so it is recorded as an export",
                           e.id, voucher_words(e.key), terminal_text(e.output))
             : fmt::format("export {} of {} was killed before it published {}: the file does not hold "
                           "its lines, so it is recorded as no export",
                           e.id, voucher_words(e.key), terminal_text(e.output));
}

// Rows are joined with "; " into one message. why_undecided() looks at the host and file again for
// each row, so the reason given is the one that holds when the message is built.
std::string undecided_words(const std::vector<journal::Entry>& undecided) {
  std::string rows;
  for (const journal::Entry& e : undecided)
    rows += fmt::format("{}{}, left {} by a run that ended before it completed its row: {}", rows.empty() ? "" : "; ",
                        describe(e), terminal_text(e.outcome), terminal_text(why_undecided(e)));
  return "cannot be checked against the journal of exports, whose rows of it cannot be judged here: " + rows +
         " (complete them where they can be judged, with plema verify --db there)";
}

}  // namespace hostapp::run

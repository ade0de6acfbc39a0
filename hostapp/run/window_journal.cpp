/*
 * Turns the window's start and end callbacks into a journal row for each export. A start opens the
 * row and a count of the written lines; the end completes the row from that count and returns the
 * text the window shows. Both work on the last element of exports_, which is in hand as long as
 * its end is empty. Closing the window ends what is still open and repeats the kept remarks
 * through the teller.
 */
#include "hostapp/run/window_journal.h"

#include "host/vordal.h"
#include "hostapp/run/journal_rows.h"
#include "hostapp/run/journal_words.h"
#include "hostapp/run/outcome.h"
#include "hostapp/lib/encoding.h"
#include "hostapp/lib/end_reading.h"
#include "procedure/module_interface.h"

namespace hostapp::run {

WindowJournal::WindowJournal(std::string db, TellLine tell) : db_(std::move(db)), tell_(std::move(tell)) {}

WindowJournal::~WindowJournal() { finish(); }

gui::ExportHooks WindowJournal::hooks() {
  return {[this](const gui::WindowExport& e) { starts(e); },
          [this](const std::string& last) { return ended(last); }};
}

void WindowJournal::starts(const gui::WindowExport& entries) {
  if (!exports_.empty() && !exports_.back().end) ended("the export ended without a message");
  Export e;
  e.out = entries.file;   // a file name is bytes: never converted
  e.erase = entries.erase;
  e.journal = std::make_unique<ExportJournal>(
      db_,
      run_start({to_utf8(vordal::GLO.CIAUSR.get()), to_utf8(entries.year), to_utf8(entries.month),
                 to_utf8(entries.voucher), to_utf8(entries.type)},
                to_utf8(vordal::GLO.IDSEDE.get()), "gui", e.out, e.erase),
      tell_);
  e.journal->start(true, false, e.out);
  e.journal->warn_earlier();
  // On the heap, so its address holds when e is moved into exports_ and when the vector grows.
  e.summary = std::make_unique<WriteSummary>();
  e.journal->watch_publication(*e.summary);
  exports_.push_back(std::move(e));
}

std::string WindowJournal::ended(const std::string& last_message) {
  // An end without a start, or a second end, changes nothing and answers an empty text.
  if (exports_.empty() || exports_.back().end) return {};
  Export& e = exports_.back();
  e.summary->finish();
  const std::string outcome =
      last_message.empty() ? "the export ended without a message" : one_line(last_message);
  // Compares the raw message, because one_line may have altered the copy in outcome.
  const int status = last_message == plema::kEndMessage ? kExitOk : kExitFailed;
  e.end = end_of_run(*e.summary, e.out, e.erase, outcome, status);
  // Every row is read: the row is completed now, while the window can still
  // say what the journal answered.
  end_reading();
  e.journal->ended(*e.end);
  std::vector<std::string> shown = e.journal->warnings();
  if (const auto& earlier = e.journal->earlier()) shown.insert(shown.begin(), exported_before(e.journal->entry().key, *earlier));
  if (status == kExitOk) {
    if (e.end->lines_written == 0) e.warnings.push_back(empty_selection(e.journal->entry(), e.out));
    for (std::string& w : line_warnings(*e.summary, e.out)) e.warnings.push_back(std::move(w));
    e.compared = e.journal->compared(*e.end);
    shown.insert(shown.end(), e.warnings.begin(), e.warnings.end());
    if (!e.compared.empty()) shown.push_back(e.compared);
  }
  std::string text;
  for (const std::string& w : shown) text += (text.empty() ? "" : "\n") + w;
  return text;
}

void WindowJournal::finish() {
  if (!exports_.empty() && !exports_.back().end)
    ended("the window closed before the export was over");
  // Only exports that ended with kExitOk filled these fields, so a failed one adds nothing here.
  for (Export& e : exports_) {
    for (const std::string& w : e.warnings) tell_("warning: " + w);
    if (!e.compared.empty()) tell_(e.compared);
  }
  // Emptied so that the destructor's call after an explicit finish() repeats nothing.
  exports_.clear();
}

}  // namespace hostapp::run

/*
 * Records an export run from the window in the journal. hooks() hands out two callbacks: the first
 * builds the start entry, opens the journal and begins a summary; the second turns the window's
 * last message into an outcome and an exit status, held in end_. That end is written only by
 * finish(), which the destructor also calls. The callbacks capture this object, so it must outlive
 * their use.
 */
#include "hostapp/cli/window_journal.h"

#include "host/vordal.h"
#include "hostapp/cli/commands.h"
#include "hostapp/cli/interruption.h"
#include "hostapp/lib/encoding.h"
#include "plema_version.h"
#include "procedure/module_interface.h"

namespace hostapp::cli {

WindowJournal::WindowJournal(std::string db, std::FILE* err) : db_(std::move(db)), err_(err) {}

WindowJournal::~WindowJournal() { finish(); }

gui::ExportHooks WindowJournal::hooks() {
  return {[this](const gui::WindowExport& e) { starts(e); },
          [this](const std::string& last) { ended(last); }};
}

void WindowJournal::starts(const gui::WindowExport& entries) {
  journal::Entry start;
  start.key = {to_utf8(vordal::GLO.CIAUSR.get()), to_utf8(entries.year), to_utf8(entries.month),
               to_utf8(entries.voucher), to_utf8(entries.type)};
  start.site = to_utf8(vordal::GLO.IDSEDE.get());
  start.command = "gui";
  out_ = entries.file;   // a file name is bytes: never converted
  erase_ = entries.erase;
  start.output = journal_output_name(out_);
  start.erase = erase_;
  start.size_before = size_before(out_);
  start.version = PLEMA_VERSION;
  journal_.emplace(db_, start, "plema gui", err_);
  if (journal_->earlier())
    std::fprintf(err_, "plema gui: warning: %s was exported before: %s\n", voucher_words(start.key).c_str(),
                 ExportJournal::describe(*journal_->earlier()).c_str());
  // A signal ends the process at once: the row says so instead of staying
  // unfinished (set first, so that no signal falls in between).
  set_interruption_step([this](const std::string& line, int status) {
    journal::Entry stopped;
    stopped.outcome = line;
    stopped.exit_status = status;
    journal_->ended(stopped);
  });
  journal_->started();
  summary_.emplace();
}

void WindowJournal::ended(const std::string& last_message) {
  // An engaged summary_ marks an export under way; an end without a start, or a second end,
  // changes nothing.
  if (!summary_) return;
  summary_->finish();
  std::string outcome = last_message.empty() ? "the export ended without a message" : last_message;
  for (char& c : outcome)
    if (c == '\n' || c == '\r') c = ' ';
  // Compared with the message as it came, not the edited outcome: anything but an exact match, an
  // empty message included, counts as failed.
  const int status = last_message == plema::kEndMessage ? kExitOk : kExitFailed;
  end_ = end_of_run(*summary_, out_, erase_, outcome, status);
  summary_.reset();
}

void WindowJournal::finish() {
  // Fills end_ for an export still under way, so the lines below journal it too.
  if (summary_) ended("the window closed before the export was over");
  if (!end_) return;
  clear_interruption_step();   // the run is over: its own end is journaled here
  journal_->ended(*end_);
  if (const std::string compared = journal_->compared(*end_); !compared.empty())
    std::fprintf(err_, "plema gui: %s\n", compared.c_str());
  // Makes a repeated call harmless, such as the destructor's after an explicit finish().
  end_.reset();
}

}  // namespace hostapp::cli

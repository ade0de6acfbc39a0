#include "hostapp/run/window_journal.h"

#include "host/vordal.h"
#include "hostapp/run/outcome.h"
#include "hostapp/run/interruption.h"
#include "hostapp/lib/encoding.h"
#include "procedure/module_interface.h"

namespace hostapp::run {

WindowJournal::WindowJournal(std::string db, std::FILE* err) : db_(std::move(db)), err_(err) {}

WindowJournal::~WindowJournal() { finish(); }

gui::ExportHooks WindowJournal::hooks() {
  return {[this](const gui::WindowExport& e) { starts(e); },
          [this](const std::string& last) { ended(last); }};
}

void WindowJournal::starts(const gui::WindowExport& entries) {
  out_ = entries.file;   // a file name is bytes: never converted
  erase_ = entries.erase;
  journal_.emplace(db_,
                   run_start({to_utf8(vordal::GLO.CIAUSR.get()), to_utf8(entries.year), to_utf8(entries.month),
                              to_utf8(entries.voucher), to_utf8(entries.type)},
                             "gui", out_, erase_),
                   "plema gui", err_);
  journal_->warn_earlier();
  journal_->started();
  summary_.emplace();
}

void WindowJournal::ended(const std::string& last_message) {
  if (!summary_) return;
  summary_->finish();
  const std::string outcome =
      last_message.empty() ? "the export ended without a message" : one_line(last_message);
  const int status = last_message == plema::kEndMessage ? kExitOk : kExitFailed;
  end_ = end_of_run(*summary_, out_, erase_, outcome, status);
  summary_.reset();
}

void WindowJournal::finish() {
  if (summary_) ended("the window closed before the export was over");
  if (!end_) return;
  clear_interruption_step();   // the run is over: its own end is journaled here
  journal_->ended(*end_);
  if (const std::string compared = journal_->compared(*end_); !compared.empty())
    std::fprintf(err_, "plema gui: %s\n", compared.c_str());
  end_.reset();
}

}  // namespace hostapp::run

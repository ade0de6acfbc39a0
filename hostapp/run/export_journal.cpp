/*
 * Ties one export run to its journal row: start() claims the run or refuses it,
 * watch_publication() follows the file, and ended() or a signal completes the row. Failures of the
 * journal are caught here and become warnings, or a refusal when start() was asked for once. A
 * null journal_ means the run goes on unrecorded, and the later calls then return at once.
 */
#include "hostapp/run/export_journal.h"

#include <fmt/format.h>

#include "hostapp/lib/escape.h"
#include "hostapp/run/journal_rows.h"
#include "hostapp/run/journal_words.h"

namespace hostapp::run {

// start_ is declared before run_, so the entry is copied there before it is moved away.
ExportJournal::ExportJournal(const std::string& db, journal::Entry entry, TellLine tell)
    : db_(db), start_(entry), run_(std::move(entry)), tell_(std::move(tell)) {
  try {
    journal_ = std::make_unique<journal::Journal>(db);
  } catch (const std::exception& e) {
    warn("is not recorded in the journal of exports", e.what());
  }
}

ExportJournal::~ExportJournal() {
  // The watches call back into this object, so both are ended here, before the members they use
  // are destroyed.
  run_.unwatch();
  on_signal_.reset();
}

void ExportJournal::warn(const std::string& what, const std::string& reason) {
  warnings_.push_back(journal_warning(what, reason));
  tell_("warning: " + warnings_.back());
}

void ExportJournal::warn_earlier() const {
  if (const auto& earlier = run_.earlier())
    tell_("warning: " + exported_before(start_.key, *earlier));
}

bool ExportJournal::refuse(const std::string& why, const std::string& shown) {
  refusal_ = fmt::format("{} {}; with --once it is not exported, and {} is left as it was",
                         voucher_words(start_.key), why, terminal_text(shown));
  tell_(refusal_);
  return false;
}

// Uses journal_ when called, not when made, so callers first check that it is not null.
RowWriter ExportJournal::writer() {
  return [this](const std::function<void(journal::Journal&)>& write) { write(*journal_); };
}

bool ExportJournal::start(bool record, bool once, const std::string& shown) {
  // The constructor has already warned of the failed opening, so without once nothing more is
  // told.
  if (!journal_) {
    return once ? refuse("cannot be checked against the journal of exports, which cannot be opened",
                         shown)
                : true;
  }
  if (!record) {
    try {
      run_.look_up(*journal_);
    } catch (const std::exception& e) {
      if (once) return refuse(std::string("cannot be checked against the journal of exports: ") +
                                  terminal_text(e.what()), shown);
      warn("cannot be checked against the journal of exports", e.what());
    }
    // False only when once is set and an earlier export was found, as refuse() returns false. A
    // failed lookup without once also ends here, with true.
    return !(once && earlier()) || refuse("was exported already: " + describe(*earlier()), shown);
  }
  // A signal ends the process at once: the row says so instead of staying
  // unfinished (registered first, so that no signal falls in between).
  on_signal_.emplace([this](Interruption& i) { stopped(i); });
  journal::Begun::Answer answer;
  try {
    answer = run_.begin(*journal_, once);
  } catch (const std::exception& e) {
    // A journal that takes no row here (a role that may only read it) still
    // tells the run of the earlier export.
    try {
      run_.look_up(*journal_);
    } catch (const std::exception&) {
    }
    // From here watch_publication() and ended() do nothing, so the run does not warn again at each
    // later write.
    journal_.reset();
    if (once)
      return refuse(std::string("cannot be checked against the journal of exports, which cannot be read or "
                                "written: ") + terminal_text(e.what()), shown);
    warn("is not recorded in the journal of exports", e.what());
    return true;
  }
  // Told before the answer is looked at, so the recovered rows are reported even when this run is
  // refused.
  for (const journal::Entry& e : run_.recovered())
    tell_(recovered_line(e));
  switch (answer) {
    case journal::Begun::Answer::ExportedBefore:
      return refuse("was exported already: " + describe(*earlier()), shown);
    // Another run may hold the claim before its row can be read; then there is no entry to
    // describe and general words stand in.
    case journal::Begun::Answer::InFlight:
      return refuse("is being exported now by " +
                        (run_.in_flight() ? describe(*run_.in_flight())
                                          : std::string("another run, whose row is not written yet")),
                    shown);
    case journal::Begun::Answer::Undecided:
      return refuse(undecided_words(run_.undecided()), shown);
    case journal::Begun::Answer::Started:
      break;
  }
  return true;
}

void ExportJournal::watch_publication(WriteSummary& summary) {
  if (!journal_) return;
  run_.watch_publication(summary, writer(), [this](const std::string& what, const std::string& reason) {
    warn(what, reason);
  });
}

void ExportJournal::stopped(const Interruption& i) {
  // Nothing comes back when the signal has no end to write, for example because the run's own end
  // came first.
  const auto row = run_.signal_end(i.line, i.status, i.dropped);
  if (!row) return;
  // The run's own connection may be in a write or a wait of its own: the
  // signal's row goes on a connection of its own, and waits only a moment.
  try {
    journal::Journal j(db_);
    j.finish(*row, kSignalPatience);
  } catch (const std::exception& e) {
    // An id of 0 means no row was written, so the warning cannot speak of an unfinished one.
    warn(row->id ? fmt::format("is recorded as unfinished (journal row {})", row->id)
                 : std::string("is not recorded in the journal of exports"),
         e.what());
  }
}

void ExportJournal::ended(const journal::Entry& end, std::chrono::milliseconds patience) {
  if (!journal_) return;
  // Taken before end() is tried, so a failure is told by how the row stood beforehand: 0 for none
  // written, otherwise the number of the row left unfinished.
  const std::int64_t id = run_.id();
  try {
    run_.end(end, writer(), patience);
  } catch (const std::exception& e) {
    if (id == 0)
      warn("is not recorded in the journal of exports", e.what());
    else
      warn(fmt::format("is recorded as unfinished (journal row {})", id), e.what());
  }
}

}  // namespace hostapp::run

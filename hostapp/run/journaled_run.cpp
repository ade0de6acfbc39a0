#include "hostapp/run/journaled_run.h"

#include <fmt/format.h>

#include <algorithm>

#include "hostapp/lib/end_reading.h"
#include "hostapp/run/journal_rows.h"
#include "hostapp/run/journal_words.h"
#include "hostapp/run/outcome.h"
#include "platform/test_stops.h"

namespace hostapp::run {
namespace {

using platform::stop_here_for_tests;

// What every publication step does before the journal is told: the step's
// stop for tests and, before the rename, the end of the run's reading (so
// that an SQLite file takes the journal's write) and of its summary (every
// line counted). After it: the next stop.
void step_begins(platform::PublishStep step, WriteSummary& summary) {
  if (step == platform::PublishStep::Renaming) {
    stop_here_for_tests("renaming");
    end_reading();      // every row is read by now
    summary.finish();   // every line is counted: the file is whole
  } else {
    stop_here_for_tests("renamed");
  }
}

void step_ends(platform::PublishStep step) {
  stop_here_for_tests(step == platform::PublishStep::Renaming ? "publishing" : "published");
}

}  // namespace

JournaledRun::JournaledRun(journal::Entry start) : entry_(std::move(start)) {}

JournaledRun::~JournaledRun() = default;

journal::Begun::Answer JournaledRun::begin(journal::Journal& claims, bool once) {
  stop_here_for_tests("claiming");
  {
    std::lock_guard lock(mutex_);
    ++writing_;
  }
  struct Written {
    JournaledRun& run;
    ~Written() { run.wrote(); }
  } written{*this};
  journal::Begun begun = claims.begin(entry_, once, holds_published);
  // An append to the file an earlier export left: the journal says how
  // many times the file holds the voucher by now.
  std::vector<journal::Entry> exports;
  if (begun.earlier && !entry_.erase && begun.earlier->output == entry_.output) {
    try {
      exports = claims.history({entry_.key.company, entry_.key.year, entry_.key.month, entry_.key.voucher, 0});
    } catch (const DatabaseError&) {
      exports = {*begun.earlier};
    }
  }
  std::lock_guard lock(mutex_);
  recovered_ = std::move(begun.recovered);
  undecided_ = std::move(begun.undecided);
  earlier_ = std::move(begun.earlier);
  in_flight_ = std::move(begun.in_flight);
  exports_ = std::move(exports);
  once_ = once;
  if (begun.answer == journal::Begun::Answer::Started) {
    entry_.id = begun.id;
    deferred_ = begun.deferred;
  }
  return begun.answer;
}

void JournaledRun::look_up(journal::Journal& journal) {
  auto earlier = journal.last_completed(entry_.key);
  std::lock_guard lock(mutex_);
  earlier_ = std::move(earlier);
}

std::int64_t JournaledRun::id() const {
  std::lock_guard lock(mutex_);
  return entry_.id;
}

journal::Entry JournaledRun::row() const {
  std::lock_guard lock(mutex_);
  if (done_) return *done_;
  return entry_;
}

void JournaledRun::starts_writing() {
  std::lock_guard lock(mutex_);
  entry_.size_before = size_before(entry_.output == "standard output" ? kStandardOutput : entry_.output);
}

void JournaledRun::watch_publication(WriteSummary& summary, RowWriter writer,
                                     std::function<void(const std::string&, const std::string&)> failed) {
  summary_ = &summary;
  writer_ = std::move(writer);
  failed_ = std::move(failed);
  platform::observe_publication(&JournaledRun::on_publication, this);
}

void JournaledRun::unwatch() {
  if (!summary_) return;
  platform::observe_publication(nullptr, nullptr);
  summary_ = nullptr;
}

bool JournaledRun::on_publication(void* self, platform::PublishStep step, int fd, off_t size) {
  auto* run = static_cast<JournaledRun*>(self);
  // A file written in place has no step a row could record: a kill while
  // it is written would leave it half-written, and --once could not tell.
  if (step == platform::PublishStep::InPlace) return !run->once_;
  step_begins(step, *run->summary_);
  const bool recorded = run->publication(step, fd, size);
  step_ends(step);
  // Published unrecorded, a kill before the row's end would let --once
  // export the voucher again.
  return recorded || !run->once_;
}

bool JournaledRun::publication(platform::PublishStep step, int fd, off_t size) {
  journal::Entry row;
  {
    std::lock_guard lock(mutex_);
    if (!keeps_row() || ended_) return true;
    row = publishing_ = publication_row(step, publishing_, entry_, *summary_, fd, size);
    ++writing_;
  }
  try {
    std::int64_t id = row.id;
    // A row that waited for the end is written whole now, before the file
    // is under its name.
    writer_([&](journal::Journal& j) { id = j.publishing(row); });
    {
      std::lock_guard lock(mutex_);
      entry_.id = publishing_.id = id;
      deferred_ = false;
    }
    wrote();
    return true;
  } catch (const std::exception& e) {
    wrote();
    const std::int64_t id = this->id();
    failed_(fmt::format("cannot record its publication (journal row {})", id), e.what());
    return false;
  }
}

bool JournaledRun::end(const journal::Entry& end, const RowWriter& writer, std::chrono::milliseconds patience) {
  stop_here_for_tests("ending");
  journal::Entry done;
  {
    std::lock_guard lock(mutex_);
    if (ended_ || !keeps_row()) return false;
    ended_ = true;
    journal::Entry finished = end;
    // A published file that the end could not read again (no descriptor
    // left) is what its publication recorded.
    if (finished.exit_status == kExitOk && finished.file_sha256.empty() &&
        publishing_.outcome == journal::kPublished) {
      finished.file_size = publishing_.file_size;
      finished.file_sha256 = publishing_.file_sha256;
    }
    done = journal::completed(entry_, finished);
    done_ = done;
  }
  try {
    writer([&](journal::Journal& j) { j.finish(done, patience); });
  } catch (...) {
    std::lock_guard lock(mutex_);
    ended_ = false;   // written later, or by a signal's end
    throw;
  }
  std::lock_guard lock(mutex_);
  done_written_ = true;
  return true;
}

void JournaledRun::wrote() {
  {
    std::lock_guard lock(mutex_);
    --writing_;
  }
  written_.notify_all();
}

std::optional<journal::Entry> JournaledRun::pending_end() {
  std::lock_guard lock(mutex_);
  if (ended_ || !done_ || done_written_) return std::nullopt;
  ended_ = true;
  return done_;
}

std::optional<journal::Entry> JournaledRun::signal_end(const std::string& outcome, int status,
                                                       const std::vector<platform::DroppedFile>& dropped) {
  std::unique_lock lock(mutex_);
  written_.wait_for(lock, kSignalWrites, [this] { return writing_ == 0; });
  if (ended_ || !keeps_row() || (writing_ > 0 && entry_.id == 0)) return std::nullopt;
  ended_ = true;
  if (done_) return done_;   // the run's own end, not written yet
  // Under its name before the signal, though its row may not say so yet.
  const bool renamed = std::any_of(dropped.begin(), dropped.end(), [&](const platform::DroppedFile& f) {
    return f.state == platform::DroppedFile::State::Published && platform::resolved_path(f.name) == entry_.output;
  });
  journal::Entry end;
  if (publishing_.outcome == journal::kPublished || (publishing_.outcome == journal::kPublishing && renamed)) {
    // A file already under its name is an export, whatever stops the
    // process after it: the row says so, with what the publication recorded.
    end = publishing_;
    end.outcome = "published, then " + outcome;
    end.exit_status = kExitOk;
  } else {
    end.outcome = outcome;
    end.exit_status = status;
    end.file_size = entry_.size_before;   // the name keeps its earlier content
  }
  done_ = journal::completed(entry_, end);
  return done_;
}

std::string JournaledRun::compared(const journal::Entry& end) const {
  std::lock_guard lock(mutex_);
  if (!earlier_) return "";
  return compared_with(entry_, *earlier_, end, times_in_file(entry_, exports_));
}

}  // namespace hostapp::run

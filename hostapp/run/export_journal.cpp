#include "hostapp/run/export_journal.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "hostapp/run/outcome.h"
#include "hostapp/lib/escape.h"
#include "hostapp/lib/end_reading.h"
#include "platform/linefile.h"
#include "plema_version.h"

namespace hostapp::run {

std::string warn_journal(std::FILE* err, const std::string& program, const std::string& what,
                         const std::string& reason) {
  std::string warning = "the export " + what + ": " + terminal_text(reason);
  std::fprintf(err, "%s: warning: %s\n", program.c_str(), warning.c_str());
  return warning;
}

ExportJournal::ExportJournal(const std::string& db, journal::Entry entry, std::string program,
                             std::FILE* err)
    : entry_(std::move(entry)), program_(std::move(program)), err_(err) {
  try {
    journal_ = std::make_unique<journal::Journal>(db);
  } catch (const std::exception& e) {
    warn("is not recorded in the journal of exports", e);
  }
}

ExportJournal::~ExportJournal() {
  if (summary_) platform::observe_publication(nullptr, nullptr);
  on_signal_.reset();
}

void ExportJournal::warn(const std::string& what, const std::exception& e) {
  warnings_.push_back(warn_journal(err_, program_, what, e.what()));
}

std::string describe(const journal::Entry& e) {
  return fmt::format("export {} on {} by {}@{} to {} ({} lines, debits {}, credits {})", e.id,
                     e.started, terminal_text(e.os_user), terminal_text(e.host),
                     terminal_text(e.output), e.lines_written, e.debits, e.credits);
}

std::string exported_before(const journal::RunKey& key, const journal::Entry& earlier) {
  return voucher_words(key) + " was exported before: " + describe(earlier);
}

void ExportJournal::warn_earlier() const {
  if (earlier_)
    std::fprintf(err_, "%s: warning: %s\n", program_.c_str(), exported_before(entry_.key, *earlier_).c_str());
}

bool ExportJournal::refuse(const std::string& why, const std::string& shown) {
  refusal_ = fmt::format("{} {}; with --once it is not exported, and {} is left as it was",
                         voucher_words(entry_.key), why, terminal_text(shown));
  std::fprintf(err_, "%s: %s\n", program_.c_str(), refusal_.c_str());
  return false;
}

bool ExportJournal::start(bool record, bool once, const std::string& shown) {
  if (!journal_) {
    return once ? refuse("cannot be checked against the journal of exports, which cannot be opened",
                         shown)
                : true;
  }
  if (!record) {
    try {
      earlier_ = journal_->last_completed(entry_.key);
    } catch (const std::exception& e) {
      if (once) return refuse(std::string("cannot be checked against the journal of exports: ") +
                                  terminal_text(e.what()), shown);
      warn("cannot be checked against the journal of exports", e);
    }
    return !(once && earlier_) || refuse("was exported already: " + describe(*earlier_), shown);
  }
  // A signal ends the process at once: the row says so instead of staying
  // unfinished (registered first, so that no signal falls in between).
  on_signal_.emplace([this](Interruption& i) { stopped(i); });
  std::lock_guard lock(mutex_);
  stop_here_for_tests("claiming");
  journal::Begun begun;
  try {
    begun = journal_->begin(entry_, once, holds_published);
  } catch (const std::exception& e) {
    journal_.reset();
    if (once)
      return refuse(std::string("cannot be checked against the journal of exports, which cannot be read or "
                                "written: ") + terminal_text(e.what()), shown);
    warn("is not recorded in the journal of exports", e);
    return true;
  }
  for (const journal::Entry& e : begun.recovered)
    std::fprintf(err_, "%s: %s\n", program_.c_str(), recovered_line(e).c_str());
  earlier_ = begun.earlier;
  switch (begun.answer) {
    case journal::Begun::Answer::ExportedBefore:
      return refuse("was exported already: " + describe(*earlier_), shown);
    case journal::Begun::Answer::InFlight:
      return refuse("is being exported now by " +
                        (begun.in_flight ? describe(*begun.in_flight)
                                         : std::string("another run, whose row is not written yet")),
                    shown);
    case journal::Begun::Answer::Started:
      break;
  }
  entry_.id = begun.id;
  deferred_ = begun.deferred;
  once_ = once;
  return true;
}

void ExportJournal::watch_publication(WriteSummary& summary) {
  summary_ = &summary;
  platform::observe_publication(&ExportJournal::on_publication, this);
}

bool ExportJournal::on_publication(void* self, platform::PublishStep step, int fd, off_t size) {
  return static_cast<ExportJournal*>(self)->publication(step, fd, size);
}

bool ExportJournal::publication(platform::PublishStep step, int fd, off_t size) {
  publication_step_begins(step, *summary_);
  bool recorded = true;
  {
    std::lock_guard lock(mutex_);
    if (!journal_ || (entry_.id == 0 && !deferred_) || ended_) return true;
    try {
      publishing_ = publication_row(step, publishing_, entry_, *summary_, fd, size);
      // A row that waited for the end is written whole now, before the
      // file is under its name.
      entry_.id = publishing_.id = journal_->publishing(publishing_);
      deferred_ = false;
    } catch (const std::exception& e) {
      warn(fmt::format("cannot record its publication (journal row {})", entry_.id), e);
      // Published unrecorded, a kill before the row's end would let --once
      // export the voucher again.
      recorded = !once_;
    }
  }
  publication_step_ends(step);
  return recorded;
}

void ExportJournal::stopped(const Interruption& i) {
  std::lock_guard lock(mutex_);
  journal::Entry end;
  end.outcome = i.line;
  end.exit_status = i.status;
  // A file already under its name is an export, whatever stops the process
  // after it: the row says so, with what the publication recorded.
  const bool published = std::any_of(i.dropped.begin(), i.dropped.end(), [&](const platform::DroppedFile& f) {
    return f.state == platform::DroppedFile::State::Published && platform::resolved_path(f.name) == entry_.output;
  });
  if (published && !publishing_.outcome.empty()) {
    end = publishing_;
    end.outcome = "published, then " + i.line;
    end.exit_status = kExitOk;
  }
  end_locked(end, journal::kStartPatience);   // the process must end soon
}

void ExportJournal::ended(const journal::Entry& end, std::chrono::milliseconds patience) {
  std::lock_guard lock(mutex_);
  end_locked(end, patience);
}

void ExportJournal::end_locked(const journal::Entry& end, std::chrono::milliseconds patience) {
  if (!journal_ || (entry_.id == 0 && !deferred_) || ended_) return;
  ended_ = true;
  const journal::Entry done = journal::completed(entry_, end);
  try {
    journal_->finish(done, patience);
  } catch (const std::exception& e) {
    if (deferred_)
      warn("is not recorded in the journal of exports", e);
    else
      warn(fmt::format("is recorded as unfinished (journal row {})", entry_.id), e);
  }
}

void publication_step_begins(platform::PublishStep step, WriteSummary& summary) {
  if (step == platform::PublishStep::Renaming) {
    stop_here_for_tests("renaming");
    end_reading();      // every row is read by now
    summary.finish();   // every line is counted: the file is whole
  } else {
    stop_here_for_tests("renamed");
  }
}

void publication_step_ends(platform::PublishStep step) {
  stop_here_for_tests(step == platform::PublishStep::Renaming ? "publishing" : "published");
}

journal::Entry publication_row(platform::PublishStep step, const journal::Entry& before,
                               const journal::Entry& start, const WriteSummary& summary, int fd, off_t size) {
  if (step != platform::PublishStep::Renaming) {
    journal::Entry row = before;
    row.outcome = journal::kPublished;
    return row;
  }
  journal::Entry e = written_by(summary);
  e.file_size = static_cast<std::int64_t>(size);
  if (start.erase && e.file_size == e.bytes_written)
    e.file_sha256 = e.run_sha256;   // the file is what the run wrote
  else if (auto hash = file_sha256("/proc/self/fd/" + std::to_string(fd)))
    e.file_sha256 = *hash;
  e.outcome = journal::kPublishing;
  journal::Entry row = journal::completed(start, e);
  row.ended.clear();
  return row;
}

bool holds_published(const journal::Entry& e) {
  std::error_code ec;
  if (e.file_sha256.empty() || !std::filesystem::is_regular_file(e.output, ec)) return false;
  const auto size = std::filesystem::file_size(e.output, ec);
  if (ec || static_cast<std::int64_t>(size) != e.file_size) return false;
  const auto hash = file_sha256(e.output);
  return hash && *hash == e.file_sha256;
}

std::string recovered_line(const journal::Entry& e) {
  return e.exit_status == kExitOk
             ? fmt::format("export {} of {} was killed while it published {}: the file holds exactly "
                           "what it published, so it is recorded as an export",
                           e.id, voucher_words(e.key), terminal_text(e.output))
             : fmt::format("export {} of {} was killed before it published {}: the file does not hold "
                           "its lines, so it is recorded as no export",
                           e.id, voucher_words(e.key), terminal_text(e.output));
}

namespace {

// Whether `file` starts with what export `was` left in it: the first bytes
// are that file, whole.
bool holds_file_of(const std::string& file, const journal::Entry& was) {
  if (was.file_sha256.empty() || was.file_size <= 0) return false;
  const auto hash = file_sha256(file, nullptr, static_cast<std::uint64_t>(was.file_size));
  return hash && *hash == was.file_sha256;
}

}  // namespace

std::string ExportJournal::compared(const journal::Entry& end) const {
  return earlier_ ? compared_with(entry_, *earlier_, end) : std::string();
}

std::string compared_with(const journal::Entry& start, const journal::Entry& was, const journal::Entry& end) {
  // Appended after the lines of the earlier export, the file now holds the
  // voucher twice, whatever this run's lines are like: the ERP would post
  // it twice.
  if (!start.erase && end.exit_status == kExitOk && end.lines_written > 0 &&
      was.output == start.output && start.size_before >= was.file_size &&
      holds_file_of(start.output, was))
    return fmt::format("appended: {} now holds {} twice (export {}'s lines and this run's)",
                       terminal_text(start.output), voucher_words(start.key), was.id);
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
  if (changes.empty()) changes = "the same totals, other lines";
  return fmt::format("differs from export {}: {}; the movements changed since", was.id, changes);
}

journal::Entry run_start(journal::RunKey key, std::string site, std::string command,
                         const std::string& out, bool erase) {
  journal::Entry e;
  e.key = std::move(key);
  e.site = std::move(site);
  e.command = std::move(command);
  e.output = journal_output_name(out);
  e.erase = erase;
  e.size_before = size_before(out);
  e.started = journal::utc_now();
  e.os_user = journal::os_user();
  e.host = journal::host_name();
  e.version = PLEMA_VERSION;
  return e;
}

journal::Entry written_by(const WriteSummary& summary) {
  journal::Entry e;
  const FileTotals& t = summary.findings().totals;
  e.bytes_written = static_cast<std::int64_t>(summary.bytes());
  e.lines_written = static_cast<std::int64_t>(t.lines);
  e.documents = static_cast<std::int64_t>(t.documents);
  e.header_lines = static_cast<std::int64_t>(t.header_lines);
  e.detail_lines = static_cast<std::int64_t>(t.detail_lines);
  e.balancing_lines = static_cast<std::int64_t>(t.balancing_lines);
  e.debits = fmt::format("{}", t.debits);
  e.credits = fmt::format("{}", t.credits);
  e.run_sha256 = summary.sha256();
  return e;
}

journal::Entry end_of_run(const WriteSummary& summary, const std::string& out, bool erase,
                          const std::string& outcome, int status) {
  journal::Entry e = written_by(summary);
  e.outcome = outcome;
  e.exit_status = status;
  std::error_code ec;
  if (status == kExitOk && out != kStandardOutput && std::filesystem::is_regular_file(out, ec)) {
    e.file_size = static_cast<std::int64_t>(std::filesystem::file_size(out, ec));
    if (erase && e.file_size == e.bytes_written)
      e.file_sha256 = e.run_sha256;   // the file is what the run wrote
    else if (auto hash = file_sha256(out))
      e.file_sha256 = *hash;
  }
  return e;
}

std::string empty_selection(const journal::RunKey& key, const std::string& file, bool erase) {
  return fmt::format("the selection holds no movements: {}; {} {}", voucher_words(key),
                     terminal_text(file), erase ? "was emptied" : "was left as it was");
}

std::vector<std::string> line_warnings(const WriteSummary& summary, const std::string& shown) {
  std::vector<std::string> warnings;
  for (const Problem& p : summary.errors()) {
    const std::string column = p.column > 0 ? ", column " + std::to_string(p.column) : "";
    warnings.push_back(fmt::format("line {} of this run{}: {}", p.line, column, p.message));
  }
  const std::uint64_t errors = summary.findings().errors;
  if (errors > summary.errors().size())
    warnings.push_back(fmt::format("and {} more errors in the lines of this run: plema verify {} lists them",
                                   errors - summary.errors().size(),
                                   shown == kStandardOutput ? "FILE" : terminal_text(shown)));
  return warnings;
}

std::string voucher_words(const journal::RunKey& k) {
  return fmt::format("voucher '{}' of {}-{} (company '{}', type {})", terminal_text(k.voucher),
                     terminal_text(k.year), terminal_text(k.month), terminal_text(k.company),
                     terminal_text(k.type));
}

std::int64_t size_before(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return 0;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

std::string journal_output_name(const std::string& path) {
  if (path == kStandardOutput) return "standard output";
  return platform::resolved_path(path);
}

}  // namespace hostapp::run

/*
 * Builds journal rows from a run's counts and the state of its output file, and later judges such
 * rows against the file. Two hashes carry this: run_sha256 covers the bytes one run wrote,
 * file_sha256 the whole file after it, so they part once a run appends to existing content. The
 * checks further down hash the file again, or only its first bytes, and compare with what a row
 * recorded.
 */
#include "hostapp/run/journal_rows.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "hostapp/run/outcome.h"
#include "plema_version.h"

namespace hostapp::run {

std::int64_t size_before(const std::string& path) {
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable path from throwing; a file that vanishes
  // between the two calls also counts as 0.
  if (!std::filesystem::is_regular_file(path, ec)) return 0;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

std::string journal_output_name(const std::string& path) {
  if (path == kStandardOutput) return "standard output";
  return platform::resolved_path(path);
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
  // A failed run keeps its counts and run hash, but no file size or file hash.
  if (status != kExitOk) return e;
  // Standard output sent to a file is hashed through the descriptor the
  // run wrote: verify --db finds the file by it, as it finds any other.
  const bool to_stdout = out == kStandardOutput;
  struct stat st {};
  // The path is checked before it is opened because opening a FIFO for reading would wait for a
  // writer.
  if (!to_stdout && (::stat(out.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) return e;
  const int fd = to_stdout ? STDOUT_FILENO : ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
  // Checked again on the descriptor, since the path may have changed since stat(); for standard
  // output this is the first check.
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    e.file_size = static_cast<std::int64_t>(st.st_size);
    // A run that appends 300 bytes to a file of 500 leaves file_size 800 against bytes_written
    // 300, so the whole file is hashed.
    if (erase && e.file_size == e.bytes_written)
      e.file_sha256 = e.run_sha256;   // the file is what the run wrote
    else if (auto hash = fd_sha256(fd))
      e.file_sha256 = *hash;
  }
  if (fd >= 0 && !to_stdout) ::close(fd);
  return e;
}

journal::Entry publication_row(platform::PublishStep step, const journal::Entry& before,
                               const journal::Entry& start, const WriteSummary& summary, int fd, off_t size) {
  // After the rename nothing is counted or hashed again: the earlier row is copied and only its
  // outcome changes.
  if (step != platform::PublishStep::Renaming) {
    journal::Entry row = before;
    row.outcome = journal::kPublished;
    return row;
  }
  journal::Entry e = written_by(summary);
  e.file_size = static_cast<std::int64_t>(size);
  if (start.erase && e.file_size == e.bytes_written)
    e.file_sha256 = e.run_sha256;   // the file is what the run wrote
  else if (auto hash = fd_sha256(fd, nullptr, static_cast<std::uint64_t>(size)))
    e.file_sha256 = *hash;
  e.outcome = journal::kPublishing;
  journal::Entry row = journal::completed(start, e);
  // The rename is still ahead, so the row must not carry an end time.
  row.ended.clear();
  return row;
}

namespace {

// The file of a row cannot be read here, though it is there.
bool unreadable(const journal::Entry& e) {
  // O_NONBLOCK keeps the open from waiting when the name is now a FIFO.
  const int fd = ::open(e.output.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  // Only a refusal of permission counts: a file that is gone gives false, and holds_published()
  // then answers NotPublished.
  return errno == EACCES || errno == EPERM;
}

}  // namespace

journal::Publication holds_published(const journal::Entry& e) {
  using journal::Publication;
  // What another machine's file holds is seen only there.
  if (e.host != journal::host_name() || unreadable(e)) return Publication::Unknown;
  std::error_code ec;
  if (e.file_sha256.empty() || !std::filesystem::is_regular_file(e.output, ec)) return Publication::NotPublished;
  const auto size = std::filesystem::file_size(e.output, ec);
  // Comparing sizes first spares hashing a file that cannot match.
  if (ec || static_cast<std::int64_t>(size) != e.file_size) return Publication::NotPublished;
  const auto hash = file_sha256(e.output);
  return hash && *hash == e.file_sha256 ? Publication::Published : Publication::NotPublished;
}

// Tests in the same order as holds_published(), so the reason fits its Unknown; the last text is
// for a row that could be judged but not completed.
std::string why_undecided(const journal::Entry& e) {
  if (e.host != journal::host_name()) return "it was written on " + e.host + ", where its file is";
  if (unreadable(e)) return "its file cannot be read by this user";
  return "the database takes no write now to complete it";
}

bool holds_file_of(const std::string& file, const journal::Entry& was) {
  // A size of 0 must be turned away, since an empty beginning would match every file.
  if (was.file_sha256.empty() || was.file_size <= 0) return false;
  const auto hash = file_sha256(file, nullptr, static_cast<std::uint64_t>(was.file_size));
  return hash && *hash == was.file_sha256;
}

// With size_before 250 and earlier exports that left 100, 100 and 250 bytes, all still matching,
// sizes holds 100 and 250 and the result is 3. The set is asked before the hash, so a size already
// counted is not hashed again.
int times_in_file(const journal::Entry& start, const std::vector<journal::Entry>& exports) {
  std::set<std::int64_t> sizes;
  for (const journal::Entry& e : exports)
    if (e.output == start.output && e.key == start.key && e.completed() && e.lines_written > 0 &&
        e.file_size <= start.size_before && !sizes.count(e.file_size) && holds_file_of(start.output, e))
      sizes.insert(e.file_size);
  return 1 + static_cast<int>(sizes.size());
}

}  // namespace hostapp::run

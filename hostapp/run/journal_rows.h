#pragma once
// The rows of the journal of exports as a run builds them, and what a row
// says of the file it names: the start row, what a run wrote, its end, the
// row of each step of its file's publication, and whether the file holds
// what a row says it published.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostapp/journal/journal.h"
#include "hostapp/verify/write_summary.h"
#include "platform/linefile.h"

namespace hostapp::run {

// `--out -` names standard output.
inline constexpr const char* kStandardOutput = "/dev/stdout";

// The output's size before the run; 0 when there is none or it is no
// regular file.
std::int64_t size_before(const std::string& path);

// The output as the journal names it: the file it stands for, absolute, or
// "standard output".
std::string journal_output_name(const std::string& path);

// The row of a run that starts: `key`, the host's `site`, the command
// ("export", "gui", "batch"), the output (named as journal_output_name()
// names it) and the erase choice, with the moment, the user, the machine,
// the output's size before and plema's version.
journal::Entry run_start(journal::RunKey key, std::string site, std::string command,
                         const std::string& out, bool erase);

// What a run wrote, as `summary` counted it: bytes, lines, documents,
// totals, the hash of the bytes.
journal::Entry written_by(const WriteSummary& summary);

// What a run wrote (as `summary` counted it) and how it ended, as the
// journal keeps it; the whole file's size and hash after a good run, also
// of standard output sent to a regular file.
journal::Entry end_of_run(const WriteSummary& summary, const std::string& out, bool erase,
                          const std::string& outcome, int status);

// The row of a publication step. Before the rename: `start` with what
// `summary` counted (finished), the size `size` and the SHA-256 of the file
// `fd` reads (through the descriptor), outcome kPublishing, still
// unfinished. After it: `before`, the row of the step before, published.
journal::Entry publication_row(platform::PublishStep step, const journal::Entry& before,
                               const journal::Entry& start, const WriteSummary& summary, int fd, off_t size);

// What the output of a row left "publishing" tells: it holds exactly the
// bytes the row says it would (its size and SHA-256), so the publication
// happened; it does not; or this process cannot know, for a row another
// machine wrote or a file this user cannot read.
journal::Publication holds_published(const journal::Entry& e);
// Why holds_published() cannot judge the row `e`, for a message.
std::string why_undecided(const journal::Entry& e);

// Whether `file` starts with what export `was` left in it: the first bytes
// are that file, whole.
bool holds_file_of(const std::string& file, const journal::Entry& was);

// How many times the output of a run that appends (`start`) holds its
// voucher once it has appended: once for its own lines, and once for each
// of the `exports` of the voucher to that file whose whole file the output
// still starts with (exports that left files of one size count once: an
// export that erased and wrote the same file again added nothing to it).
int times_in_file(const journal::Entry& start, const std::vector<journal::Entry>& exports);

}  // namespace hostapp::run

#pragma once
// What an export writes, summed up while it is written, never read back: the
// checks of `plema verify` over every line (counts, totals per document
// part, the problems verify would report, a part that does not balance an
// error as verify has it) and the SHA-256 of the bytes, in constant memory.
//
// A WriteSummary sees the bytes of every line file its thread writes from
// its construction to finish() or its end (one at a time on a thread: it is
// the thread's observer of the line files). Used by one thread, the one that
// writes; threads that export at once each have their own. The checks and
// the hash run on a thread of the summary's own, beside the export, over a
// copy of the bytes (a few blocks of them at a time); what they found is
// there after finish().
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostapp/verify/verify.h"

namespace hostapp {

class WriteSummary final : private FindingsSink {
 public:
  static constexpr std::size_t kKeptErrors = 10;

  WriteSummary();
  ~WriteSummary() override;
  WriteSummary(const WriteSummary&) = delete;
  WriteSummary& operator=(const WriteSummary&) = delete;

  // The next bytes written (also what the line files hand over).
  void add(std::string_view bytes);
  // Stops watching and ends the checks; nothing is added after it. The
  // answers below are those of the bytes added before it.
  void finish();

  const Findings& findings() const { return checker_.findings(); }
  // The first kKeptErrors errors, in the order found; findings().errors
  // counts them all.
  const std::vector<Problem>& errors() const { return errors_; }
  std::uint64_t bytes() const { return bytes_; }
  // The SHA-256 of every byte added, in lower-case hex; final after finish().
  std::string sha256() const;

 private:
  void problem(const Problem& p) override;
  void part(const DocumentPart&) override {}
  void sum(std::string_view bytes);   // on the summary's thread

  LineChecker checker_;
  std::vector<Problem> errors_;
  std::uint64_t bytes_ = 0;
  struct Hash;
  std::unique_ptr<Hash> hash_;   // the digest's running state
  struct Worker;
  std::unique_ptr<Worker> worker_;   // the thread that sums up, once bytes come
  std::array<std::uint8_t, 32> digest_{};
  bool watching_ = true, finished_ = false;
};

// The SHA-256 of a whole file, or of its first `size` bytes, in lower-case
// hex, read in blocks; nothing when it cannot be read or is shorter than
// `size` (`error` then says why).
std::optional<std::string> file_sha256(const std::string& path, std::string* error = nullptr,
                                       std::optional<std::uint64_t> size = std::nullopt);
// The same of the file `fd` reads, from its first byte whatever its offset
// (the descriptor itself, never its name: a file written in place or an
// append is hashed as the run holds it).
std::optional<std::string> fd_sha256(int fd, std::string* error = nullptr,
                                     std::optional<std::uint64_t> size = std::nullopt);

}  // namespace hostapp

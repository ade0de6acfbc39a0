/*
 * Spools document parts to a temporary file and reads them back in the order written. The calls go
 * in phases: write() for the parts, then rewind(), then next() until it returns nothing. A record
 * is raw bytes in this process's own layout, without field names, so write() and next() must
 * handle the same fields in the same order.
 */
#include "hostapp/report/part_log.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace hostapp::report {
namespace {

template <class T>
void put(std::FILE* f, const T& v) {
  std::fwrite(&v, sizeof v, 1, f);
}
void put_text(std::FILE* f, const std::string& s) {
  put(f, static_cast<std::uint32_t>(s.size()));
  std::fwrite(s.data(), 1, s.size(), f);
}
template <class T>
bool get(std::FILE* f, T& v) {
  return std::fread(&v, sizeof v, 1, f) == 1;
}
// The length comes first, so a text may hold any byte, zero and newline included; an empty one
// reads back as true with n = 0.
bool get_text(std::FILE* f, std::string& s) {
  std::uint32_t n = 0;
  if (!get(f, n)) return false;
  s.resize(n);
  return std::fread(s.data(), 1, n, f) == n;
}

}  // namespace

PartLog::PartLog() : file_(std::tmpfile()) {
  if (!file_) throw std::runtime_error(std::string("cannot make a temporary file: ") + std::strerror(errno));
}

PartLog::~PartLog() { std::fclose(file_); }

void PartLog::write(const LoggedPart& p) {
  const FileDocument& d = p.part;
  put(file_, d.line);
  put(file_, d.last_line);
  // Three flags share a byte: a continuation that is named but has no header gives 1 + 4 = 5.
  put(file_, static_cast<std::uint8_t>((p.continuation ? 1 : 0) | (d.has_header ? 2 : 0) | (d.named ? 4 : 0)));
  put_text(file_, d.number);
  put_text(file_, d.reference);
  put(file_, static_cast<std::uint32_t>(d.accounts.size()));
  for (const auto& [account, a] : d.accounts) {
    put_text(file_, account);
    put(file_, a.file_lines);
    put(file_, a.file_net);
    put(file_, a.file_debits);
    put(file_, a.file_credits);
  }
  // The stream's error mark stays set once a write fails, so one check covers the calls above.
  if (std::ferror(file_)) throw std::runtime_error(std::string("cannot write a temporary file: ") + std::strerror(errno));
}

void PartLog::rewind() {
  std::fflush(file_);
  std::rewind(file_);
}

std::optional<LoggedPart> PartLog::next() {
  LoggedPart p;
  FileDocument& d = p.part;
  std::uint8_t flags = 0;
  std::uint32_t accounts = 0;
  // The end of the log and a record cut short both give no part.
  if (!get(file_, d.line) || !get(file_, d.last_line) || !get(file_, flags) || !get_text(file_, d.number) ||
      !get_text(file_, d.reference) || !get(file_, accounts))
    return std::nullopt;
  p.continuation = flags & 1;
  d.has_header = flags & 2;
  d.named = flags & 4;
  for (std::uint32_t i = 0; i < accounts; ++i) {
    std::string account;
    Amounts a;
    if (!get_text(file_, account) || !get(file_, a.file_lines) || !get(file_, a.file_net) ||
        !get(file_, a.file_debits) || !get(file_, a.file_credits))
      return std::nullopt;
    d.accounts.emplace(std::move(account), a);
  }
  return p;
}

}  // namespace hostapp::report

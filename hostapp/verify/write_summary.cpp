#include "hostapp/verify/write_summary.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linefile.h"

namespace hostapp {
namespace {

void on_written(void* summary, const char* bytes, std::size_t size) {
  static_cast<WriteSummary*>(summary)->add(std::string_view(bytes, size));
}

template <std::size_t N>
std::string hex(const std::array<unsigned char, N>& digest) {
  std::string text;
  for (unsigned char b : digest) text += fmt::format("{:02x}", b);
  return text;
}

}  // namespace

struct WriteSummary::Hash {
  sha256_ctx context;
};

// The bytes handed over to the summary's thread, in order, in a few blocks
// that go back and forth: the writer waits for a free block when all are
// full, so memory stays bounded whatever the size of the file, and a block
// keeps its capacity, so that a long run allocates nothing after its first
// blocks.
struct WriteSummary::Worker {
  static constexpr std::size_t kBlocks = 2;

  explicit Worker(WriteSummary& summary) : free(kBlocks), thread([this, &summary] { run(summary); }) {}
  ~Worker() {
    {
      std::lock_guard lock(mutex);
      ending = true;
    }
    changed.notify_all();
    thread.join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void hand_over(std::string_view bytes) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return !free.empty(); });
    std::string block = std::move(free.back());
    free.pop_back();
    lock.unlock();
    block.assign(bytes);
    lock.lock();
    full.push_back(std::move(block));
    lock.unlock();
    changed.notify_all();
  }

  void run(WriteSummary& summary) {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return !full.empty() || ending; });
      if (full.empty()) return;   // ending, and every block summed up
      std::string block = std::move(full.front());
      full.pop_front();
      lock.unlock();
      summary.sum(block);
      lock.lock();
      free.push_back(std::move(block));
      changed.notify_all();
    }
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> free;   // blocks to fill
  std::deque<std::string> full;    // blocks to sum up, oldest first
  bool ending = false;
  std::thread thread;              // last: it starts once the rest is made
};

// An unbalanced part is an error, as plema verify has it: the ERP refuses
// an unbalanced document.
WriteSummary::WriteSummary() : checker_(*this, true), hash_(std::make_unique<Hash>()) {
  sha256_init(&hash_->context);
  platform::observe_written_lines(on_written, this);
}

WriteSummary::~WriteSummary() {
  if (watching_) platform::observe_written_lines(nullptr, nullptr);
}

void WriteSummary::add(std::string_view bytes) {
  if (bytes.empty() || finished_) return;
  if (!worker_) worker_ = std::make_unique<Worker>(*this);
  worker_->hand_over(bytes);
}

void WriteSummary::sum(std::string_view bytes) {
  bytes_ += bytes.size();
  sha256_update(&hash_->context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  checker_.feed(bytes);
}

void WriteSummary::finish() {
  if (finished_) return;
  platform::observe_written_lines(nullptr, nullptr);
  watching_ = false;
  finished_ = true;
  worker_.reset();   // every block summed up
  checker_.finish();
  sha256_digest(&hash_->context, digest_.size(), digest_.data());
}

std::string WriteSummary::sha256() const { return hex(digest_); }

std::optional<std::string> fd_sha256(int fd, std::string* error, std::optional<std::uint64_t> size) {
  sha256_ctx context;
  sha256_init(&context);
  std::vector<std::uint8_t> block(1 << 20);
  std::uint64_t left = size.value_or(UINT64_MAX);
  off_t at = 0;
  while (left > 0) {
    const ssize_t n = ::pread(fd, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), left)), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    sha256_update(&context, static_cast<std::size_t>(n), block.data());
    left -= static_cast<std::uint64_t>(n);
    at += n;
  }
  if (size && left > 0) {
    if (error) *error = "the file is shorter";
    return std::nullopt;
  }
  std::array<unsigned char, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&context, digest.size(), digest.data());
  return hex(digest);
}

std::optional<std::string> file_sha256(const std::string& path, std::string* error,
                                       std::optional<std::uint64_t> size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  auto hash = fd_sha256(fd, error, size);
  ::close(fd);
  return hash;
}

void WriteSummary::problem(const Problem& p) {
  if (p.severity == Problem::Severity::Error && errors_.size() < kKeptErrors) errors_.push_back(p);
}

}  // namespace hostapp

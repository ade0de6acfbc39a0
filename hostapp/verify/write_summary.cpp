#include "hostapp/verify/write_summary.h"

#include <fmt/format.h>
#include <nettle/sha2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

WriteSummary::WriteSummary() : checker_(*this), hash_(std::make_unique<Hash>()) {
  sha256_init(&hash_->context);
  platform::observe_written_lines(on_written, this);
}

WriteSummary::~WriteSummary() {
  if (watching_) platform::observe_written_lines(nullptr, nullptr);
}

void WriteSummary::add(std::string_view bytes) {
  bytes_ += bytes.size();
  sha256_update(&hash_->context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  checker_.feed(bytes);
}

void WriteSummary::finish() {
  if (finished_) return;
  platform::observe_written_lines(nullptr, nullptr);
  watching_ = false;
  finished_ = true;
  checker_.finish();
  sha256_digest(&hash_->context, digest_.size(), digest_.data());
}

std::string WriteSummary::sha256() const { return hex(digest_); }

std::optional<std::string> file_sha256(const std::string& path, std::string* error) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  sha256_ctx context;
  sha256_init(&context);
  std::vector<std::uint8_t> block(1 << 20);
  std::size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), in)) > 0) sha256_update(&context, n, block.data());
  const bool failed = std::ferror(in) != 0;
  const int why = errno;
  std::fclose(in);
  if (failed) {
    if (error) *error = std::strerror(why);
    return std::nullopt;
  }
  std::array<unsigned char, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&context, digest.size(), digest.data());
  return hex(digest);
}

void WriteSummary::problem(const Problem& p) {
  if (p.severity == Problem::Severity::Error && errors_.size() < kKeptErrors) errors_.push_back(p);
}

}  // namespace hostapp

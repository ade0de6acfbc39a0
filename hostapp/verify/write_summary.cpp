#include "hostapp/verify/write_summary.h"

#include <fmt/format.h>
#include <nettle/sha2.h>

#include "platform/linefile.h"

namespace hostapp {
namespace {

void on_written(void* summary, const char* bytes, std::size_t size) {
  static_cast<WriteSummary*>(summary)->add(std::string_view(bytes, size));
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

std::string WriteSummary::sha256() const {
  std::string hex;
  for (unsigned char b : digest_) hex += fmt::format("{:02x}", b);
  return hex;
}

void WriteSummary::problem(const Problem& p) {
  if (p.severity == Problem::Severity::Error && errors_.size() < kKeptErrors) errors_.push_back(p);
}

}  // namespace hostapp

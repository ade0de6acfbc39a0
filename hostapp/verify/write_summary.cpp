#include "hostapp/verify/write_summary.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "platform/linefile.h"

namespace hostapp {
namespace {

EVP_MD_CTX* context(void* hash) { return static_cast<EVP_MD_CTX*>(hash); }

void on_written(void* summary, const char* bytes, std::size_t size) {
  static_cast<WriteSummary*>(summary)->add(std::string_view(bytes, size));
}

}  // namespace

WriteSummary::WriteSummary() : checker_(*this), hash_(EVP_MD_CTX_new()) {
  if (!hash_ || EVP_DigestInit_ex(context(hash_), EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context(hash_));
    throw std::runtime_error("SHA-256 is not available from the crypto library");
  }
  platform::observe_written_lines(on_written, this);
}

WriteSummary::~WriteSummary() {
  if (watching_) platform::observe_written_lines(nullptr, nullptr);
  EVP_MD_CTX_free(context(hash_));
}

void WriteSummary::add(std::string_view bytes) {
  bytes_ += bytes.size();
  EVP_DigestUpdate(context(hash_), bytes.data(), bytes.size());
  checker_.feed(bytes);
}

void WriteSummary::finish() {
  if (finished_) return;
  platform::observe_written_lines(nullptr, nullptr);
  watching_ = false;
  finished_ = true;
  checker_.finish();
  unsigned int size = 0;
  EVP_DigestFinal_ex(context(hash_), digest_.data(), &size);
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

/*
 * Joins text and numbers in the trace record itself, used_ marking where the next part goes;
 * numbers become text first and take the same path.
 */
#include "export/trace.h"

#include <cstdio>
#include <cstring>

#include "host/vordal.h"

namespace plema {

TraceLine::TraceLine() : record_(vordal::RRU_RECORD()) {}

TraceLine& TraceLine::operator<<(std::string_view part) {
  // With 5 positions left, a part of 8 keeps its first 5 and later parts add nothing.
  std::size_t n = part.size() < vordal::kRRUWidth - used_ ? part.size() : vordal::kRRUWidth - used_;
  std::memcpy(record_ + used_, part.data(), n);
  used_ += n;
  return *this;
}

TraceLine& TraceLine::operator<<(double value) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "%.15g", value);
  return *this << std::string_view(text, static_cast<std::size_t>(n));
}

TraceLine& TraceLine::operator<<(std::int32_t value) {
  char text[16];
  int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return *this << std::string_view(text, static_cast<std::size_t>(n));
}

void TraceLine::write() {
  // Without the blanks, the end of an earlier, longer line could remain in the reused record.
  std::memset(record_ + used_, ' ', vordal::kRRUWidth - used_);
  vordal::Add_RRU();
  used_ = 0;
}

}  // namespace plema

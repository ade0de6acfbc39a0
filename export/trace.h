#pragma once
// One line of the host's trace file RRU, composed in place in the thread's
// trace record: the parts are joined with nothing between them, the text is
// cut at 1500 characters or filled out with blanks, and write() appends the
// record. Callers test the trace flag before they build a line, so a run with
// tracing off composes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plema {

class TraceLine {
 public:
  TraceLine();
  TraceLine& operator<<(std::string_view part);   // a text as it stands
  TraceLine& operator<<(double value);            // a REAL, as C's %.15g
  TraceLine& operator<<(std::int32_t value);      // a LONG in decimal
  void write();

 private:
  char* record_;
  std::size_t used_ = 0;
};

}  // namespace plema

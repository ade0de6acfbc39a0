#pragma once
// The detail line of a group, and the balancing line of a split.
#include "export/run_state.h"
#include "platform/picture.h"

namespace plema {

// The detail-line counter LOC.NROLIN as a number, and set. A group's line
// is counted from 1 before it is built; the counter reads kBalancingLine
// while a split builds its balancing lines.
constexpr double kBalancingLine = 0;
inline double LineCounter(const RunState& s) {
  return platform::deformat(s.LOC.NROLIN.view(), platform::Picture::n04);
}
inline void SetLineCounter(RunState& s, double n) { platform::format_to(s.LOC.NROLIN.c, n, platform::Picture::n04); }

// The detail line of the group in LOC.MCNANT with the amount w_Valor; with
// the counter at kBalancingLine, a balancing line on the clearing account.
// False when the run must end at once: a stop message has said what failed.
[[nodiscard]] bool CreaDetalle(RunState& s);

}  // namespace plema

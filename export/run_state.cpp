/*
 * Allocates, zeroed, the heap blocks of a RunState, which must exist before the loop routines
 * dereference them.
 */
#include "export/run_state.h"

namespace plema {

void AllocateRunBlocks(RunState& s) {
  s.LOC.SQL = std::make_unique<char[]>(kSQLSize);   // value-initialised: empty
  s.LOC.MCNANT = std::make_unique<vordal::MCNRecord>();
  std::memset(s.LOC.MCNANT.get(), 0, sizeof(vordal::MCNRecord));
  s.TOT = std::make_unique<Totals>();
}

}  // namespace plema

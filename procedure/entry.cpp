// The module's only way in. The host finds the procedure as "PLEMA@F": the
// ELF linker reads "@F" as a symbol version, so module.map exports PLEMA
// under the version F and the host resolves it with dlvsym("PLEMA", "F").
#include "host/vordal.h"
#include "procedure/procedure.h"

extern "C" void PLEMA() {
  // No exception may reach the host: it would cross a C boundary.
  try {
    plema::PLEMA();
  } catch (...) {
    plema::ReportFailure();
    vordal::GLOBALRESPONSE() = vordal::kCancelled;
  }
}

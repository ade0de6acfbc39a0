#pragma once
// The close report that plema export --report and plema batch --report-dir
// write for each file they publish: the page made from the published bytes
// and the run's own journal row, and what the command says of it.
#include <string>

#include "hostapp/journal/journal.h"
#include "hostapp/lib/json.h"

namespace hostapp::cli {

struct CloseReport {
  bool written = false;   // the page is there
  bool ok = false;        // and says the file is loadable and reconciled
  std::string line;       // for standard error: the verdict and the page, or why there is none
  Json json;              // for the command's JSON: page, verdict_line, ok; or error
};

// Writes the close report of `file`, which the run `run` has just
// published, to `page`, reconciled with the movements of `db`.
CloseReport write_close_report(const std::string& db, const std::string& file, const std::string& page,
                               const journal::Entry& run);

}  // namespace hostapp::cli

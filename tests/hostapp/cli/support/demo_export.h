#pragma once
// Runs plema demo, then the plema export command it suggests, as a user who
// copies it would, with only its --out changed to a file of the test's.
#include <cstddef>
#include <string>
#include <vector>

#include "support/run_plema.h"

namespace plema_test {

struct DemoAndExport {
  PlemaRun demo, exported;
  std::string suggested;           // the suggested command line, as printed
  long announced_lines = -1;       // the lines the demo said the file will hold
  std::size_t lines = 0;           // the lines the file holds
  std::size_t malformed_lines = 0; // lines that are not 247 characters and CR LF
};

// `demo_args` follow "plema"; the export runs only when the demo succeeded.
DemoAndExport demo_and_export(const std::vector<std::string>& demo_args, const std::string& out);

}  // namespace plema_test

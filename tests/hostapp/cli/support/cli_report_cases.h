#pragma once
// plema report end to end on every database: the worked example exported
// by the real program, then its close report, read back from the page.
//   INSTANTIATE_TEST_SUITE_P(Name, PlemaReport, ::testing::Values(backend));
#include <string>
#include <vector>

#include "hostapp/cli/support/cli_export_cases.h"

namespace plema_test {

class PlemaReport : public PlemaExport {
 protected:
  // Exports the worked example to `out`, erasing it first.
  void export_example();
  // report OUT --db DB --html PAGE, then `extra`.
  PlemaRun report(std::vector<std::string> extra = {});
  std::string page = dir_.file("close.html");
};

// The cells of each row of the table with id `id` in `html` (the first
// table after that id), as text: tags dropped, entities as they stand.
std::vector<std::vector<std::string>> table_rows(const std::string& html, const std::string& id);

// A JSON object's field as its raw text: "7", "true", "\"ready\"".
std::string json_field(const std::string& json, const std::string& name);

}  // namespace plema_test

// plema demo: the host tables plus a sample payroll period to export.
#include <filesystem>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/cli/progress_bar.h"
#include "hostapp/db/connection.h"
#include "hostapp/sample/sample_data.h"
#include "hostapp/db/schema.h"
#include "hostapp/journal/shape.h"

namespace hostapp::cli {
namespace {

// Where the demo suggests the interface file: beside an SQLite database.
std::string suggested_output(const std::string& db) {
  if (is_server_uri(db)) return "plema.txt";
  const std::filesystem::path folder = std::filesystem::path(db).parent_path();
  return (folder / "plema.txt").string();
}

int run_demo(const std::string& db, std::uint64_t rows) {
  std::unique_ptr<Connection> conn;
  try {
    conn = connect(db, /*create=*/true);
  } catch (const DatabaseMissing& e) {
    throw UsageError(e.what());
  } catch (const DatabaseError& e) {
    throw CommandFailure(fmt::format("{}; give an SQLite file in an existing folder or a postgresql:// URI",
                                     e.what()));
  }
  SampleParameters sample;
  sample.rows = rows;
  SampleSummary made;
  try {
    journal_mode_of_new(*conn);
    ensure_schema(*conn);
    journal::tell_upgrade(journal::ensure_table(*conn));   // the record of exports, as plema init makes it
    // A large load takes seconds: on a terminal a bar shows the movements made.
    ProgressBar bar(stderr);
    made = load_sample(*conn, sample, [&](std::uint64_t written) {
      bar.show(static_cast<int>(written * 100 / rows));
    });
    bar.clear();
  } catch (const SampleExists& e) {
    throw CommandFailure(fmt::format(
        "{}; nothing was loaded. Give a new database file, or remove those movements first", e.what()));
  } catch (const DatabaseError& e) {
    throw CommandFailure(fmt::format("{}: {}", display_name(db), e.what()));
  }
  // The suggested command names the database as it may be shown: a URI's
  // password stays out of it.
  const std::string shown = display_name(db);
  std::cout << fmt::format(
      "Sample payroll loaded into {}:\n"
      "  period     {}-{} (company {}, site {})\n"
      "  voucher    {}\n"
      "  movements  {} in {} groups\n"
      "  documents  {}; document {} has {} groups\n"
      "  expected   {} lines in the interface file; splits past 900 lines: {}\n"
      "Export it with:\n"
      "  plema export --db {} --year {} --month {} --out {} --erase\n",
      shown, sample.year, sample.month, sample.company, sample.site, sample.voucher, made.rows, made.groups,
      made.documents, made.largest_document, made.largest_document_groups, made.expected_lines,
      made.splits, shell_word(shown), sample.year, sample.month, shell_word(suggested_output(db)));
  if (shown != db)
    std::cout << "  (the password is left out: add it back, or give it through PGPASSWORD or ~/.pgpass)\n";
  return kExitOk;
}

PLEMA_COMMAND command{
    "demo", "create the host tables where missing and load a sample payroll period to export",
    Files::None, JsonOption::None,
    [](CLI::App& sub) -> std::function<int()> {
      auto db = std::make_shared<std::string>();
      auto rows = std::make_shared<std::uint64_t>(SampleParameters{}.rows);
      add_db_option(sub, *db);
      sub.add_option("--rows", *rows, "movements to make in the sample period")
          ->check(CLI::Range(kMinimumRows, std::uint64_t{50'000'000}))
          ->capture_default_str();
      return [db, rows] { return run_demo(*db, *rows); };
    }};

}  // namespace
}  // namespace hostapp::cli

// plema init: creates the host tables and the export index where missing.
#include <filesystem>
#include <iostream>
#include <memory>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/db/schema.h"
#include "hostapp/journal/journal.h"

namespace hostapp::cli {
namespace {

int run_init(const std::string& db) {
  if (!is_server_uri(db)) {
    std::filesystem::path folder = std::filesystem::path(db).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder))
      throw CommandFailure("cannot create the database " + db + ": the folder " + folder.string() +
                           " does not exist (create it first)");
  }
  std::unique_ptr<Connection> connection;
  try {
    connection = connect(db, /*create=*/true);
  } catch (const DatabaseError& e) {
    throw CommandFailure(e.what());
  }
  try {
    ensure_schema(*connection);
    journal::ensure_table(*connection);
  } catch (const DatabaseError& e) {
    throw CommandFailure("cannot create the host tables in " + display_name(db) + ": " + e.what());
  }
  std::cout << "host tables ready in " << display_name(db) << "\n";
  return kExitOk;
}

const Registration registration{
    "init", "create the host tables and index where missing (existing rows are kept)",
    [](CLI::App& sub) {
      auto db = std::make_shared<std::string>();
      add_db_option(sub, *db);
      return std::function<int()>([db] { return run_init(*db); });
    }};

}  // namespace
}  // namespace hostapp::cli

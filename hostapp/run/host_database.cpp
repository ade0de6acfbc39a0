// Opening the host database, with the checks every command makes on it.
#include "hostapp/run/host_database.h"

#include <cstdio>
#include <filesystem>

#include "hostapp/run/outcome.h"

namespace hostapp::run {

namespace {

constexpr std::size_t kHostTables = 5;   // MCN, CPC, CCO, WAD, VSV

}  // namespace

std::unique_ptr<Connection> connect_to(const std::string& db, bool create) {
  try {
    return connect(db, create);
  } catch (const DatabaseMissing& e) {
    // A wrong name, as for a file that is not there.
    throw UsageError(e.what());
  } catch (const DatabaseError& e) {
    throw CommandFailure(e.what());
  }
}

void tell_warnings(const SchemaReport& report) {
  for (const auto& warning : report.warnings) tell_warning(warning);
}

std::unique_ptr<Connection> open_host_database(const std::string& db) {
  const std::string shown = display_name(db);
  if (!is_server_uri(db) && !std::filesystem::exists(db))
    throw UsageError("database not found: " + shown + " (create it with plema init --db " + shown + ")");
  std::unique_ptr<Connection> connection = connect_to(db, /*create=*/false);
  SchemaReport report;
  try {
    report = inspect_schema(*connection);
  } catch (const DatabaseError& e) {
    throw CommandFailure("cannot read " + shown + ": " + e.what());
  }
  tell_warnings(report);
  if (!report.problems.empty()) {
    std::string text = shown + ": the host tables cannot be used as they are: ";
    for (std::size_t i = 0; i < report.problems.size(); ++i) text += (i ? "; " : "") + report.problems[i];
    throw CommandFailure(text);
  }
  // Tables in a schema the search_path does not reach are not missing: say
  // where they are before offering to make new, empty ones.
  const std::string here = report.schema.empty() ? "" : " in schema " + report.schema;
  const std::string off_path =
      report.elsewhere.empty()
          ? ""
          : "; host tables are in " + report.elsewhere_text() + ", which the search_path does not reach: name " +
                "the one meant in the URI's options (options=-csearch_path%3D" + report.elsewhere.front() +
                "), or";
  if (report.missing.size() == kHostTables)
    throw CommandFailure(shown + " has no host tables" + here + off_path + (off_path.empty() ? ": " : " ") +
                         "run plema init --db " + shown + (off_path.empty() ? "" : " for a new, empty set" + here));
  if (!report.missing.empty()) {
    std::string names;
    for (const auto& t : report.missing) names += (names.empty() ? "" : ", ") + t;
    throw CommandFailure(shown + " lacks the host tables " + names + here + off_path +
                         (off_path.empty() ? ": " : " ") + "run plema init --db " + shown +
                         " to create them (the others are kept as they are)");
  }
  return connection;
}

}  // namespace hostapp::run

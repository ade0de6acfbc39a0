#pragma once
// The record of exports: one row of the table PLEMA_EXPORTS in the host
// database per run of an export (plema export, plema gui, a job of plema
// batch). The row is written when the run starts and completed when it ends,
// each in a transaction of its own on a connection of the journal's own, so
// that a run killed in between stays visible as unfinished.
//
// A Journal belongs to one thread. Every operation throws DatabaseError; the
// callers turn that into a warning, since a journal that cannot be written
// never changes an export's own result.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostapp/db/connection.h"

namespace hostapp::journal {

// What makes two exports the same export: company, period, voucher, type.
struct RunKey {
  std::string company, year, month, voucher, type;
  bool operator==(const RunKey&) const = default;
};

struct Entry {
  std::int64_t id = 0;
  std::string started, ended;   // UTC, ISO 8601 ("2026-12-23T17:01:02Z"); ended "" while unfinished
  std::string os_user, host;
  RunKey key;
  std::string site;
  std::string command;          // "export", "gui" or "batch"
  std::string output;           // the output file, absolute
  bool erase = false;           // erase first, or append
  std::int64_t size_before = 0; // the output's size before the run, bytes
  // What the run wrote, and the whole file after it was published.
  std::int64_t bytes_written = 0, lines_written = 0;
  std::int64_t documents = 0, header_lines = 0, detail_lines = 0, balancing_lines = 0;
  std::string debits, credits;  // pesos, as exact decimal texts
  std::string run_sha256;       // of the bytes the run wrote
  std::string file_sha256;      // of the whole file after publication
  std::int64_t file_size = 0;   // of the whole file after publication, bytes
  std::string outcome;          // the end message, or the failure's message
  int exit_status = -1;         // -1 while unfinished
  std::string version;          // plema's

  bool unfinished() const { return ended.empty(); }
  bool completed() const { return !unfinished() && exit_status == 0; }
};

// Which rows history() lists; an empty field matches every row.
struct Filter {
  std::string company = {}, year = {}, month = {}, voucher = {};
  int limit = 20;   // newest first; 0: all
};

// Creates PLEMA_EXPORTS where it is missing; never touches its rows.
void ensure_table(Connection& db);

// The moment as the journal writes it: UTC, ISO 8601, whole seconds.
std::string utc_now();

// The row of a run that ended: what it was given as `started` holds it
// (id, when, who, key, site, command, output, mode, size before, version),
// what it wrote and how it ended as `end` holds it, ended now.
Entry completed(const Entry& started, const Entry& end);

// The user the process runs as, and the machine's name.
std::string os_user();
std::string host_name();

class Journal {
 public:
  // Connects to `db` on a connection of its own and creates the table where
  // it is missing and the database allows it.
  explicit Journal(const std::string& db);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Writes the row of a run that starts; answers its id.
  std::int64_t start(const Entry& entry);
  // Completes the row entry.id with what the run wrote and how it ended.
  void finish(const Entry& entry);

  // The newest completed export of `key` that wrote lines, if any: a run
  // of an empty selection exported nothing.
  std::optional<Entry> last_completed(const RunKey& key);
  // The rows that `filter` selects, newest first.
  std::vector<Entry> history(const Filter& filter);
  // The completed exports that left a file with this SHA-256, newest first.
  std::vector<Entry> left_file(const std::string& file_sha256);
  // The newest completed export to `output` (absolute), if any.
  std::optional<Entry> last_to(const std::string& output);

 private:
  std::vector<Entry> select(const std::string& where, const std::vector<std::string>& params,
                            int limit);
  std::unique_ptr<Connection> db_;
};

}  // namespace hostapp::journal

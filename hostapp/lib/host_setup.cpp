// The host's process-wide set-up: its database and the settings of this run.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "hostapp/lib/host_setup.h"
#include "hostapp/db/connection.h"
#include "hostapp/lib/settings.h"
#include "platform/file_names.h"

namespace hostapp {
namespace {

std::mutex& setup_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& database_name() {
  static std::string name;
  return name;
}

// An SQLite database is a file like any other, with companions that SQLite
// makes and deletes beside it: an output that is one of them, in whatever
// spelling, would be overwritten or deleted under the database.
constexpr const char* kDatabaseFiles[] = {"", "-wal", "-shm", "-journal"};

void guard_database_files(const std::string& db, bool guard) {
  if (db.empty() || is_server_uri(db)) return;
  for (const char* suffix : kDatabaseFiles) {
    const std::string name = db + suffix;
    if (!guard)
      platform::unguard_file(name);
    else if (*suffix)
      platform::guard_file(name, "the host database's file " + name);
    else
      platform::guard_file(name, "the host database " + name);
  }
}

std::map<std::string, std::string, std::less<>>& overrides() {
  static std::map<std::string, std::string, std::less<>> settings;
  return settings;
}

std::atomic<unsigned> readers_set{0};
std::atomic<unsigned> runs_sharing{1};

}  // namespace

void set_readers(unsigned readers) { readers_set.store(readers, std::memory_order_relaxed); }

void share_cores(unsigned runs_at_once) { runs_sharing.store(std::max(1u, runs_at_once), std::memory_order_relaxed); }

bool readers_follow_cores() { return readers_set.load(std::memory_order_relaxed) == 0; }

unsigned readers() {
  unsigned n = readers_set.load(std::memory_order_relaxed);
  if (n == 0) {
    cpu_set_t cores;
    n = sched_getaffinity(0, sizeof cores, &cores) == 0 ? static_cast<unsigned>(CPU_COUNT(&cores)) : 1;
    n /= runs_sharing.load(std::memory_order_relaxed);
  }
  return std::clamp(n, 1u, kMostReaders);
}

void set_database(std::string db) {
  std::lock_guard lock(setup_mutex());
  guard_database_files(database_name(), false);
  database_name() = std::move(db);
  guard_database_files(database_name(), true);
}

std::string database() {
  std::lock_guard lock(setup_mutex());
  return database_name();
}

void set_setting(std::string name, std::string value) {
  std::lock_guard lock(setup_mutex());
  overrides()[std::move(name)] = std::move(value);
}

void clear_settings() {
  std::lock_guard lock(setup_mutex());
  overrides().clear();
}

std::optional<std::string> setting_override(std::string_view name) {
  std::lock_guard lock(setup_mutex());
  auto it = overrides().find(name);
  if (it == overrides().end()) return std::nullopt;
  return it->second;
}

}  // namespace hostapp

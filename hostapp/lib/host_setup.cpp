// The host's process-wide set-up: its database and the settings of this run.
#include <map>
#include <mutex>

#include "hostapp/lib/host_setup.h"
#include "hostapp/lib/settings.h"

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

std::map<std::string, std::string, std::less<>>& overrides() {
  static std::map<std::string, std::string, std::less<>> settings;
  return settings;
}

}  // namespace

void set_database(std::string db) {
  std::lock_guard lock(setup_mutex());
  database_name() = std::move(db);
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

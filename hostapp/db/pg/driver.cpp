// The PostgreSQL driver as seen from the host library: a plug-in
// (libplema_pg.so, beside libplema_host.so) loaded on the first connection
// to a server, so that a run on an SQLite file maps no PostgreSQL client
// library, nor the TLS and Kerberos libraries that one loads in its turn.
#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostapp/db/drivers.h"
#include "hostapp/db/pg/plugin.h"
#include "hostapp/db/pg/uri.h"

namespace hostapp {
namespace {

// The plug-in's file: in the folder this library was loaded from.
std::string plugin_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&plugin_path), &info) == 0 || !info.dli_fname)
    return kPostgresPlugin;
  return (std::filesystem::path(info.dli_fname).parent_path() / kPostgresPlugin).string();
}

struct Plugin {
  PostgresConnect connect;
  PostgresVersion version;
  PostgresParse parse;
};

Plugin load_plugin() {
  const std::string path = plugin_path();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* why = library ? nullptr : dlerror();
  void* connect = library ? dlsym(library, kPostgresEntry) : nullptr;
  void* version = library ? dlsym(library, kPostgresVersionEntry) : nullptr;
  void* parse = library ? dlsym(library, kPostgresParseEntry) : nullptr;
  if (!connect || !version || !parse) {
    if (library) why = dlerror();
    throw DatabaseError("the PostgreSQL driver " + path + " cannot be loaded (" +
                        (why ? why : "no entry point") + "): reinstall plema with it");
  }
  // Kept loaded for the process.
  return {reinterpret_cast<PostgresConnect>(connect), reinterpret_cast<PostgresVersion>(version),
          reinterpret_cast<PostgresParse>(parse)};
}

// What the plug-in told through its callbacks: a failure, or the keywords
// of a connection string.
struct Answer {
  int failure = 0;
  std::string message;
  std::vector<std::pair<std::string, std::string>> values;

  static void tell(void* to, int failure, const char* message) {
    auto& a = *static_cast<Answer*>(to);
    a.failure = failure;
    a.message = message;
  }
  static void keyword(void* to, const char* keyword, const char* value) {
    static_cast<Answer*>(to)->values.emplace_back(keyword, value);
  }
  [[noreturn]] void raise() const {
    if (failure == kPostgresMissing) throw DatabaseMissing(message);
    throw DatabaseError(message);
  }
};

// The plug-in, loaded on first use.
const Plugin& plugin() {
  static std::mutex mutex;
  static std::optional<Plugin> loaded;
  std::lock_guard lock(mutex);
  if (!loaded) loaded = load_plugin();
  return *loaded;
}

}  // namespace

std::unique_ptr<Connection> connect_postgresql(const std::string& uri) {
  Answer answer;
  std::unique_ptr<Connection> connection(plugin().connect(uri.c_str(), &Answer::tell, &answer));
  if (!connection) answer.raise();
  return connection;
}

int postgresql_library_version() { return plugin().version(); }

namespace pg {

bool parse_conninfo(const std::string& text, std::vector<std::pair<std::string, std::string>>& values,
                    std::string& error) {
  try {
    Answer answer;
    if (plugin().parse(text.c_str(), &Answer::keyword, &Answer::tell, &answer) == 0) {
      error = answer.message;
      return false;
    }
    values.insert(values.end(), answer.values.begin(), answer.values.end());
    return true;
  } catch (const DatabaseError& e) {   // no driver: no reading of the URI either
    error = e.what();
    return false;
  }
}

}  // namespace pg

}  // namespace hostapp

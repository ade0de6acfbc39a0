// The PostgreSQL driver as seen from the host library: a plug-in
// (libplema_pg.so, beside libplema_host.so) loaded on the first connection
// to a server, so that a run on an SQLite file maps no PostgreSQL client
// library, nor the TLS and Kerberos libraries that one loads in its turn.
#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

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
  return std::unique_ptr<Connection>(plugin().connect(uri));
}

int postgresql_library_version() { return plugin().version(); }

namespace pg {

bool parse_conninfo(const std::string& text, std::vector<std::pair<std::string, std::string>>& values,
                    std::string& error) {
  try {
    return plugin().parse(text, values, error);
  } catch (const DatabaseError& e) {   // no driver: no reading of the URI either
    error = e.what();
    return false;
  }
}

}  // namespace pg

}  // namespace hostapp

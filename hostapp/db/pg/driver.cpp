// The PostgreSQL driver as seen from the host library: a plug-in
// (libplema_pg.so, beside libplema_host.so) loaded on the first connection
// to a server, so that a run on an SQLite file maps no PostgreSQL client
// library, nor the TLS and Kerberos libraries that one loads in its turn.
#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "hostapp/db/drivers.h"
#include "hostapp/db/pg/plugin.h"

namespace hostapp {
namespace {

// The plug-in's file: in the folder this library was loaded from.
std::string plugin_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&plugin_path), &info) == 0 || !info.dli_fname)
    return kPostgresPlugin;
  return (std::filesystem::path(info.dli_fname).parent_path() / kPostgresPlugin).string();
}

PostgresConnect load_plugin() {
  const std::string path = plugin_path();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* why = library ? nullptr : dlerror();
  void* entry = library ? dlsym(library, kPostgresEntry) : nullptr;
  if (!entry) {
    if (library) why = dlerror();
    throw DatabaseError("the PostgreSQL driver " + path + " cannot be loaded (" +
                        (why ? why : "no entry point") + "): reinstall plema with it");
  }
  return reinterpret_cast<PostgresConnect>(entry);   // kept loaded for the process
}

}  // namespace

std::unique_ptr<Connection> connect_postgresql(const std::string& uri) {
  static std::mutex mutex;
  static PostgresConnect connect = nullptr;
  {
    std::lock_guard lock(mutex);
    if (!connect) connect = load_plugin();
  }
  return std::unique_ptr<Connection>(connect(uri));
}

}  // namespace hostapp

#include "hostapp/cli/version.h"

#include <sqlite3.h>

#include <filesystem>

#include <fmt/format.h>

#include "hostapp/run/module_loader.h"
#include "hostapp/db/drivers.h"
#include "hostapp/gui/gui_plugin.h"
#include "plema_version.h"

namespace hostapp::cli {
namespace {

// The window plug-in's line: its Qt version, or why it does not load. None
// when no plug-in is installed (a host without the window).
std::string window_line() {
  const std::string path = plugin_path("libplema_gui.so");
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return "";
  try {
    SharedLibrary plugin(path, "the window plug-in");
    auto version = reinterpret_cast<gui::QtVersion>(plugin.symbol(gui::kQtVersionSymbol));
    return fmt::format("Qt {} (the window plug-in {})\n", version(), path);
  } catch (const ModuleError& e) {
    return fmt::format("window plug-in: {}\n", e.what());
  }
}

// The PostgreSQL client library's line, from the driver plug-in that links
// it, or why the plug-in does not load.
std::string libpq_line() {
  try {
    const int pq = postgresql_library_version();   // major * 10000 + minor
    return fmt::format("libpq {}.{}\n", pq / 10000, pq % 10000);
  } catch (const DatabaseError& e) {
    return fmt::format("libpq: {}\n", e.what());
  }
}

}  // namespace

std::string version_text() {
  return fmt::format("plema {} ({})\nSQLite {}\n", PLEMA_VERSION, PLEMA_GIT_DESCRIPTION, sqlite3_libversion()) +
         libpq_line() + window_line();
}

}  // namespace hostapp::cli

#include "hostapp/cli/version.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include "plema_version.h"

#ifdef PLEMA_WITH_QT
#include <QtGlobal>
#endif

namespace hostapp::cli {

std::string version_text() {
  // libpq gives its version as major * 10000 + minor.
  const int pq = PQlibVersion();
  std::string text = fmt::format("plema {} ({})\nSQLite {}\nlibpq {}.{}\n", PLEMA_VERSION,
                                 PLEMA_GIT_DESCRIPTION, sqlite3_libversion(), pq / 10000, pq % 10000);
#ifdef PLEMA_WITH_QT
  text += fmt::format("Qt {} (the window)\n", qVersion());
#endif
  return text;
}

}  // namespace hostapp::cli

// Choosing the backend for a database name, and showing the name safely.
#include "hostapp/database.h"

#include "hostapp/backends.h"

namespace hostapp {

bool is_server_uri(std::string_view db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

std::unique_ptr<Connection> connect(const std::string& db, bool create) {
  if (is_server_uri(db)) return connect_postgresql(db);
  return connect_sqlite(db, create);
}

namespace {

// The query part without its password=... parameters.
std::string without_password_parameter(std::string_view query) {
  std::string kept;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (item.starts_with("password=")) continue;
    if (!kept.empty()) kept += '&';
    kept += item;
  }
  return kept;
}

}  // namespace

// A password can stand in two places: between the first ":" and the "@" of
// the user part, and as a password=... parameter. The last "@" of the URI is
// taken as the end of the user part, so that a password holding an unencoded
// "/", "?", "#" or "@" is still hidden whole.
std::string display_name(const std::string& db) {
  if (!is_server_uri(db)) return db;
  std::string shown = db;
  std::size_t start = shown.find("://") + 3;
  std::size_t at = shown.rfind('@');
  if (at != std::string::npos && at > start) {
    std::size_t colon = shown.find(':', start);
    if (colon < at) shown.erase(colon, at - colon);
  }
  std::size_t q = shown.find('?');
  if (q == std::string::npos) return shown;
  std::size_t hash = shown.find('#', q);
  std::string tail = hash == std::string::npos ? "" : shown.substr(hash);
  std::string kept = without_password_parameter(std::string_view(shown).substr(q + 1, hash - q - 1));
  shown.erase(q);
  if (!kept.empty()) shown += '?' + kept;
  return shown + tail;
}

}  // namespace hostapp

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

std::string display_name(const std::string& db) {
  if (!is_server_uri(db)) return db;
  std::string_view uri = db;
  std::size_t start = uri.find("://") + 3;
  std::size_t end = uri.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = uri.size();
  std::string_view authority = uri.substr(start, end - start);
  std::string shown(uri.substr(0, start));
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view user = authority.substr(0, at);
    shown += user.substr(0, user.find(':'));
    shown += authority.substr(at);
  } else {
    shown += authority;
  }
  std::string_view rest = uri.substr(end);
  std::size_t q = rest.find('?');
  if (q == std::string_view::npos) return shown += rest;
  std::size_t hash = rest.find('#', q);
  std::string_view query = rest.substr(q + 1, hash == std::string_view::npos ? hash : hash - q - 1);
  shown += rest.substr(0, q);
  std::string kept = without_password_parameter(query);
  if (!kept.empty()) shown += '?' + kept;
  if (hash != std::string_view::npos) shown += rest.substr(hash);
  return shown;
}

}  // namespace hostapp

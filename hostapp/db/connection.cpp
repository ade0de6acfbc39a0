// Choosing the driver for a database name, and showing the name safely.
#include "hostapp/db/connection.h"

#include <cctype>

#include "hostapp/db/drivers.h"
#include "hostapp/db/pg/uri.h"

namespace hostapp {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty() || from == to) return;
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text begins with a word of letters, digits and "_" and then "=",
// blanks between allowed: a key=value connection string ("host=h dbname=d").
bool key_value_words(std::string_view db) {
  std::size_t i = db.find_first_not_of(" \t\n");
  if (i == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(db[i]))) return false;
  while (i < db.size() && name_char(db[i])) ++i;
  while (i < db.size() && (db[i] == ' ' || db[i] == '\t')) ++i;
  return i < db.size() && db[i] == '=';
}

// The scheme the text begins with ("postgresq", "jdbc"): a letter, then
// letters, digits, "+", "-" or ".", then ":"; "" for none.
std::string scheme_of(std::string_view db) {
  std::size_t i = db.find_first_not_of(" \t\n");
  if (i == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(db[i]))) return "";
  const std::size_t start = i;
  while (i < db.size() && (name_char(db[i]) || db[i] == '+' || db[i] == '-' || db[i] == '.')) ++i;
  return i < db.size() && db[i] == ':' ? std::string(db.substr(start, i - start)) : "";
}

}  // namespace

// The scheme in any case, blanks around the URI disregarded.
bool is_server_uri(std::string_view db) { return pg::normalized_uri(db).has_value(); }

std::unique_ptr<Connection> connect(const std::string& db, bool create) {
  if (auto uri = pg::normalized_uri(db)) return connect_postgresql(*uri);
  return connect_sqlite(db, create);
}

// A text that only looks like a URI or a connection string (a mistyped
// scheme, say) is shown without what may be its password too.
std::string display_name(const std::string& db) { return pg::without_secrets(db); }

std::string without_database_secrets(std::string text, const std::string& db) {
  if (auto uri = pg::normalized_uri(db)) {
    replace_all(text, db, *uri);
    return pg::scrub(std::move(text), *uri);
  }
  const std::string shown = display_name(db);
  if (shown == db) return text;
  replace_all(text, db, shown);
  // The words of a connection string, each as shown: a message may quote one.
  for (std::size_t start = 0; start < db.size();) {
    std::size_t end = db.find_first_of(" \t\n", start);
    if (end == std::string::npos) end = db.size();
    const std::string word = db.substr(start, end - start);
    const std::size_t eq = word.find('=');
    if (eq != std::string::npos && eq + 1 < word.size() && display_name(word) != word) {
      replace_all(text, word, display_name(word));
      replace_all(text, word.substr(eq + 1), "***");
    }
    start = end + 1;
  }
  return text;
}

std::string misread_database_name(const std::string& db) {
  if (is_server_uri(db)) return "";
  const std::string shown = "\"" + display_name(db) + "\"";
  const char* as_file = " (an SQLite file whose name begins so is written with a folder: ./NAME)";
  if (key_value_words(db))
    return shown + " looks like a key=value connection string, which plema does not take: give a "
                   "postgresql:// URI (postgresql://USER@HOST/DATABASE) or an SQLite file path" + std::string(as_file);
  if (const std::string scheme = scheme_of(db); !scheme.empty())
    return shown + " begins with the scheme " + scheme + ":, which plema does not take: a server is named by a "
                   "postgresql:// or postgres:// URI, anything else is an SQLite file path" + std::string(as_file);
  return "";
}

}  // namespace hostapp

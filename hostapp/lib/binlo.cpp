// The host's utility routines.
#include "host/binlo.h"

#include "hostapp/lib/encoding.h"
#include "hostapp/lib/run_state.h"
#include "hostapp/lib/settings.h"
#include "hostapp/lib/thread_data.h"
#include "platform/text.h"

namespace hostapp {

// Keeps three results apart: a row with a NULL VALOR gives an empty string, no row gives nullopt,
// and a failed read throws DatabaseError, so that a caller cannot take a failure for an absent
// setting.
std::optional<std::string> stored_setting(const std::string& name) {
  auto rows = connection().query("SELECT VALOR FROM VSV WHERE NOMBRE = $1", {name});
  switch (rows->next()) {
    case Rows::Step::Row:
      return rows->is_null(0) ? std::string() : std::string(rows->text(0));
    case Rows::Step::End:
      return std::nullopt;
    case Rows::Step::Error:
      break;
  }
  throw DatabaseError(rows->error());
}

}  // namespace hostapp

namespace binlo {

// Clips the text, then wraps it in single quotes and doubles each quote inside: O'Neil becomes
// 'O''Neil', and an empty text becomes ''.
std::string FNSQLFMT(std::string_view text) {
  std::string_view value = platform::clip(text);
  std::string literal = "'";
  for (char c : value) {
    if (c == '\'') literal += '\'';
    literal += c;
  }
  return literal += '\'';
}

std::string LEERVSV(std::string_view, std::uint8_t, std::string_view name, std::string_view,
                    std::string_view, std::string_view, std::string_view) {
  std::string utf8_name = hostapp::to_utf8(name);
  // An override wins before any query, so a setting that has one needs no database here and is not
  // passed to note_setting.
  if (auto value = hostapp::setting_override(utf8_name)) {
    hostapp::succeed();
    return hostapp::to_cp1252(*value);
  }
  try {
    std::optional<std::string> value = hostapp::stored_setting(utf8_name);
    // Noted while still optional: the return below gives the same empty string for a missing row
    // as for an empty value.
    hostapp::note_setting(utf8_name, value);
    hostapp::succeed();
    return value ? hostapp::to_cp1252(*value) : std::string();
  } catch (const hostapp::DatabaseError& e) {
    // No setting read is no empty setting: the run must not go on with it.
    hostapp::stop_run("reading the host setting " + utf8_name + " from table VSV failed:", e.what());
  }
  return {};
}

}  // namespace binlo

// The host's utility routines.
#include "host/binlo.h"

#include "hostapp/lib/encoding.h"
#include "hostapp/lib/settings.h"
#include "hostapp/lib/thread_data.h"
#include "platform/text.h"

namespace binlo {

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
  if (auto value = hostapp::setting_override(utf8_name)) {
    hostapp::succeed();
    return hostapp::to_cp1252(*value);
  }
  try {
    auto rows = hostapp::connection().query("SELECT VALOR FROM VSV WHERE NOMBRE = $1", {utf8_name});
    switch (rows->next()) {
      case hostapp::Rows::Step::Row:
        hostapp::succeed();
        return rows->is_null(0) ? std::string() : hostapp::to_cp1252(rows->text(0));
      case hostapp::Rows::Step::End:
        hostapp::succeed();
        return {};
      case hostapp::Rows::Step::Error:
        hostapp::fail("reading the host setting " + std::string(name) + " failed", rows->error());
        return {};
    }
  } catch (const hostapp::DatabaseError& e) {
    hostapp::fail("reading the host setting " + std::string(name) + " failed", e.what());
  }
  return {};
}

}  // namespace binlo

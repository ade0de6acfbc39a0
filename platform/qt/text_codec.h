#pragma once
// Text between the module and Qt's widgets. The module's texts are
// single-byte Windows-1252; a file name is the file system's bytes.
#include <QString>
#include <string>
#include <string_view>

namespace platform::qt {

QString from_cp1252(std::string_view text);
// A character with no Windows-1252 form becomes "?".
std::string to_cp1252(const QString& text);

// A file name: the file system's bytes, cut to at most `limit` bytes without
// splitting a character (no cut when limit is 0).
QString from_path(std::string_view bytes);
std::string to_path(const QString& name, std::size_t limit);

// A message text: read as UTF-8 when it is valid UTF-8 beyond ASCII (it names
// a file), otherwise as Windows-1252.
QString from_message(std::string_view text);

}  // namespace platform::qt

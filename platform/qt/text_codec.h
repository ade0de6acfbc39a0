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

// A file name: the file system's bytes, shown as UTF-8. A byte that is no
// part of a UTF-8 character is held in the text as a lone surrogate
// (U+DC80 + its value less 0x80) and given back as that byte, so that any
// name comes back as the bytes it went in, also once the user edited other
// characters of it.
QString from_path(std::string_view bytes);
std::string to_path(const QString& name);

// A message text: read as UTF-8 when it is valid UTF-8 beyond ASCII (it names
// a file), otherwise as Windows-1252.
QString from_message(std::string_view text);

}  // namespace platform::qt

#pragma once
// The platform's own button icons, drawn in code. A button names its icon by
// a file name; the base name, in any case, picks the drawing: "aceptar" a
// green check mark, "cancelar" a red cross. Any other name has no icon.
#include <QIcon>
#include <string_view>

namespace platform::qt {

QIcon button_icon(std::string_view file_name);

}  // namespace platform::qt

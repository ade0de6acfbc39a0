#pragma once
// Texts from files and databases made safe where they are shown on a
// terminal (JSON documents: json.h).
#include <string>
#include <string_view>

namespace hostapp {

// The UTF-8 text `s` as it may reach a terminal: control characters, DEL and
// the C1 controls as \xNN (an escape sequence in a stored text cannot move
// the cursor or change the terminal), bytes that are not UTF-8 as \xNN, and
// the invisible format characters (bidirectional controls, zero-width marks,
// the byte-order mark, line and paragraph separators) as \uXXXX, so that no
// stored text can reorder or hide what stands around it.
std::string terminal_text(std::string_view s);

}  // namespace hostapp

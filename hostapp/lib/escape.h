#pragma once
// Texts from files and databases made safe where they are shown: in JSON
// documents and on a terminal.
#include <string>
#include <string_view>

namespace hostapp {

// A JSON string literal of the UTF-8 text `s`, quotes included: quotes,
// backslashes and control characters (the C1 ones too) escaped; bytes that
// are not UTF-8 (a file name may hold any) become U+FFFD.
std::string json_string(std::string_view s);

// The UTF-8 text `s` as it may reach a terminal: control characters, DEL and
// the C1 controls as \xNN (an escape sequence in a stored text cannot move
// the cursor or change the terminal), bytes that are not UTF-8 as \xNN.
std::string terminal_text(std::string_view s);

}  // namespace hostapp

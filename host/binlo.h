#pragma once
// The host's utility routines: SQL literals and settings.
#include <cstdint>
#include <string>
#include <string_view>

namespace binlo {

// The text as an SQL literal: trailing blanks removed, every ' doubled,
// enclosed in single quotes ("206   " -> '206', "O'B" -> 'O''B').
std::string FNSQLFMT(std::string_view text);

// The value of a host setting (the VSV row named `name`, unless the host
// overrides it for this run); "" when there is none. `caller` tags the
// request; `kind` names the kind of value; the other texts are unused here.
std::string LEERVSV(std::string_view caller, std::uint8_t flag = 0,
                    std::string_view name = {}, std::string_view kind = {},
                    std::string_view text3 = {}, std::string_view text4 = {},
                    std::string_view text5 = {});

}  // namespace binlo

#pragma once
// The host settings given for this run (set_setting). Internal to the host
// library.
#include <optional>
#include <string>
#include <string_view>

namespace hostapp {

// The value given for `name` for this run, if any (UTF-8).
std::optional<std::string> setting_override(std::string_view name);

// The VALOR of the VSV row named `name` (UTF-8; "" for NULL), nothing when
// there is no such row. Throws DatabaseError when the read fails.
std::optional<std::string> stored_setting(const std::string& name);

}  // namespace hostapp

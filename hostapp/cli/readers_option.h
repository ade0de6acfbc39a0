#pragma once
// The --readers option: how many connections read one voucher's movements
// at once, shared by the commands that export.
#include <string>

#include <CLI/CLI.hpp>

namespace hostapp::cli {

// Adds --readers N (1 to hostapp::kMostReaders) to `sub`, stored in
// `readers`, which stays 0 when the line does not give it; `by_default`
// says what the default is.
CLI::Option* add_readers_option(CLI::App& sub, unsigned& readers, const std::string& by_default);

}  // namespace hostapp::cli

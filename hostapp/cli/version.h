#pragma once
// What `plema --version` prints: the program's version and the commit it was
// built from, then the versions of the libraries it runs with.
#include <string>

namespace hostapp::cli {

std::string version_text();

}  // namespace hostapp::cli

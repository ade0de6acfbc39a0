/*
 * Makes and removes uniquely named folders under /tmp.
 */
#include "reliability/support/suite_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace reliability {

std::string make_suite_folder(const std::string& name) {
  std::string pattern = "/tmp/plema-" + name + "-XXXXXX";
  // mkdtemp replaces the X's inside pattern itself, so the string returned is the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder " + pattern);
  return pattern;
}

void remove_suite_folder(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace reliability

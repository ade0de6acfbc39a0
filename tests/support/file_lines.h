#pragma once
// A file's bytes, and its CR LF lines, for tests that check what was written;
// and a file written with given bytes.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace plema_test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The lines without their CR LF; none for a missing or empty file.
inline std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> out;
  std::string all = read_file(path);
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find("\r\n", at);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

}  // namespace plema_test

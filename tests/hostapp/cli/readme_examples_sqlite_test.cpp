// The README's command-line examples run as a reader would type them: every
// `sh` block of plema commands, in a fresh folder per section, with plema on
// the PATH. A section that does not make its database itself works on what
// `plema demo` makes, as the README's first example makes it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace {

struct Block {
  std::string section;   // the heading above it
  std::string script;
};

std::vector<Block> readme_blocks() {
  std::ifstream in(std::string(PLEMA_SOURCE_DIR) + "/README.md");
  std::vector<Block> blocks;
  std::string section, line;
  bool inside = false;
  std::size_t indent = 0;   // a block inside a list item is indented with it
  while (std::getline(in, line)) {
    if (!inside && line.starts_with("#")) section = line;
    const std::size_t text = std::min(line.find_first_not_of(' '), line.size());
    const std::string_view fence = std::string_view(line).substr(text);
    if (!inside && fence == "```sh") {
      inside = true;
      indent = text;
      blocks.push_back({section, ""});
    } else if (inside && fence == "```") {
      inside = false;
    } else if (inside) {
      blocks.back().script += line.substr(std::min(indent, text)) + "\n";
    }
  }
  return blocks;
}

// A block a reader can run here as written: plema commands (and the folders
// they write to) on an SQLite file. Left out: the build and install steps,
// the window (it needs a display), the server's example (it names a host of
// its own) and the sqlite3 shell.
bool runnable(const Block& b) {
  if (b.script.find("postgresql://") != std::string::npos || b.script.find("plema gui") != std::string::npos)
    return false;
  std::istringstream lines(b.script);
  bool continued = false;
  for (std::string line; std::getline(lines, line);) {
    const bool starts = continued || line.starts_with("plema ") || line.starts_with("mkdir ");
    if (!starts) return false;
    continued = !line.empty() && line.back() == '\\';
  }
  return true;
}

struct Ran {
  int status;
  std::string output;
};

Ran run_in(const std::filesystem::path& dir, const std::string& script) {
  const std::string path = dir / "example.sh";
  std::ofstream(path) << "set -e -x\n" << script;
  const std::string command = "cd '" + dir.string() + "' && env -u PLEMA_DB PATH='" PLEMA_BIN_DIR "':\"$PATH\" "
                              "bash example.sh 2>&1";
  Ran r{-1, ""};
  if (std::FILE* out = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) r.output.append(buffer, n);
    const int status = pclose(out);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return r;
}

// The database the block's first command names, and whether that command
// makes it (plema demo).
std::pair<std::string, bool> first_database(const std::string& script) {
  std::smatch m;
  const bool made = script.starts_with("plema demo ");
  if (std::regex_search(script, m, std::regex(R"(--db ([^ \n]+))"))) return {m[1].str(), made};
  return {"", made};
}

TEST(Readme, EveryCommandLineExampleRunsAsWritten) {
  std::vector<Block> blocks = readme_blocks();
  ASSERT_FALSE(blocks.empty()) << "README.md has no sh block";
  std::size_t ran = 0;
  bool close_ran = false;
  std::string section;
  std::unique_ptr<plema_test::TempDir> dir;
  for (const Block& b : blocks) {
    if (!runnable(b)) continue;
    if (!dir || b.section != section) {
      // A section of its own starts from nothing; one that does not make its
      // database finds the demo's.
      dir = std::make_unique<plema_test::TempDir>();
      section = b.section;
      const auto [db, made] = first_database(b.script);
      if (!db.empty() && !made) {
        const Ran demo = run_in(dir->path(), "mkdir -p \"$(dirname " + db + ")\"\nplema demo --db " + db + "\n");
        ASSERT_EQ(demo.status, 0) << demo.output;
      }
    }
    const Ran r = run_in(dir->path(), b.script);
    EXPECT_EQ(r.status, 0) << b.section << "\n" << b.script << "\n" << r.output;
    ++ran;
    if (b.script.find("--period 2026-12 --period 2027-01 --all-vouchers") != std::string::npos) {
      close_ran = true;
      // A job of each period, each ending well: the table's rows begin with
      // the period.
      for (const char* period : {"2026-12", "2027-01"})
        EXPECT_TRUE(std::regex_search(r.output, std::regex(std::string("(^|\n)") + period + " .*FIN DEL PROCESO")))
            << period << "\n" << r.output;
    }
  }
  // The examples of the command line, the close, the monthly routine and the
  // report at least.
  EXPECT_GE(ran, 4u);
  EXPECT_TRUE(close_ran) << "the December-January close example was not found in an sh block";
}

}  // namespace

/*
 * Adds the option --readers to a command and checks its text before CLI11 converts it into the
 * unsigned variable, so that a value out of range ends the parse with a sentence naming the
 * allowed range.
 */
#include "hostapp/cli/readers_option.h"

#include <fmt/format.h>

#include <algorithm>

#include "hostapp/lib/host_setup.h"

namespace hostapp::cli {

CLI::Option* add_readers_option(CLI::App& sub, unsigned& readers, const std::string& by_default) {
  const CLI::Validator check(
      [](const std::string& s) -> std::string {
        // At most two digits pass, and this is tested first, so std::stoul below can neither throw
        // nor overflow: an empty text, "-1", "4x" and "100" are all refused here.
        const bool digits = !s.empty() && s.size() <= 2 &&
                            std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
        if (!digits || std::stoul(s) < 1 || std::stoul(s) > kMostReaders)
          return fmt::format("--readers is a number of connections from 1 to {}", kMostReaders);
        return "";
      },
      "");
  return sub
      .add_option("--readers", readers,
                  fmt::format("connections that read one voucher's movements at once, each a range of its "
                              "documents, all in one state of the database; 1 reads on one connection "
                              "(default on an SQLite file: {}; a voucher under {} movements, an SQLite file "
                              "out of WAL mode or one a writer holds, and a server unless given, are read on "
                              "one connection)",
                              by_default, "20,000"))
      ->check(check)
      ->option_text("N");
}

}  // namespace hostapp::cli

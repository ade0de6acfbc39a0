// The progress bar on a terminal (a pseudo-terminal): whatever share it is
// given, what it draws is never longer than its width.
#include "hostapp/cli/progress_bar.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// "[" 40 marks "] " and "100%": 47 characters.
constexpr std::size_t kBarWidth = 47;

TEST(ProgressBar, NeverLongerThanItsWidthWhateverTheShare) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::FILE* terminal = fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);
  struct Case {
    int share;
    std::string drawn;   // what the bar shows for it
  } cases[] = {{-5, "[" + std::string(40, '.') + "]   0%"},
               {0, "[" + std::string(40, '.') + "]   0%"},
               {100, "[" + std::string(40, '#') + "] 100%"},
               {250, "[" + std::string(40, '#') + "] 100%"},
               {50, "[" + std::string(20, '#') + std::string(20, '.') + "]  50%"}};
  std::string seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    hostapp::cli::ProgressBar bar(terminal);
    bar.show(c.share);
    bar.clear();
    // The bar and its clearing are written apart and can come in two reads.
    std::string out;
    while (out.find("\r\033[K") == std::string::npos) {
      char buffer[512];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      ASSERT_GT(n, 0) << out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    // "\r" and the bar, then "\r\033[K" clearing it.
    const std::size_t start = out.find('\r'), end = out.find("\r\033[K");
    ASSERT_NE(start, std::string::npos) << out;
    ASSERT_NE(end, std::string::npos) << out;
    const std::string drawn = out.substr(start + 1, end - start - 1);
    EXPECT_LE(drawn.size(), kBarWidth) << drawn;
    EXPECT_EQ(drawn, c.drawn);
  }
  std::fclose(terminal);
  ::close(master);
}

}  // namespace

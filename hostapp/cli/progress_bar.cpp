/*
 * Keeps one line of the terminal up to date by returning to its start and overwriting it, and
 * remembers what it last drew to skip needless output.
 */
#include "hostapp/cli/progress_bar.h"

#include <algorithm>
#include <string>

#include <unistd.h>

namespace hostapp::cli {

namespace {
constexpr int kWidth = 40;   // characters between the brackets
}

ProgressBar::ProgressBar(std::FILE* out, bool wanted)
    : out_(out), enabled_(wanted && isatty(fileno(out)) == 1) {}

void ProgressBar::show(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (!enabled_ || percent == shown_) return;
  shown_ = percent;
  drawn_ = true;
  // Integer division rounds down: 50 gives 20 marks and 99 gives 39, so only 100 fills the bar.
  const auto filled = static_cast<std::size_t>(percent * kWidth / 100);
  std::string bar = "\r[" + std::string(filled, '#') +
                    std::string(static_cast<std::size_t>(kWidth) - filled, '.') + "] ";
  std::fprintf(out_, "%s%3d%%", bar.c_str(), percent);
  std::fflush(out_);
}

void ProgressBar::clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  drawn_ = false;
  // No clamped percentage equals -1, so the next show() draws again, even at the same value.
  shown_ = -1;
}

}  // namespace hostapp::cli

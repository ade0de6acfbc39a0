#pragma once
// A progress bar on one line of a terminal: "[#####.....]  50%". Drawn only
// when the percentage changes; clear() removes it so other lines can follow.
#include <cstdio>

namespace hostapp::cli {

class ProgressBar {
 public:
  // Draws on `out` only when it is a terminal and the bar is `wanted`.
  explicit ProgressBar(std::FILE* out, bool wanted = true);
  void show(int percent);   // kept within 0 to 100
  void clear();             // leaves the cursor at the start of an empty line

 private:
  std::FILE* out_;
  bool enabled_;
  bool drawn_ = false;
  int shown_ = -1;
};

}  // namespace hostapp::cli

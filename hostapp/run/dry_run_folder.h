#pragma once
// The folder a dry run of plema export writes its file into: nothing of it
// is published or journaled.
#include <filesystem>
#include <string>

#include "hostapp/run/interruption.h"

namespace hostapp::run {

// A folder of its own for a dry run, in the temporary folder, removed with
// what it holds when the object goes, also when a signal ends the process;
// the folders of this user's dry runs that were killed are removed when the
// next one is made. `shown` is the output file the run stands for: a
// signal's line names it, never the copy in the folder. Throws
// CommandFailure when the folder cannot be made.
class DryRunFolder {
 public:
  explicit DryRunFolder(const std::string& shown);
  ~DryRunFolder();
  DryRunFolder(const DryRunFolder&) = delete;
  DryRunFolder& operator=(const DryRunFolder&) = delete;

  // The file the run writes, inside the folder.
  std::string file() const { return (path_ / "interface.txt").string(); }

 private:
  void remove();

  InterruptionStep on_signal_;
  std::filesystem::path path_;
};

}  // namespace hostapp::run

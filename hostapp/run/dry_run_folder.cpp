/*
 * Gives a dry run a private temporary folder and takes it away again, on destruction or from the
 * signal step. The process id in the folder's name ties the runs together: each new run reads it
 * from the leftovers to tell which owners are gone.
 */
#include "hostapp/run/dry_run_folder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "hostapp/lib/escape.h"
#include "hostapp/run/outcome.h"

namespace hostapp::run {
namespace {

constexpr const char* kPrefix = "plema-dry-run.";

// The folders of this user's dry runs whose process is gone: a folder, not
// a link, owned by this user, named after a process that no longer runs.
void remove_killed(const std::filesystem::path& tmp) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(tmp, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    // From "plema-dry-run.4312.aB3xYz" this takes "4312", the part between the prefix and the next
    // dot.
    const std::string pid =
        name.substr(std::strlen(kPrefix), name.find('.', std::strlen(kPrefix)) - std::strlen(kPrefix));
    struct stat st {};
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos ||
        lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
      continue;
    const pid_t owner = static_cast<pid_t>(std::stol(pid));
    // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH proves it gone;
    // EPERM means it runs under another user, so the folder stays.
    if (owner == getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

}  // namespace

DryRunFolder::DryRunFolder(const std::string& shown)
    : on_signal_([this, shown](Interruption& i) {
        remove();
        i.line = std::string("plema: stopped by ") + i.name + ": a dry run, nothing was published; " +
                 terminal_text(shown) + " keeps its earlier content";
      }) {
  const std::filesystem::path tmp = std::filesystem::temp_directory_path();
  remove_killed(tmp);
  std::string pattern = (tmp / (kPrefix + std::to_string(getpid()) + ".XXXXXX")).string();
  // mkdtemp() replaces the X's in place, so pattern holds the real name afterwards.
  if (!mkdtemp(pattern.data()))
    throw CommandFailure("cannot make a folder for the dry run: " + std::string(std::strerror(errno)));
  path_ = pattern;
}

DryRunFolder::~DryRunFolder() { remove(); }

void DryRunFolder::remove() {
  if (path_.empty()) return;
  // Errors are dropped because the destructor calls this and must not throw.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace hostapp::run

/*
 * Starts the program with fork and exec, its two output streams sent to one file, and follows the
 * child through waitpid. Each way of learning that the child has ended goes through reap, which
 * stores the result and sets reaped_; the other methods test that flag before they touch the pid
 * again.
 */
#include "reliability/support/plema_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace reliability {

PlemaProcess::PlemaProcess(const std::vector<std::string>& args, const std::string& output_file,
                           Limits limits)
    : output_file_(output_file) {
  std::string program = std::string(PLEMA_BIN_DIR) + "/plema";
  // execv takes writable char pointers, so the arguments are copied. The copies and the pointer
  // array are made before the fork, leaving the child nothing to allocate.
  std::vector<std::string> copy = args;
  std::vector<char*> argv{program.data()};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    if (limits.file_size >= 0) {
      // The signal a write past the limit sends is left as a shell leaves
      // it: the program itself must turn it into a failed write.
      std::signal(SIGXFSZ, SIG_DFL);
      // Soft and hard limits are equal, so an unprivileged child cannot raise its own limit again.
      rlimit r{static_cast<rlim_t>(limits.file_size), static_cast<rlim_t>(limits.file_size)};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

// SIGKILL also ends a child held by stop(), so the wait that follows cannot hang on a stopped
// process.
PlemaProcess::~PlemaProcess() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

bool PlemaProcess::running() {
  if (reaped_) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  reap(status);
  return false;
}

// Once a child is reaped the system may give its pid to another process, so reaped_ must be set
// here to keep signal() and stop() off it. An exit with 3 gives status 3 and signal 0; a death by
// SIGKILL gives -1 and 9.
void PlemaProcess::reap(int status) {
  reaped_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  term_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void PlemaProcess::signal(int sig) {
  if (!reaped_) ::kill(pid_, sig);
}

bool PlemaProcess::stop() {
  if (reaped_) return false;
  ::kill(pid_, SIGSTOP);
  int status = 0;
  while (true) {
    // WUNTRACED makes waitpid report a stop as well as an end; without it this would block on the
    // stopped child.
    pid_t r = waitpid(pid_, &status, WUNTRACED);
    if (r < 0 && errno == EINTR) continue;
    if (r == pid_ && WIFSTOPPED(status)) return true;
    if (r == pid_) reap(status);
    return false;
  }
}

int PlemaProcess::wait() {
  if (reaped_) return status_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reap(status);
  return status_;
}

std::string PlemaProcess::output() const {
  std::ifstream in(output_file_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

PlemaResult run_plema(const std::vector<std::string>& args, Limits limits) {
  char pattern[] = "/tmp/plema-output-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("cannot make a temporary file");
  ::close(fd);
  PlemaResult result;
  {
    PlemaProcess p(args, pattern, limits);
    result.status = p.wait();
    result.output = p.output();
  }
  ::unlink(pattern);
  return result;
}

}  // namespace reliability

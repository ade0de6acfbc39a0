#include "support/run_plema.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "support/file_lines.h"

namespace plema_test {
namespace {

// Every plema a test starts speaks English and writes numbers as in the C
// locale, whatever the shell that ran the tests chose: its language
// variables are dropped when the test program starts, before any test, so
// that only a test that sets one itself runs plema in another language.
[[maybe_unused]] const bool c_locale_by_default = [] {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_CTYPE", "LANG"}) ::unsetenv(name);
  return true;
}();

// The program's argument vector, made before the fork: between fork and
// exec the child of a test with threads of its own must not allocate (a
// thread may have held the allocator's lock at the fork, and the child
// would wait on it forever).
class CommandLine {
 public:
  explicit CommandLine(const std::vector<std::string>& args, const std::vector<std::string>& wrapper = {})
      : words_(wrapper) {
    words_.push_back(std::string(PLEMA_BIN_DIR) + "/plema");
    words_.insert(words_.end(), args.begin(), args.end());
    for (std::string& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
  }
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;
  [[noreturn]] void exec() const {
    execvp(argv_[0], argv_.data());
    _exit(127);
  }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the descriptor until it reports its end (EOF, or EIO on a terminal
// whose other side has closed).
std::string drain(int fd) {
  std::string all;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
    char chunk[4096];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      all.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  return all;
}

}  // namespace

PlemaRun run_plema(const std::vector<std::string>& args, Limits limits, Launch launch) {
  return PlemaProcess(args, limits, std::move(launch)).finish();
}

PlemaRun run_plema_on_terminal(const std::vector<std::string>& args) {
  const CommandLine command(args);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) command.exec();
  PlemaRun r;
  r.out = drain(master);
  r.err = r.output = r.out;
  r.status = wait_for(pid);
  return r;
}

PlemaProcess::PlemaProcess(const std::vector<std::string>& args, Limits limits, Launch launch) {
  const std::string out = dir_.file("out.txt"), err = dir_.file("err.txt");
  const bool own = launch.output_file.empty();
  const char* out_name = own ? out.c_str() : launch.output_file.c_str();
  const CommandLine command(args, launch.wrapper);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int out_fd = ::open(out_name, O_WRONLY | O_CREAT | (own ? O_TRUNC : O_APPEND), 0644);
    int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0 || err_fd < 0) _exit(126);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    if (out_fd > STDERR_FILENO) ::close(out_fd);
    if (err_fd > STDERR_FILENO) ::close(err_fd);
    if (launch.output_closed) ::close(STDOUT_FILENO);
    if (launch.without_terminal) setsid();
    if (limits.file_size >= 0) {
      // The signal a write past the limit sends is left as a shell leaves
      // it: the program itself must turn it into a failed write.
      std::signal(SIGXFSZ, SIG_DFL);
      rlimit r{static_cast<rlim_t>(limits.file_size), static_cast<rlim_t>(limits.file_size)};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    command.exec();
  }
}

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
  return wait_stopped();
}

bool PlemaProcess::wait_stopped() {
  if (reaped_) return false;
  int status = 0;
  while (true) {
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
  return read_file(dir_.file("out.txt")) + read_file(dir_.file("err.txt"));
}

PlemaRun PlemaProcess::finish() {
  PlemaRun r;
  r.status = wait();
  r.out = read_file(dir_.file("out.txt"));
  r.err = read_file(dir_.file("err.txt"));
  r.output = r.out + r.err;
  return r;
}

}  // namespace plema_test

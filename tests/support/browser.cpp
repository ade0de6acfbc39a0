/*
 * Loads a local HTML file in headless chromium, run as a child process, and hands back the DOM it
 * dumps, its log and the console lines picked out of that log. A screenshot takes a second run
 * after the first has succeeded, so the page is then loaded, and its scripts run, twice; the DOM
 * and console lines come from the first load.
 */
#include "support/browser.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "support/file_lines.h"
#include "support/temp_dir.h"

namespace plema_test {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

// Runs chromium headless with `extra`; its standard output into `out`, its
// standard error into `err`. The exit status, or -1.
int run_chromium(const TempDir& profile, const std::vector<std::string>& extra, const std::string& out,
                 const std::string& err) {
  std::vector<std::string> args{kChromium,      "--headless",     "--disable-gpu",
                                "--no-first-run", "--disable-extensions",
                                "--user-data-dir=" + profile.path().string(),
                                "--enable-logging=stderr", "--v=0"};
  // Chromium refuses to start as root with its sandbox on; any other user
  // keeps it.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.insert(args.end(), extra.begin(), extra.end());
  // Made before the fork: the child of a test with threads must not allocate.
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not change from here until the
  // exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Files that cannot be opened end the child with 127, as a failed exec does, so the caller
    // sees a nonzero status either way.
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0 || err_fd < 0 || dup2(out_fd, STDOUT_FILENO) < 0 || dup2(err_fd, STDERR_FILENO) < 0)
      _exit(127);
    execv(kChromium, argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which exit would run and flush a second time.
    _exit(127);
  }
  int status = 0;
  // A signal handled during the wait makes waitpid answer -1 while chromium still runs; going on
  // then would read a status not yet set.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A chromium killed by a signal has no exit status and gives -1, like a failed fork.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool have_browser() { return access(kChromium, X_OK) == 0; }

BrowserPage open_in_browser(const std::string& html_path, const std::string& screenshot, int width,
                            int height) {
  BrowserPage page;
  if (!have_browser()) {
    page.log = "no chromium at /usr/bin/chromium (scripts/install-deps.sh test installs it)";
    return page;
  }
  TempDir profile;
  // A file URL has no working folder to start from, so a relative path is made absolute first.
  const std::string url = "file://" + std::filesystem::absolute(html_path).string();
  const std::string out = profile.file("dom.html"), err = profile.file("log.txt");
  const int status = run_chromium(
      profile, {"--window-size=" + std::to_string(width) + "," + std::to_string(height), "--dump-dom", url}, out, err);
  page.dom = read_file(out);
  page.log = read_file(err);
  // Chromium marks the page's console messages with CONSOLE in the log prefix; of a message that
  // spans several lines, only the marked one is kept.
  std::istringstream lines(page.log);
  for (std::string line; std::getline(lines, line);)
    if (line.find(":CONSOLE") != std::string::npos) page.console += line + "\n";
  // An exit status of 0 with an empty dump still counts as not opened.
  page.opened = status == 0 && !page.dom.empty();
  if (page.opened && !screenshot.empty()) {
    const int shot = run_chromium(profile,
                                  {"--hide-scrollbars", "--screenshot=" + screenshot,
                                   "--window-size=" + std::to_string(width) + "," + std::to_string(height), url},
                                  profile.file("shot.out"), profile.file("shot.err"));
    if (shot != 0) page.log += read_file(profile.file("shot.err"));
    // A failed screenshot turns opened false though the DOM of the first run stays filled in.
    page.opened = shot == 0;
  }
  return page;
}

}  // namespace plema_test

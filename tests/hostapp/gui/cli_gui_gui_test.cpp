// plema gui from the command line: its help, its wrong command lines, and a
// machine without a display. (What the window does is tested in-process.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "support/file_lines.h"
#include "support/host_db.h"
#include "support/run_plema.h"

namespace plema_test {
namespace {

// Removes an environment variable for the life of the object.
class Unset {
 public:
  explicit Unset(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
    unsetenv(name);
  }
  ~Unset() {
    if (saved_) setenv(name_, saved_->c_str(), 1);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(PlemaGui, HelpNamesThePresetsAndWrongLinesAreUsageErrors) {
  TempDir dir;
  std::string db = dir.file("host.db");
  create_host_database(db);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* printed;
  } cases[] = {
      {{"gui", "--help"}, 0, "--year"},
      {{"gui", "--help"}, 0, "Aceptar"},
      {{"gui", "--db", db, "--type", "Q"}, 2, "N, L or P"},
      {{"gui", "--db", db, "--month", "13"}, 2, "1 to 12"},
      {{"gui", "--db", db, "--out", "-"}, 2, "the window writes a file"},
      {{"gui"}, 2, "--db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    PlemaRun r = run_plema(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE((r.out + r.err).find(c.printed), std::string::npos) << r.out << r.err;
  }
}

// Without a display, or on a platform that shows the window on no screen
// (where it would wait forever for a user), it ends at once with status 1
// and says what works: a display, or plema export.
TEST(PlemaGui, WithoutAUsableDisplayItSaysWhatWorks) {
  TempDir dir;
  std::string db = dir.file("host.db");
  create_host_database(db);
  struct Case {
    const char* platform;   // QT_QPA_PLATFORM; none: unset
    const char* said;
  } cases[] = {
      {nullptr, "there is no display to show the window on"},
      {"offscreen", "QT_QPA_PLATFORM=offscreen shows the window on no screen"},
      {"minimal:enable_fonts", "QT_QPA_PLATFORM=minimal shows the window on no screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform ? c.platform : "none");
    Unset display("DISPLAY"), wayland("WAYLAND_DISPLAY"), platform("QT_QPA_PLATFORM");
    if (c.platform) setenv("QT_QPA_PLATFORM", c.platform, 1);
    PlemaRun r = run_plema({"gui", "--db", db});
    unsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(std::string("plema gui: ") + c.said, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("DISPLAY or WAYLAND_DISPLAY"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("plema export --db DB"), std::string::npos) << r.err;
  }
}

// A program without the window plug-in beside it says the window is not
// installed, with a display or without one.
TEST(PlemaGui, WithoutThePlugInItSaysTheWindowIsNotInstalled) {
  TempDir dir;
  std::string db = dir.file("host.db");
  create_host_database(db);
  const std::string program = dir.file("plema");
  std::filesystem::copy_file(std::string(PLEMA_BIN_DIR) + "/plema", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  for (const char* display : {"env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "env QT_QPA_PLATFORM=offscreen"}) {
    SCOPED_TRACE(display);
    const std::string err = dir.file("err.txt");
    const int status = std::system((std::string(display) + " '" + program + "' gui --db '" + db + "' 2>'" + err + "'").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = read_file(err);
    EXPECT_NE(said.find("the window is not installed"), std::string::npos) << said;
  }
}

// Whether the process blocks `sig` in its main thread: the signal is then
// left to the program's own watcher.
bool blocks(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// The program started and its window on the way: SIGINT, SIGTERM or SIGHUP ends
// the program as a failure, with a line naming the signal, status 128 + n.
TEST(PlemaGui, ASignalEndsItAsAFailure) {
  TempDir dir;
  std::string db = dir.file("host.db");
  create_host_database(db);
  for (auto [sig, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(name);
    const std::string program = std::string(PLEMA_BIN_DIR) + "/plema", err = dir.file("err.txt");
    std::vector<std::string> args = {program, "gui", "--db", db, "--out", dir.file("out.txt")};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A display a user could reach: Qt's VNC server on a port of its own.
    std::vector<std::string> vars{"QT_QPA_PLATFORM=vnc:port=0"};
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) vars.emplace_back(*e);
    std::vector<char*> env;
    for (auto& v : vars) env.push_back(v.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    // Sent once the program has taken the signals over (a bounded wait, so
    // that a program that never does fails instead of hanging).
    for (int i = 0; i < 3000 && !blocks(pid, sig); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(blocks(pid, sig)) << "the program never took the signal over";
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    std::ifstream in(err);
    const std::string said{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(said.find(std::string("stopped by ") + name), std::string::npos) << said;
    EXPECT_EQ(said.find("FIN DEL PROCESO"), std::string::npos) << said;
  }
}

// A display that is named but cannot be used: one plain line and status 1,
// never Qt's abort with its advice to reinstall.
TEST(PlemaGui, ADisplayThatCannotBeUsedIsOneLineAndStatusOne) {
  TempDir dir;
  std::string db = dir.file("host.db");
  create_host_database(db);
  struct Case {
    const char* name;
    const char* value;
    const char* reason;
  } cases[] = {
      {"DISPLAY", ":97", ":97"},   // no X server there
      {"WAYLAND_DISPLAY", "nosuch", ""},
      {"QT_QPA_PLATFORM", "bogus", "bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    Unset display("DISPLAY"), wayland("WAYLAND_DISPLAY"), platform("QT_QPA_PLATFORM");
    setenv(c.name, c.value, 1);
    PlemaRun r = run_plema({"gui", "--db", db});
    unsetenv(c.name);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("plema gui: the window cannot be shown: no usable display", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("plema export --db DB"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
}  // namespace plema_test

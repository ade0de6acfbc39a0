// plema gui from the command line: its help, its wrong command lines, and a
// machine without a display. (What the window does is tested in-process.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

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
      {{"gui"}, 2, "--db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    PlemaRun r = run_plema(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE((r.out + r.err).find(c.printed), std::string::npos) << r.out << r.err;
  }
}

TEST(PlemaGui, WithoutADisplayItSaysHowToGetOne) {
  TempDir dir;
  std::string db = dir.file("host.db");
  create_host_database(db);
  Unset display("DISPLAY"), wayland("WAYLAND_DISPLAY"), platform("QT_QPA_PLATFORM");
  PlemaRun r = run_plema({"gui", "--db", db});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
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
    EXPECT_NE(r.err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
}  // namespace plema_test

// Whole `plema export` runs that meet a fault: a full disk, an output folder
// that vanishes, a database locked by another writer or that is no database,
// the process killed in mid-run. Each ends with a message that says what went
// wrong and an exit status that is not 0; the lines already in the file stay,
// and the file only ever holds whole lines.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "hostapp/db/connection.h"
#include "reliability/support/host_data.h"
#include "support/file_lines.h"
#include "support/run_plema.h"
#include "support/temp_dir.h"

namespace plema_test {
namespace {

namespace fs = std::filesystem;
// Movements enough for a run that lasts a while and writes many buffers.
constexpr int kManyMovements = 30000;

std::vector<std::string> export_args(const std::string& db, const std::string& out, bool erase) {
  return {"export", "--db",      db,       "--year", kDataYear, "--month",
          "03",     "--company", kDataCompany, "--out",  out,   erase ? "--erase" : "--append"};
}

// Two whole lines that an earlier run left in the file.
std::string old_lines() {
  std::string line(247, ' ');
  line[0] = 'H';
  return line + "\r\n" + line + "\r\n";
}

std::size_t file_size(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::size_t>(n);
}

void expect_failure(const PlemaRun& r, const std::string& file, const std::string& reason) {
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(file), std::string::npos) << "the message does not name " << file << ":\n"
                                                    << r.output;
  EXPECT_NE(r.output.find(reason), std::string::npos)
      << "the message does not say '" << reason << "':\n"
      << r.output;
  EXPECT_EQ(r.output.find(kFinished), std::string::npos) << r.output;
}

class Faults : public ::testing::Test {
 protected:
  // One large host database and the file a complete run writes from it,
  // shared by the tests of the suite.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempDir>();
    db_ = folder_->file("host.db");
    make_host_database(db_, {{"206", "03", kManyMovements}, {"207", "03", 10}, {"206", "04", 10}});
    const std::string out = folder_->file("complete.txt");
    PlemaRun r = run_plema(export_args(db_, out, true));
    ASSERT_EQ(r.status, 0) << r.output;
    complete_ = read_file(out);
    ASSERT_GT(complete_.size(), 100 * kLineBytes);
  }
  static void TearDownTestSuite() { folder_.reset(); }

  // The file holds `before`, then whole lines of the complete run, in order.
  static void expect_before_then_whole_lines(const std::string& path, const std::string& before) {
    const std::string bytes = read_file(path);
    ASSERT_GE(bytes.size(), before.size());
    EXPECT_EQ(bytes.substr(0, before.size()), before) << "the lines already in the file were lost";
    const std::string added = bytes.substr(before.size());
    EXPECT_EQ(added.size() % kLineBytes, 0u) << "the file ends with a torn line";
    EXPECT_TRUE(added.size() <= complete_.size() && complete_.compare(0, added.size(), added) == 0)
        << "the lines written are not those of a complete run";
  }

  TempDir dir_;
  static inline std::unique_ptr<TempDir> folder_;
  static inline std::string db_, complete_;
};

// ---- Full disk ----------------------------------------------------------

// The device that is always full: every write fails at once.
TEST_F(Faults, DeviceThatIsAlwaysFull) {
  PlemaRun r = run_plema(export_args(db_, "/dev/full", false));
  expect_failure(r, "/dev/full", "No space left on device");
}

// A file that fills up in mid-run, on a file system of its own or under a
// file-size limit: the lines that fitted stay, whole, after the old ones.
TEST_F(Faults, FileThatFillsUpInMidRun) {
  struct Case {
    const char* name;
    const char* reason;
    // Prepares the place; answers the output file, or "" to skip the case.
    std::function<std::string(Limits&)> prepare;
  };
  const std::string mount_point = dir_.file("small");
  struct Unmount {
    std::string at;
    ~Unmount() {
      if (!at.empty()) umount(at.c_str());
    }
  } mounted;
  const Case cases[] = {
      {"a tiny file system", "No space left on device",
       [&](Limits&) -> std::string {
         fs::create_directories(mount_point);
         if (mount("plema-test", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) return "";
         mounted.at = mount_point;
         return mount_point + "/out.txt";
       }},
      {"a file-size limit", "File too large",
       [&](Limits& limits) {
         limits.file_size = static_cast<long>(old_lines().size() + 40 * kLineBytes + 100);
         return dir_.file("limited.txt");
       }},
  };
  std::string cannot_run;   // the other cases run all the same
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Limits limits;
    const std::string out = c.prepare(limits);
    if (out.empty()) {
      cannot_run = c.name;
      continue;
    }
    write_file(out, old_lines());
    PlemaRun r = run_plema(export_args(db_, out, false), limits);
    expect_failure(r, out, c.reason);
    expect_before_then_whole_lines(out, old_lines());
    EXPECT_GT(file_size(out), old_lines().size()) << "no line of the run reached the file";
  }
  if (!cannot_run.empty()) GTEST_SKIP() << cannot_run << ": mounting a file system is not permitted here";
}

// ---- Output folder ------------------------------------------------------

TEST_F(Faults, OutputFolderRemovedBeforeTheRun) {
  const std::string folder = dir_.file("gone");
  fs::create_directories(folder);
  fs::remove(folder);
  const std::string out = folder + "/out.txt";
  for (bool erase : {true, false}) {
    PlemaRun r = run_plema(export_args(db_, out, erase));
    expect_failure(r, out, "No such file or directory");
    EXPECT_FALSE(fs::exists(folder));
  }
}

// The folder goes while the run writes into it: the lines went into a file
// nobody can reach any more, and the run must not claim it finished.
TEST_F(Faults, OutputFolderRemovedDuringTheRun) {
  const std::string folder = dir_.file("vanishing");
  fs::create_directories(folder);
  const std::string out = folder + "/out.txt";
  PlemaProcess p(export_args(db_, out, true));
  while (p.running() && file_size(out) == 0) std::this_thread::yield();
  // Held still while its folder goes, so that it cannot end in between.
  ASSERT_TRUE(p.stop()) << "the run ended before its folder could be removed:\n" << p.output();
  fs::remove_all(folder);
  p.signal(SIGCONT);
  PlemaRun r = p.finish();
  expect_failure(r, out, "removed");
}

// ---- Database -----------------------------------------------------------

// Another writer holds the database for the whole run: the run gives up
// after the database's wait with a message, and touches no line of the file.
TEST_F(Faults, DatabaseLockedByAnotherWriter) {
  const std::string db = dir_.file("locked.db");
  make_host_database(db, {{"206", "03", 10}});
  auto writer = hostapp::connect(db);
  writer->execute("BEGIN EXCLUSIVE");
  const std::string out = dir_.file("out.txt");
  write_file(out, old_lines());
  PlemaRun r = run_plema(export_args(db, out, true));
  writer->execute("ROLLBACK");
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("locked"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(kFinished), std::string::npos) << r.output;
  EXPECT_EQ(read_file(out), old_lines());
}

TEST_F(Faults, DatabaseFileThatIsNoDatabase) {
  const std::string db = dir_.file("noise.db");
  std::mt19937 random(8);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  write_file(db, noise);
  const std::string out = dir_.file("out.txt");
  write_file(out, old_lines());
  PlemaRun r = run_plema(export_args(db, out, true));
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(db), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("not a database"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(out), old_lines());
  EXPECT_EQ(read_file(db), noise) << "the file that is no database was changed";
}

// ---- Killed -------------------------------------------------------------

// The process is killed at a few points of the run (stopped first, so that
// the kill finds it between two system calls): the file holds the old lines
// and then whole lines of the run, never a torn one.
TEST_F(Faults, ProcessKilledInMidRun) {
  for (double part : {0.0, 0.3, 0.7}) {
    SCOPED_TRACE("killed after " + std::to_string(part) + " of the file");
    const std::string out = dir_.file("killed.txt");
    const std::size_t at = old_lines().size() + static_cast<std::size_t>(part * static_cast<double>(complete_.size()));
    // A run that a busy machine lets finish before it is stopped is tried again.
    bool stopped = false;
    for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
      write_file(out, old_lines());
      PlemaProcess p(export_args(db_, out, false));
      while (p.running() && file_size(out) <= at) std::this_thread::yield();
      stopped = p.stop();
      if (!stopped) continue;
      p.signal(SIGKILL);
      p.wait();
      EXPECT_EQ(p.term_signal(), SIGKILL);
    }
    ASSERT_TRUE(stopped) << "the run ended every time before it could be stopped";
    expect_before_then_whole_lines(out, old_lines());
    EXPECT_LT(file_size(out), old_lines().size() + complete_.size());
  }
}

}  // namespace
}  // namespace plema_test

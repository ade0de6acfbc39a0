// Whole `plema export` runs that meet a fault: a full disk, an output folder
// that vanishes, a database locked by another writer or that is no database,
// the process killed or interrupted in mid-run, a second export on the same
// name. Each ends with a message that says what went wrong and an exit status
// that is not 0, and the output file is all or nothing: its earlier content,
// or the whole of a complete run, never a part.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <chrono>
#include <thread>
#include <tuple>

#include "hostapp/db/connection.h"
#include "platform/linefile.h"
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

// The size of a file, 0 while it does not exist. Called in the loops that
// wait on a run's temporary file: it allocates nothing.
std::size_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// A pause of the loops that wait on a file's size: the run goes on, the
// test takes no core from it.
void pause_briefly() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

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

  TempDir dir_;
  static inline std::unique_ptr<TempDir> folder_;
  static inline std::string db_, complete_;
};

// ---- Full disk ----------------------------------------------------------

// The device that is always full: every write fails at once.
TEST_F(Faults, DeviceThatIsAlwaysFull) {
  PlemaRun r = run_plema(export_args(db_, "/dev/full", false));
  expect_failure(r, "/dev/full", "no queda espacio en el disco");
}

// A file that fills up in mid-run, on a file system of its own or under a
// file-size limit (its signal left as a shell leaves it): the file keeps its
// earlier content and the run's unfinished file is gone.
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
      {"a tiny file system", "no queda espacio en el disco",
       [&](Limits&) -> std::string {
         fs::create_directories(mount_point);
         if (mount("plema-test", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) return "";
         mounted.at = mount_point;
         return mount_point + "/out.txt";
       }},
      {"a file-size limit", "el archivo supera el tamaño permitido",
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
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(read_file(out), old_lines());
    EXPECT_FALSE(fs::exists(platform::temporary_path(out)));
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
    expect_failure(r, out, "la carpeta " + folder + " no existe: créela primero");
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
  while (p.running() && file_size(platform::temporary_path(out)) == 0) pause_briefly();
  // Held still while its folder goes, so that it cannot end in between.
  ASSERT_TRUE(p.stop()) << "the run ended before its folder could be removed:\n" << p.output();
  fs::remove_all(folder);
  p.signal(SIGCONT);
  PlemaRun r = p.finish();
  expect_failure(r, out, "se borró");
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

// ---- Killed or interrupted ----------------------------------------------

// The process is killed at moments spread over a whole run (fixed seed),
// erasing and appending: held still (SIGSTOP) once its unfinished file has
// reached a given size, then killed. The last moment is the publication
// itself: the unfinished file complete, being flushed and renamed. The name
// holds its earlier content or the whole of a complete run, never anything
// else, and the next run on the name takes over the file a kill leaves.
TEST_F(Faults, ProcessKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
  std::mt19937 random(13);
  std::uniform_real_distribution<double> part(0.0, 0.95);
  const std::string out = dir_.file("killed.txt");
  const std::string temp = platform::temporary_path(out);
  for (bool erase : {true, false}) {
    const std::string before = erase ? "" : old_lines();
    const std::string after = before + complete_;
    std::vector<double> parts;
    for (int i = 0; i < 8; ++i) parts.push_back(part(random));
    parts.push_back(1.0);
    for (double at : parts) {
      SCOPED_TRACE(std::string(erase ? "erase" : "append") + ", killed at " + std::to_string(at) +
                   " of the file");
      const std::size_t size = before.size() + static_cast<std::size_t>(at * static_cast<double>(complete_.size()));
      bool stopped = false;
      for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
        write_file(out, old_lines());
        PlemaProcess p(export_args(db_, out, erase));
        while (p.running() && file_size(temp) < size) pause_briefly();
        stopped = p.stop();
        if (stopped) {
          p.signal(SIGKILL);
          p.wait();
          EXPECT_EQ(p.term_signal(), SIGKILL);
        } else {
          EXPECT_EQ(p.wait(), 0) << p.output();
        }
        const std::string bytes = read_file(out);
        EXPECT_TRUE(bytes == old_lines() || bytes == after)
            << "the name holds " << bytes.size() << " bytes, neither its old content ("
            << old_lines().size() << ") nor a complete run's (" << after.size() << ")";
        if (at == 1.0) break;   // in the publication the run may end first: both are right
      }
      if (at < 1.0) {
        EXPECT_TRUE(stopped) << "the run ended every time before it could be stopped";
      }
    }
    PlemaRun r = run_plema(export_args(db_, out, erase));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(out), erase ? complete_ : old_lines() + complete_);
    EXPECT_FALSE(fs::exists(temp)) << "the next run left the unfinished file";
  }
}

// SIGINT, SIGTERM and SIGHUP end the run as a failure: the signal named, the
// file said to keep its earlier content and keeping it, status 128 + n.
TEST_F(Faults, InterruptedRunKeepsTheEarlierContent) {
  const std::string out = dir_.file("interrupted.txt");
  const std::string temp = platform::temporary_path(out);
  for (auto [sig, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(name);
    bool stopped = false;
    for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
      write_file(out, old_lines());
      PlemaProcess p(export_args(db_, out, false));
      // Held still in mid-run, its file half written, when the signal comes.
      while (p.running() && file_size(temp) <= old_lines().size() + 10 * kLineBytes)
        pause_briefly();
      stopped = p.stop();
      if (!stopped) continue;
      p.signal(sig);
      p.signal(SIGCONT);
      EXPECT_EQ(p.wait(), 128 + sig) << p.output();
      const std::string said = p.output();
      EXPECT_NE(said.find(name), std::string::npos) << said;
      EXPECT_NE(said.find(out + " keeps its earlier content"), std::string::npos) << said;
      EXPECT_EQ(said.find(kFinished), std::string::npos) << said;
    }
    ASSERT_TRUE(stopped) << "the run ended every time before it could be stopped";
    EXPECT_EQ(read_file(out), old_lines());
    EXPECT_FALSE(fs::exists(temp));
  }
}

// The folders of dry runs in `tmp`.
std::vector<std::string> dry_run_folders(const fs::path& tmp) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(tmp))
    if (e.path().filename().string().rfind("plema-dry-run.", 0) == 0) found.push_back(e.path().string());
  return found;
}

// A dry run stopped by a signal names the output, never its own copy, and
// leaves nothing in the temporary folder; the folder a killed dry run left
// is removed by the next one.
TEST_F(Faults, InterruptedDryRunLeavesNothingAndNamesTheOutput) {
  TempDir tmp;
  // A folder of a dry run whose process is gone.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string left = tmp.file("plema-dry-run." + std::to_string(gone) + ".AbCdEf");
  fs::create_directory(left);
  write_file(left + "/interface.txt", old_lines());

  const std::string out = dir_.file("dry.txt");
  write_file(out, old_lines());
  std::vector<std::string> args = export_args(db_, out, true);
  args.push_back("--dry-run");
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  PlemaProcess p(args);
  ::unsetenv("TMPDIR");
  std::string part;
  for (int i = 0; i < 20000 && p.running() && part.empty(); ++i) {
    for (const std::string& folder : dry_run_folders(tmp.path()))
      if (folder != left) part = platform::temporary_path(folder + "/interface.txt");
    if (part.empty()) pause_briefly();
  }
  ASSERT_FALSE(part.empty()) << p.output();
  while (p.running() && file_size(part) <= 10 * kLineBytes) pause_briefly();
  ASSERT_TRUE(p.stop()) << "the dry run ended before it could be stopped:\n" << p.output();
  p.signal(SIGTERM);
  p.signal(SIGCONT);
  EXPECT_EQ(p.wait(), 128 + SIGTERM) << p.output();
  EXPECT_NE(p.output().find("a dry run, nothing was published; " + out + " keeps its earlier content"),
            std::string::npos) << p.output();
  EXPECT_EQ(p.output().find("plema-dry-run"), std::string::npos) << p.output();
  EXPECT_TRUE(dry_run_folders(tmp.path()).empty()) << "the dry runs' folders are still there";
  EXPECT_EQ(read_file(out), old_lines());
}

// A reader polling the name while a run writes only ever finds the old file
// or the new one.
TEST_F(Faults, AReaderPollingTheNameSeesTheOldOrTheNewSize) {
  const std::string out = dir_.file("polled.txt");
  write_file(out, old_lines());
  PlemaProcess p(export_args(db_, out, false));
  std::set<std::size_t> seen;
  while (p.running()) seen.insert(file_size(out));
  ASSERT_EQ(p.wait(), 0) << p.output();
  seen.insert(file_size(out));
  EXPECT_EQ(seen, (std::set<std::size_t>{old_lines().size(), old_lines().size() + complete_.size()}));
}

// ---- The file's own rules -----------------------------------------------

// The published file keeps the permission bits of the user's own old file,
// and its group where the process may set it (as root).
TEST_F(Faults, PublishedFileKeepsModeAndGroup) {
  const std::string out = dir_.file("private.txt");
  const bool root = geteuid() == 0;
  for (bool erase : {true, false}) {
    SCOPED_TRACE(erase ? "erase" : "append");
    write_file(out, old_lines());
    ASSERT_EQ(chmod(out.c_str(), 0600), 0);
    if (root) {
      ASSERT_EQ(chown(out.c_str(), 0, 4343), 0);
    }
    PlemaRun r = run_plema(export_args(db_, out, erase));
    ASSERT_EQ(r.status, 0) << r.output;
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777u, 0600u) << "payroll lines readable by others";
    EXPECT_EQ(st.st_uid, geteuid());
    if (root) {
      EXPECT_EQ(st.st_gid, 4343u);
    }
  }
  if (!root) GTEST_SKIP() << "the group is kept only where the process may set it: run as root";
}

// Appending after a torn last line would glue the run's first line to it.
TEST_F(Faults, AppendingToATornFileIsRefused) {
  const std::string out = dir_.file("torn.txt");
  const std::string torn = old_lines() + std::string(61, 'x');
  write_file(out, torn);
  PlemaRun r = run_plema(export_args(db_, out, false));
  expect_failure(r, out, "exporte de nuevo con --erase");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(out), torn);
  EXPECT_FALSE(fs::exists(platform::temporary_path(out)));
  ASSERT_EQ(run_plema(export_args(db_, out, true)).status, 0);
  EXPECT_EQ(read_file(out), complete_);
}

// A pipe that nobody reads, as the output or as the trace file: the run
// says so and ends, it does not wait for a reader that never comes.
TEST_F(Faults, PipeWithoutAReaderIsToldNotWaitedFor) {
  const std::string pipe = dir_.file("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::vector<std::string> with_trace = export_args(db_, dir_.file("out.txt"), true);
  for (const char* a : {"--trace-file", pipe.c_str(), "--set", "Visualizar DLL PLEMA=1"})
    with_trace.emplace_back(a);
  // The reason in the language of the sentence it ends: the module's for
  // the output, plema's for the trace file.
  const std::string module = "ningún programa está leyendo de la tubería", host = "no program is reading from the pipe";
  const std::tuple<std::vector<std::string>, int, std::string> cases[] = {
      {export_args(db_, pipe, true), 1, module}, {export_args(db_, pipe, false), 1, module}, {with_trace, 2, host}};
  for (const auto& [args, status, reason] : cases) {
    PlemaProcess p(args);
    // A generous bound, only so that a run that hangs fails instead of
    // holding up the suite.
    for (int i = 0; i < 3000 && p.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(p.running()) << "the run waits for a reader of the pipe";
    EXPECT_EQ(p.wait(), status) << p.output();
    EXPECT_NE(p.output().find(reason), std::string::npos) << p.output();
    EXPECT_NE(p.output().find(pipe), std::string::npos) << p.output();
    EXPECT_EQ(p.output().find(kFinished), std::string::npos) << p.output();
  }
  EXPECT_FALSE(fs::exists(dir_.file("out.txt")));
}

// A second export to the name while the first writes (held still in mid-run)
// is told that the file is in use and writes nothing; the first ends with
// exactly its own file. Erasing or appending, the name existing or not.
TEST_F(Faults, SecondExportOnTheSameNameIsToldAndWritesNothing) {
  const std::string out = dir_.file("shared.txt");
  const std::string temp = platform::temporary_path(out);
  for (bool exists : {true, false}) {
    for (bool first_erases : {true, false}) {
      for (bool second_erases : {true, false}) {
        SCOPED_TRACE(std::string(exists ? "existing" : "new") + ", first " +
                     (first_erases ? "erases" : "appends") + ", second " +
                     (second_erases ? "erases" : "appends"));
        fs::remove(out);
        if (exists) write_file(out, old_lines());
        const std::string before = exists ? old_lines() : "";
        PlemaProcess first(export_args(db_, out, first_erases));
        while (first.running() && file_size(temp) <= before.size() + 10 * kLineBytes)
          pause_briefly();
        ASSERT_TRUE(first.stop()) << "the first run ended before the second could start:\n"
                                  << first.output();
        const std::size_t written = file_size(temp);
        // The second is told at once; it records its run in the journal
        // once the first one's reading lets the database take the row.
        PlemaProcess second(export_args(db_, out, second_erases));
        const std::string told = "otra exportación está escribiendo el archivo";
        for (int i = 0; i < 100000 && second.running() && second.output().find(told) == std::string::npos; ++i)
          pause_briefly();
        EXPECT_NE(second.output().find(told), std::string::npos) << second.output();
        EXPECT_EQ(exists, fs::exists(out));
        if (exists) {
          EXPECT_EQ(read_file(out), before);
        }
        EXPECT_EQ(file_size(temp), written) << "the second run touched the first one's file";
        first.signal(SIGCONT);
        expect_failure(second.finish(), out, told);
        ASSERT_EQ(first.wait(), 0) << first.output();
        EXPECT_EQ(read_file(out), (first_erases ? "" : before) + complete_);
      }
    }
  }
}

// Standard output that is a file (`--out - >> mx.txt`) is written in place,
// and locked as an export of that file's name locks it: whichever starts
// first, the other is told that the file is in use and writes nothing, and
// the file ends with the old lines and one run's.
TEST_F(Faults, StandardOutputThatIsAFileIsLockedLikeTheFile) {
  // In WAL mode the second run's journal row need not wait for the first.
  const std::string db = dir_.file("wal.db");
  fs::copy_file(db_, db);
  hostapp::connect(db)->execute("PRAGMA journal_mode=WAL");
  const std::string out = dir_.file("mx.txt");
  const std::vector<std::string> to_stream = export_args(db, "-", false), to_name = export_args(db, out, false);
  Launch stream;
  stream.output_file = out;
  for (const bool stream_first : {true, false}) {
    SCOPED_TRACE(stream_first ? "standard output first" : "the name first");
    write_file(out, old_lines());
    const std::string watched = stream_first ? out : platform::temporary_path(out);
    PlemaProcess first(stream_first ? to_stream : to_name, {}, stream_first ? stream : Launch{});
    while (first.running() && file_size(watched) <= old_lines().size() + 10 * kLineBytes) pause_briefly();
    ASSERT_TRUE(first.stop()) << "the first run ended before the second could start:\n" << first.output();
    const std::size_t written = file_size(watched);
    const PlemaRun second = run_plema(stream_first ? to_name : to_stream, {}, stream_first ? Launch{} : stream);
    EXPECT_NE(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("otra exportación está escribiendo el archivo"), std::string::npos) << second.output;
    EXPECT_EQ(file_size(watched), written) << "the second run wrote to the first one's file";
    first.signal(SIGCONT);
    ASSERT_EQ(first.wait(), 0) << first.output();
    EXPECT_EQ(read_file(out), old_lines() + complete_);
  }
}

// What reaches the disk before the name changes, seen from outside the
// process: the new file is flushed, then its folder (so the file is there
// after a power cut), then it is renamed over the name, then the folder is
// flushed again (so the rename is); erasing and appending alike.
TEST_F(Faults, PublicationFlushesTheFileThenTheFolderThenRenames) {
  if (std::system("strace -V >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh test)";
  const std::string folder = dir_.file("published");
  fs::create_directories(folder);
  const std::string out = folder + "/out.txt", temp = platform::temporary_path(out);
  const std::string log = dir_.file("calls.log");
  Launch traced;
  // LeakSanitizer cannot run under a tracer: a sanitized build checks its
  // leaks in the other tests.
  const char* asan = std::getenv("ASAN_OPTIONS");
  traced.wrapper = {"env", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0",
                    "strace", "-f", "-qq", "-y", "-o", log, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2"};
  for (const bool erase : {true, false}) {
    SCOPED_TRACE(erase ? "erase" : "append");
    write_file(out, old_lines());
    const PlemaRun r = run_plema(export_args(db_, out, erase), {}, traced);
    ASSERT_EQ(r.status, 0) << r.output;
    // The calls that reached the output's folder or its files, in order.
    std::vector<std::string> calls;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(folder) == std::string::npos || line.find(") = 0") == std::string::npos) continue;
      // Renamed within the folder, by the names in it.
      const auto named = [&](const std::string& file) {
        return line.find('"' + fs::path(file).filename().string() + '"') != std::string::npos;
      };
      if (line.find("rename") != std::string::npos)
        calls.push_back(named(temp) && named(out)
                            ? "rename to the name"
                            : line);
      else if (line.find('<' + temp + '>') != std::string::npos)
        calls.push_back("flush the file");
      else if (line.find('<' + folder + '>') != std::string::npos)
        calls.push_back("flush the folder");
      else
        calls.push_back(line);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"flush the file", "flush the folder", "rename to the name",
                                               "flush the folder"}));
    EXPECT_EQ(read_file(out), (erase ? "" : old_lines()) + complete_);
  }
}

}  // namespace
}  // namespace plema_test

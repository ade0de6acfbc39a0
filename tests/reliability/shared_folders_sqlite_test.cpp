// Exports in folders that another user may write: what that user leaves
// there (a temporary file of the output's name, a link to somewhere else)
// must never decide what the exporting user writes or who can read it. Two
// users act: the tests run as root and act as "nobody" in a child process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reliability/support/host_data.h"
#include "support/file_lines.h"
#include "support/run_plema.h"
#include "support/temp_dir.h"
#include "platform/file_names.h"

namespace plema_test {
namespace {

namespace fs = std::filesystem;

class SharedFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody to act as";
    nobody_uid_ = nobody->pw_uid;
    nobody_gid_ = nobody->pw_gid;
    fs::permissions(dir_.path(), fs::perms(0755));   // nobody may reach the folders inside
    db_ = dir_.file("host.db");
    make_host_database(db_, {{"206", "03", 20}});
  }

  // Runs `act` in a child process as nobody; true when it answered true.
  bool as_nobody(const std::function<bool()>& act) const {
    const pid_t pid = fork();
    if (pid == 0) {
      const bool ok = setgroups(0, nullptr) == 0 && setgid(nobody_gid_) == 0 && setuid(nobody_uid_) == 0;
      umask(0);
      _exit(ok && act() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // A folder that everybody may write, sticky or not, of root or of nobody.
  std::string shared_folder(const std::string& name, bool sticky, bool of_nobody) const {
    const std::string folder = dir_.file(name);
    fs::create_directory(folder);
    chmod(folder.c_str(), sticky ? 01777 : 0777);
    if (of_nobody && chown(folder.c_str(), nobody_uid_, nobody_gid_) != 0) ADD_FAILURE() << folder;
    return folder;
  }

  std::vector<std::string> export_args(const std::string& out, const std::string& trace = "",
                                       const char* mode = "--erase") const {
    std::vector<std::string> args = {"export", "--db", db_, "--year", kDataYear, "--month", "03",
                                     "--company", kDataCompany, "--out", out, mode};
    if (!trace.empty()) args.insert(args.end(), {"--trace-file", trace, "--set", "Visualizar DLL PLEMA=1"});
    return args;
  }
  PlemaRun export_to(const std::string& out) const { return run_plema(export_args(out)); }

  TempDir dir_;
  std::string db_;
  uid_t nobody_uid_ = 0;
  gid_t nobody_gid_ = 0;
};

// Another user's file under the output's temporary name (readable and
// writable by all, held open or not) is never taken as the new file: the
// export is refused naming the file and its owner, the output keeps its old
// content, owner and mode, and the planted file is left to its owner.
TEST_F(SharedFolders, TemporaryFileOfAnotherUserIsNeverUsed) {
  for (const bool sticky : {false, true}) {
    for (const bool old_output : {false, true}) {
      SCOPED_TRACE(std::string(sticky ? "sticky" : "plain") + " folder, " +
                   (old_output ? "an old output of root, 0600" : "no output yet"));
      const std::string folder =
          shared_folder(std::string(sticky ? "s" : "p") + (old_output ? "-old" : "-new"), sticky, false);
      const std::string out = folder + "/nomina.txt", planted = folder + "/.nomina.txt.plema-tmp";
      if (old_output) {
        write_file(out, "old\r\n");
        chmod(out.c_str(), 0600);
      }
      ASSERT_TRUE(as_nobody([&] {
        write_file(planted, "planted\r\n");
        return fs::exists(planted);
      }));
      const PlemaRun r = export_to(out);
      EXPECT_NE(r.status, 0) << r.output;
      EXPECT_NE(r.output.find("el archivo temporal " + planted + " es del usuario nobody"), std::string::npos)
          << r.output;
      EXPECT_EQ(r.output.find(kFinished), std::string::npos) << r.output;
      struct stat st {};
      if (old_output) {
        EXPECT_EQ(read_file(out), "old\r\n");
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
      } else {
        EXPECT_FALSE(fs::exists(out));
      }
      EXPECT_EQ(read_file(planted), "planted\r\n");
      ASSERT_EQ(stat(planted.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, nobody_uid_);
    }
  }
}

// In a sticky folder that everybody may write, a link, to the file or to a
// folder on the way, is followed only when it belongs to the exporting user
// or to the folder's owner; in a folder without the sticky bit, as
// everywhere else, any link is followed.
TEST_F(SharedFolders, LinkOfAnotherUserInAStickyFolderIsNotFollowed) {
  const std::string secret_folder = dir_.file("root-only");
  fs::create_directory(secret_folder);
  chmod(secret_folder.c_str(), 0700);
  const struct {
    const char* name;
    bool sticky, folder_of_nobody, link_of_nobody, to_folder, followed;
  } cases[] = {
      {"sticky folder of root, link of nobody", true, false, true, false, false},
      {"sticky folder of root, link of nobody to a folder", true, false, true, true, false},
      {"sticky folder of root, link of root", true, false, false, false, true},
      {"sticky folder of nobody, link of nobody", true, true, true, false, true},
      {"plain shared folder, link of nobody", false, false, true, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = shared_folder("f" + std::to_string(++n), c.sticky, c.folder_of_nobody);
    const std::string file = "file" + std::to_string(n), target = secret_folder + "/" + file;
    if (!c.to_folder) write_file(target, "secret\r\n");
    const std::string link = folder + (c.to_folder ? "/dir" : "/report.txt");
    const std::string link_to = c.to_folder ? secret_folder : target;
    if (c.link_of_nobody)
      ASSERT_TRUE(as_nobody([&] { return symlink(link_to.c_str(), link.c_str()) == 0; }));
    else
      fs::create_symlink(link_to, link);
    const PlemaRun r = export_to(c.to_folder ? link + "/" + file : link);
    if (c.followed) {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_NE(read_file(target), "secret\r\n");
    } else {
      EXPECT_NE(r.status, 0) << r.output;
      EXPECT_NE(r.output.find(link + " is a link of user nobody"), std::string::npos) << r.output;
      if (c.to_folder)
        EXPECT_FALSE(fs::exists(target));
      else
        EXPECT_EQ(read_file(target), "secret\r\n");
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  }
  // A trace file is appended to: the same link is not followed for it.
  const std::string link = dir_.file("f1/report.txt"), target = secret_folder + "/file1";
  const PlemaRun r = run_plema({"export", "--db", db_, "--year", kDataYear, "--month", "03", "--company",
                                kDataCompany, "--out", dir_.file("out.txt"), "--trace-file", link, "--set",
                                "Visualizar DLL PLEMA=1"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find(link + " is a link of user nobody"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(target), "secret\r\n");
}

// A stranger's file or pipe in a sticky folder that others may write (/tmp),
// planted where the trace or the output goes, is never written into, as the
// system's protected_regular and protected_fifos rules have it whatever they
// are set to: the run is refused, naming the owner, and nothing reaches the
// file or the pipe's reader. An old output of a stranger there is not
// replaced either, and no temporary file is made for it.
TEST_F(SharedFolders, StrangersFileOrPipeInAStickyFolderIsNeverWrittenInto) {
  const std::string folder = shared_folder("sticky", true, false);
  const struct {
    const char* name;
    bool pipe, as_trace;
    const char* says;
  } cases[] = {
      {"a file as the trace", false, true, " is a file of user nobody in a sticky folder"},
      {"a pipe as the trace", true, true, " is a pipe of user nobody in a sticky folder"},
      {"a file as the output", false, false, "es del usuario nobody, en una carpeta con sticky bit"},
      {"a pipe as the output", true, false, " is a pipe of user nobody in a sticky folder"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string planted = folder + "/planted" + std::to_string(++n);
    ASSERT_TRUE(as_nobody([&] {
      if (c.pipe) return mkfifo(planted.c_str(), 0666) == 0;
      write_file(planted, "nobody's\r\n");
      return chmod(planted.c_str(), 0666) == 0;
    }));
    // A reader that takes what reaches the pipe, so that the pipe is open.
    const int reader = c.pipe ? ::open(planted.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const std::string out = c.as_trace ? dir_.file("out" + std::to_string(n) + ".txt") : planted;
    const PlemaRun r = run_plema(export_args(out, c.as_trace ? planted : ""));
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(kFinished), std::string::npos) << r.output;
    if (c.pipe) {
      char byte;
      EXPECT_LE(::read(reader, &byte, 1), 0) << "a byte reached the stranger's pipe";
      ::close(reader);
    } else {
      EXPECT_EQ(read_file(planted), "nobody's\r\n");
    }
    EXPECT_FALSE(fs::exists(platform::temporary_path(planted)));
  }
}

// In a folder that is not sticky, another user's old output gives the new
// one neither its owner nor its permission bits: the payroll is the
// exporting user's, with the bits of any file it creates.
TEST_F(SharedFolders, AnotherUsersOldOutputGivesNoModeOrOwner) {
  const std::string out = shared_folder("plain", false, false) + "/nomina.txt";
  ASSERT_TRUE(as_nobody([&] {
    write_file(out, "old\r\n");
    return chmod(out.c_str(), 0666) == 0;
  }));
  const mode_t mask = umask(0);
  umask(mask);
  const PlemaRun r = export_to(out);
  ASSERT_EQ(r.status, 0) << r.output;
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// The name is looked at, then the file opened: a stranger who puts a link
// at the name in between (the run held still there) gets nothing written
// through it, nor the link replaced by the output: the file is opened
// without following a last link, and the run is refused.
TEST_F(SharedFolders, LinkPutAtTheNameAfterItsCheckIsNotFollowed) {
  const std::string folder = shared_folder("race", true, false), secret_folder = dir_.file("secret");
  fs::create_directory(secret_folder);
  chmod(secret_folder.c_str(), 0711);
  for (const bool as_trace : {true, false}) {
    SCOPED_TRACE(as_trace ? "the trace" : "the output");
    const std::string secret = secret_folder + (as_trace ? "/t" : "/o");
    write_file(secret, "secret\r\n");
    const std::string name = folder + (as_trace ? "/trace" : "/out.txt");
    const StopAt stop("opening");
    PlemaProcess p(as_trace ? export_args(dir_.file("t-out.txt"), name) : export_args(name));
    ASSERT_TRUE(p.wait_stopped()) << p.output();
    ASSERT_TRUE(as_nobody([&] { return symlink(secret.c_str(), name.c_str()) == 0; }));
    p.signal(SIGCONT);
    // The output's own opening stops again after the trace's.
    while (p.wait_stopped()) p.signal(SIGCONT);
    const PlemaRun r = p.finish();
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(name + " was made a link while it was opened: it is not followed"), std::string::npos)
        << r.output;
    EXPECT_EQ(read_file(secret), "secret\r\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name)));
  }
}

// In a folder that others may write, another user who renames a file of
// theirs over the export's temporary file right before the rename (the run
// held still there) gets no export recorded for it: the run fails, saying
// so, and the journal knows no export that left the file now under the name.
TEST_F(SharedFolders, TemporaryFileReplacedBeforeTheRenameIsNoExport) {
  const std::string folder = shared_folder("swap", false, false), out = folder + "/nomina.txt";
  const std::string temp = platform::temporary_path(out), planted = folder + "/planted";
  const StopAt stop("publishing");
  PlemaProcess p(export_args(out));
  ASSERT_TRUE(p.wait_stopped()) << p.output();
  ASSERT_TRUE(as_nobody([&] {
    write_file(planted, "planted\r\n");
    return rename(planted.c_str(), temp.c_str()) == 0;
  }));
  p.signal(SIGCONT);
  const PlemaRun r = p.finish();
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("fue reemplazado por otro archivo antes de renombrarse"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(kFinished), std::string::npos) << r.output;
  const PlemaRun v = run_plema({"verify", out, "--db", db_});
  EXPECT_EQ(v.output.find("left exactly this file"), std::string::npos) << v.output;
}

}  // namespace
}  // namespace plema_test

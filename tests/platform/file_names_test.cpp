#include "platform/file_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/linefile.h"
#include "support/file_lines.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class FileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::guard_file(db_, "the host database " + db_);
    platform::guard_file(trace_, "the trace file " + trace_, true);
  }
  void TearDown() override {
    platform::unguard_file(db_);
    platform::unguard_file(trace_);
  }
  std::string path(const std::string& name) const { return dir_.file(name); }

  plema_test::TempDir dir_;
  std::string db_ = dir_.file("h.db");        // does not exist yet
  std::string trace_ = dir_.file("t.trace");
};

// Every spelling of a guarded file is refused as an output, whether it
// exists or not: another folder spelling, a link (dangling too), a hard
// link, a name whose temporary file is the guarded one. Other names, and a
// device even when it is guarded, pass.
TEST_F(FileNamesTest, OutputThatIsAGuardedFileIsRefusedInEverySpelling) {
  fs::create_symlink(db_, path("dangling"));
  fs::create_directories(path("sub"));
  const std::string temp_trace = path(".o.txt.plema-tmp");
  platform::guard_file(temp_trace, "the trace file " + temp_trace, true);
  platform::guard_file("/dev/null", "the trace file /dev/null", true);
  const struct {
    std::string name, refusal;
  } cases[] = {
      {db_, "it is the host database " + db_},
      {path("sub/../h.db"), "it is the host database " + db_},
      {path("./h.db"), "it is the host database " + db_},
      {path("dangling"), "it is the host database " + db_},
      {trace_, "it is the trace file " + trace_},
      {path("o.txt"), "its temporary file " + temp_trace + " is the trace file " + temp_trace},
      {path("other.txt"), ""},
      {path("h.db2"), ""},
      {"/dev/null", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::output_refusal(c.name), c.refusal) << c.name;

  plema_test::write_file(db_, "SQLite");
  fs::create_hard_link(db_, path("hard"));
  EXPECT_EQ(platform::output_refusal(path("hard")), "it is the host database " + db_);
  EXPECT_EQ(platform::output_refusal(path("free"), {{path("free"), "the interface file"}}),
            "it is the interface file");

  platform::unguard_file(temp_trace);
  platform::unguard_file("/dev/null");
  EXPECT_EQ(platform::output_refusal(path("o.txt")), "");
}

// A trace is appended to, and threads may share one: only the files that
// are no trace are refused to it.
TEST_F(FileNamesTest, TraceIsRefusedOnlyAsAGuardedFileThatIsNoTrace) {
  EXPECT_EQ(platform::trace_refusal(path("./h.db")), "it is the host database " + db_);
  EXPECT_EQ(platform::trace_refusal(trace_), "");
  EXPECT_EQ(platform::trace_refusal(path("other")), "");
}

// A name of the form of an export's temporary file (".NAME.plema-tmp"),
// which another export may be writing, is no output, page or trace, also
// through a link; names that only look alike pass.
TEST_F(FileNamesTest, NamesOfTemporaryFilesAreRefused) {
  const std::string refused =
      "it is named like the temporary file of an export (.NAME.plema-tmp), which another export may be writing";
  fs::create_symlink(path(".x.txt.plema-tmp"), path("to-temp"));
  const struct {
    std::string name;
    bool refused;
  } cases[] = {
      {path(".x.txt.plema-tmp"), true}, {path("to-temp"), true},        {path("x.txt.plema-tmp"), false},
      {path(".plema-tmp"), false},      {path(".x.plema-tmp.txt"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::output_refusal(c.name), c.refused ? refused : "");
    EXPECT_EQ(platform::trace_refusal(c.name), c.refused ? refused : "");
  }
}

// A stream of the process is named as given, never as the folder of this
// process's descriptors that its link goes through.
TEST_F(FileNamesTest, AStreamIsNamedAsGiven) {
  EXPECT_EQ(platform::resolved_path("/dev/fd/1"), "/dev/fd/1");
  EXPECT_EQ(platform::resolved_path("/dev/stdout"), "/dev/stdout");
}

// The line file refuses a guarded name itself, whatever handed it the name,
// and touches nothing.
TEST_F(FileNamesTest, LineFileNeverOpensAGuardedName) {
  plema_test::write_file(db_, "SQLite");
  for (const bool keep_old : {false, true}) {
    platform::LineFile f(4);
    f.set_name(path("sub/../h.db"));
    EXPECT_FALSE(keep_old ? f.open(platform::kReadWriteDenyWrite) : f.create());
    EXPECT_EQ(f.error(), "it is the host database " + db_ + ": give another name");
    EXPECT_FALSE(fs::exists(platform::temporary_path(db_)));
  }
  EXPECT_EQ(plema_test::read_file(db_), "SQLite");
}

// A folder entry holds 255 bytes: ".NAME.plema-tmp" for a name of up to 244,
// a shorter form of the same shape for longer ones, which two names with the
// same beginning still do not share; a name of 254 bytes is published.
TEST_F(FileNamesTest, LongNamesGetATemporaryNameThatFits) {
  const std::string fits(244, 'a');
  EXPECT_EQ(fs::path(platform::temporary_path(path(fits))).filename(), "." + fits + ".plema-tmp");
  const std::string a = std::string(253, 'n') + "a", b = std::string(253, 'n') + "b";
  const std::string ta = fs::path(platform::temporary_path(path(a))).filename();
  const std::string tb = fs::path(platform::temporary_path(path(b))).filename();
  EXPECT_LE(ta.size(), 255u);
  EXPECT_EQ(ta.front(), '.');
  EXPECT_TRUE(ta.ends_with(".plema-tmp")) << ta;
  EXPECT_NE(ta, tb);
  for (const std::string& name : {fits + "0123456789", a}) {
    platform::LineFile f(4);
    f.set_name(path(name));
    ASSERT_TRUE(f.create()) << name.size() << ": " << f.error();
    ASSERT_TRUE(f.append("ABCD"));
    ASSERT_TRUE(f.close()) << f.error();
    EXPECT_EQ(plema_test::read_file(path(name)), "ABCD\r\n");
  }
}

// The system follows 40 links and no more: a chain of 41 is refused with
// its reason, and its last link is left a link.
TEST_F(FileNamesTest, ChainOfMoreThanFortyLinksIsRefused) {
  for (const int links : {40, 41}) {
    SCOPED_TRACE(links);
    const std::string prefix = path("c" + std::to_string(links) + "-");
    for (int i = 0; i < links; ++i)
      fs::create_symlink(prefix + std::to_string(i + 1), prefix + std::to_string(i));
    const std::string end = prefix + std::to_string(links);
    platform::LineFile f(4);
    f.set_name(prefix + "0");
    if (links == 40) {
      ASSERT_TRUE(f.create()) << f.error();
      ASSERT_TRUE(f.close()) << f.error();
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(end)));
    } else {
      EXPECT_FALSE(f.create());
      EXPECT_EQ(f.error(), "Too many levels of symbolic links");
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(prefix + "40")));
      EXPECT_FALSE(fs::exists(fs::symlink_status(end)));
    }
  }
}

}  // namespace

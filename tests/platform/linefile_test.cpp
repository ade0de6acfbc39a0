#include "platform/linefile.h"

#include "support/file_lines.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using platform::kReadWriteDenyWrite;
using platform::LineFile;
using plema_test::read_file;
using plema_test::write_file;

namespace {

class LineFileTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }

  plema_test::TempDir dir_;
};

// A record of the file's width: the text, then blanks.
std::string record(const std::string& text, std::size_t width) {
  std::string r = text;
  r.resize(width, ' ');
  return r;
}

TEST_F(LineFileTest, WritesEveryRecordAtFullWidthWithCrLf) {
  LineFile f(8);
  f.set_name(path("out.txt"));
  ASSERT_TRUE(f.create()) << f.error();
  EXPECT_TRUE(f.is_open());
  ASSERT_TRUE(f.append(record("H1", 8).c_str()));
  ASSERT_TRUE(f.append(record("", 8).c_str()));
  ASSERT_TRUE(f.append("\xe9\xf1\x80" "12345"));  // bytes pass unchanged
  ASSERT_TRUE(f.close()) << f.error();
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(read_file(path("out.txt")),
            "H1      \r\n        \r\n\xe9\xf1\x80" "12345\r\n");
}

TEST_F(LineFileTest, OpenAppendsAfterExistingLinesAndNeedsTheFile) {
  LineFile f(4);
  f.set_name(path("missing.txt"));
  EXPECT_FALSE(f.open(kReadWriteDenyWrite));
  EXPECT_EQ(f.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(path("missing.txt"))) << "open must not create";

  write_file(path("old.txt"), "AAAA\r\n");
  f.set_name(path("old.txt"));
  ASSERT_TRUE(f.open(kReadWriteDenyWrite)) << f.error();
  ASSERT_TRUE(f.append("BBBB"));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(read_file(path("old.txt")), "AAAA\r\nBBBB\r\n");
}

TEST_F(LineFileTest, CreateEmptiesAnExistingFile) {
  write_file(path("old.txt"), "AAAA\r\nCCCC\r\n");
  LineFile f(4);
  f.set_name(path("old.txt"));
  ASSERT_TRUE(f.create());
  ASSERT_TRUE(f.close());
  EXPECT_EQ(read_file(path("old.txt")), "");
}

TEST_F(LineFileTest, ManyLinesPassTheBufferWhole) {
  // More lines than one buffer holds, of a width that does not divide it.
  const std::size_t width = 247, lines = 3000;
  LineFile f(width);
  f.set_name(path("big.txt"));
  ASSERT_TRUE(f.create());
  std::string expected;
  for (std::size_t i = 0; i < lines; ++i) {
    std::string r = record(std::to_string(i), width);
    ASSERT_TRUE(f.append(r.c_str()));
    expected += r + "\r\n";
  }
  ASSERT_TRUE(f.close()) << f.error();
  EXPECT_EQ(read_file(path("big.txt")), expected);
}

TEST_F(LineFileTest, ASecondWriterIsRefusedWhileTheFirstHoldsTheFile) {
  write_file(path("shared.txt"), "");
  LineFile first(4), second(4);
  first.set_name(path("shared.txt"));
  second.set_name(path("shared.txt"));
  ASSERT_TRUE(first.open(kReadWriteDenyWrite));

  EXPECT_FALSE(second.open(kReadWriteDenyWrite));
  EXPECT_EQ(second.error(), "the file is in use by another export");
  // Emptying or removing it would lose the first writer's lines.
  EXPECT_FALSE(second.create());
  EXPECT_EQ(second.error(), "the file is in use by another export");
  EXPECT_FALSE(second.remove());
  EXPECT_TRUE(fs::exists(path("shared.txt")));

  ASSERT_TRUE(first.append("1111"));
  ASSERT_TRUE(first.close());
  ASSERT_TRUE(second.open(kReadWriteDenyWrite)) << second.error();
  ASSERT_TRUE(second.append("2222"));
  ASSERT_TRUE(second.close());
  EXPECT_EQ(read_file(path("shared.txt")), "1111\r\n2222\r\n");
}

TEST_F(LineFileTest, OthersMayStillReadAnOpenFile) {
  write_file(path("r.txt"), "AAAA\r\n");
  LineFile f(4);
  f.set_name(path("r.txt"));
  ASSERT_TRUE(f.open(kReadWriteDenyWrite));
  EXPECT_EQ(read_file(path("r.txt")), "AAAA\r\n");
  f.close();
}

// A full device refuses the lines: a record still in the buffer fails the
// close, a buffer that fills fails the append that flushes it; the close
// after that fails too, and the file is closed either way.
TEST_F(LineFileTest, AFullDiskIsReportedByTheWriteThatMeetsIt) {
  const struct {
    const char* name;
    std::size_t width;
    int records;             // appended unless one fails first
    bool fails_on_append;    // false: every append is taken, the close fails
  } cases[] = {
      {"one record, buffered", 4, 1, false},
      {"long records that fill the buffer", 1000, 200, true},
      {"short records that fill the buffer", 4, 20000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineFile f(c.width);
    f.set_name("/dev/full");
    ASSERT_TRUE(f.open(kReadWriteDenyWrite)) << f.error();
    const std::string r = record("X", c.width);
    bool failed = false;
    for (int i = 0; i < c.records && !failed; ++i) failed = !f.append(r.c_str());
    EXPECT_EQ(failed, c.fails_on_append) << "a failed flush went unreported";
    if (failed) {
      EXPECT_EQ(f.error(), "No space left on device");
    }
    EXPECT_FALSE(f.close());
    EXPECT_EQ(f.error(), "No space left on device");
    EXPECT_FALSE(f.is_open());
  }
}

TEST_F(LineFileTest, FileRemovedWhileOpenFailsItsClose) {
  const std::string folder = path("gone");
  fs::create_directories(folder);
  LineFile f(4);
  f.set_name(folder + "/out.txt");
  ASSERT_TRUE(f.create()) << f.error();
  ASSERT_TRUE(f.append("ABCD"));
  fs::remove_all(folder);
  EXPECT_FALSE(f.close());
  EXPECT_NE(f.error().find("removed"), std::string::npos) << f.error();
}

TEST_F(LineFileTest, AShortWriteLeavesNoTornLine) {
  // A file size limit makes the system take only part of the buffer, as a
  // disk that fills up midway would.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 1050;

  LineFile f(98);  // 100 bytes a line
  f.set_name(path("short.txt"));
  ASSERT_TRUE(f.create());
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(f.append(record(std::to_string(i), 98).c_str()));
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool closed = f.close();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(closed);
  EXPECT_EQ(f.error(), "File too large");
  const std::string bytes = read_file(path("short.txt"));
  ASSERT_EQ(bytes.size(), 1000u) << "the file must end with a whole line";
  EXPECT_EQ(bytes.substr(900, 2), "9 ");
  EXPECT_EQ(bytes.substr(998), "\r\n");
}

TEST_F(LineFileTest, RemoveAndItsFailure) {
  write_file(path("gone.txt"), "AAAA\r\n");
  LineFile f(4);
  f.set_name(path("gone.txt"));
  EXPECT_TRUE(f.remove());
  EXPECT_FALSE(fs::exists(path("gone.txt")));
  EXPECT_FALSE(f.remove());
  EXPECT_EQ(f.error(), "No such file or directory");
}

// Emptying the output (remove, create) never removes or truncates what is
// not a regular file: a device or a pipe named as the output stays as it is.
TEST_F(LineFileTest, EmptyingLeavesWhatIsNotARegularFile) {
  const std::string pipe = path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  LineFile f(4);
  f.set_name(pipe);
  EXPECT_FALSE(f.remove());
  EXPECT_EQ(f.error(), "not a plain file: left in place");
  ASSERT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(f.create()) << f.error();
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// Emptying a name that is a link empties what it names in place: the link
// stays, its file gets the new lines, and a device (nothing to cut) is fine.
TEST_F(LineFileTest, EmptyingALinkLeavesTheLinkInPlace) {
  write_file(path("target.txt"), "AAAA\r\n");
  fs::create_symlink(path("target.txt"), path("file-link"));
  fs::create_symlink("/dev/null", path("device-link"));
  for (const char* name : {"file-link", "device-link"}) {
    SCOPED_TRACE(name);
    LineFile f(4);
    f.set_name(path(name));
    EXPECT_FALSE(f.remove());
    EXPECT_TRUE(fs::is_symlink(path(name)));
    ASSERT_TRUE(f.create()) << f.error();
    ASSERT_TRUE(f.append("BBBB"));
    ASSERT_TRUE(f.close()) << f.error();
  }
  EXPECT_EQ(read_file(path("target.txt")), "BBBB\r\n");
}

TEST_F(LineFileTest, AppendWithoutAnOpenFileFails) {
  LineFile f(4);
  EXPECT_FALSE(f.append("AAAA"));
  EXPECT_FALSE(f.error().empty());
  EXPECT_TRUE(f.close()) << "closing a closed file is harmless";
}

TEST_F(LineFileTest, LongNamesAreHeldWhole) {
  const std::string sub = path(std::string(70, 'd'));
  fs::create_directories(sub);
  const std::string name = sub + "/" + std::string(100, 'n') + ".txt";
  LineFile f(4);
  f.set_name(name);
  EXPECT_EQ(f.name(), name);
  ASSERT_TRUE(f.create()) << f.error();
  ASSERT_TRUE(f.close());
  EXPECT_TRUE(fs::exists(name));
}

TEST_F(LineFileTest, DestructorWritesWhatIsBuffered) {
  {
    LineFile f(4);
    f.set_name(path("d.txt"));
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.append("ZZZZ"));
  }
  EXPECT_EQ(read_file(path("d.txt")), "ZZZZ\r\n");
}

}  // namespace

#include "platform/linefile.h"

#include "support/file_lines.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using platform::kReadWriteDenyWrite;
using platform::LineFile;
using platform::temporary_path;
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

// A control byte (below 0x20, and 0x7F) is a blank wherever it stands in a
// record; every other byte passes as it is.
TEST_F(LineFileTest, ControlBytesAreBlanksWhereverTheyStand) {
  const std::size_t width = 21;
  const std::string controls("\x00\x01\x09\x0A\x0D\x1F\x7F", 7);
  const std::string kept = "\x20\x7E\x80\xFF\x9D";
  LineFile f(width);
  f.set_name(path("controls.txt"));
  ASSERT_TRUE(f.create()) << f.error();
  std::string expected;
  for (std::size_t at = 0; at < width; ++at)
    for (char c : controls + kept) {
      std::string r(width, 'x');
      r[at] = c;
      r[width - 1 - at] = c;
      ASSERT_TRUE(f.append(r.data()));
      const char written = controls.find(c) != std::string::npos ? ' ' : c;
      std::string line(width, 'x');
      line[at] = written;
      line[width - 1 - at] = written;
      expected += line + "\r\n";
    }
  ASSERT_TRUE(f.close()) << f.error();
  EXPECT_EQ(read_file(path("controls.txt")), expected);
}

TEST_F(LineFileTest, OpenAppendsAfterExistingLinesAndNeedsTheFile) {
  LineFile f(4);
  f.set_name(path("missing.txt"));
  EXPECT_FALSE(f.open(kReadWriteDenyWrite));
  EXPECT_EQ(f.error(), "no existe");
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

// A second writer of the same name, while the first writes, is refused
// whether either erases or appends and whether the name exists yet; it
// touches neither the name nor the first writer's lines.
TEST_F(LineFileTest, ASecondWriterIsRefusedWhileTheFirstHoldsTheName) {
  for (bool exists : {true, false}) {
    for (bool first_erases : {true, false}) {
      for (bool second_erases : {true, false}) {
        if (!exists && !first_erases) continue;   // appending needs the file
        SCOPED_TRACE(std::string(exists ? "existing" : "new") + (first_erases ? ", create" : ", open") +
                     (second_erases ? " then create" : " then open"));
        const std::string name = path("shared.txt");
        fs::remove(name);
        if (exists) write_file(name, "0000\r\n");
        LineFile first(4), second(4);
        first.set_name(name);
        second.set_name(name);
        ASSERT_TRUE(first_erases ? first.create() : first.open(kReadWriteDenyWrite)) << first.error();
        ASSERT_TRUE(first.append("1111"));
        EXPECT_FALSE(second_erases ? second.create() : second.open(kReadWriteDenyWrite));
        if (exists || second_erases) {
          EXPECT_EQ(second.error(), "otra exportación está escribiendo el archivo: espere a que termine");
        }
        ASSERT_TRUE(first.close()) << first.error();
        const std::string expected = std::string(exists && !first_erases ? "0000\r\n" : "") + "1111\r\n";
        EXPECT_EQ(read_file(name), expected);
        // Once the first is done, the name is free again.
        ASSERT_TRUE(second.open(kReadWriteDenyWrite)) << second.error();
        ASSERT_TRUE(second.append("2222"));
        ASSERT_TRUE(second.close());
        EXPECT_EQ(read_file(name), expected + "2222\r\n");
      }
    }
  }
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
      EXPECT_EQ(f.error(), "no queda espacio en el disco: libere espacio y exporte de nuevo");
    }
    EXPECT_FALSE(f.close());
    EXPECT_EQ(f.error(), "no queda espacio en el disco: libere espacio y exporte de nuevo");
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
  EXPECT_NE(f.error().find("se borró"), std::string::npos) << f.error();
}

// A file size limit makes the system take only part of the buffer, as a disk
// that fills up midway would. Published in one step, the name keeps its old
// content; written in place (a second hard link), the file ends with a
// whole line.
TEST_F(LineFileTest, AShortWriteLeavesTheOldContentOrNoTornLine) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 1050;
  for (bool hard_linked : {false, true}) {
    SCOPED_TRACE(hard_linked ? "in place" : "published");
    const std::string name = path(hard_linked ? "linked.txt" : "short.txt");
    write_file(name, "old\r\n");
    if (hard_linked) fs::create_hard_link(name, path("other-link"));
    LineFile f(98);  // 100 bytes a line
    f.set_name(name);
    ASSERT_TRUE(f.create());
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(f.append(record(std::to_string(i), 98).c_str()));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool closed = f.close();
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(closed);
    EXPECT_EQ(f.error(), "el archivo supera el tamaño permitido");
    const std::string bytes = read_file(name);
    if (!hard_linked) {
      EXPECT_EQ(bytes, "old\r\n");
      continue;
    }
    ASSERT_EQ(bytes.size(), 1000u) << "the file must end with a whole line";
    EXPECT_EQ(bytes.substr(900, 2), "9 ");
    EXPECT_EQ(bytes.substr(998), "\r\n");
  }
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(fs::exists(temporary_path(path("short.txt"))));
}

// Until close() the name holds its old content, whatever was appended (more
// than one buffer); a dropped file leaves it so. Nothing but the file is left
// in the folder either way.
TEST_F(LineFileTest, TheNameKeepsItsOldContentUntilTheClose) {
  const std::string big = record("X", 247);
  for (bool erase : {true, false}) {
    for (bool publish : {true, false}) {
      SCOPED_TRACE(std::string(erase ? "create" : "open") + (publish ? ", close" : ", discard"));
      const std::string name = path("out.txt");
      write_file(name, "OLD\r\n");
      std::string lines;
      {
        LineFile f(247);
        f.set_name(name);
        ASSERT_TRUE(erase ? f.create() : f.open(kReadWriteDenyWrite)) << f.error();
        for (int i = 0; i < 1000; ++i) {
          ASSERT_TRUE(f.append(big.c_str()));
          lines += big + "\r\n";
        }
        EXPECT_EQ(read_file(name), "OLD\r\n");
        if (publish) {
          ASSERT_TRUE(f.close()) << f.error();
        } else {
          f.discard();
        }
        EXPECT_FALSE(f.is_open());
      }
      EXPECT_EQ(read_file(name), !publish ? "OLD\r\n" : erase ? lines : "OLD\r\n" + lines);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
    }
  }
}

// The new file takes the permission bits and group of the user's own old
// file; the old file of another user (as root) gives neither its bits nor
// its owner: the new file is this user's, with the bits of any file the
// process creates, as is a file new to the folder.
TEST_F(LineFileTest, ThePublishedFileKeepsTheModeOfTheUsersOwnFile) {
  const std::string name = path("private.txt");
  write_file(name, "");
  ASSERT_EQ(chmod(name.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(name.c_str(), 0, 4343), 0);
  }
  LineFile f(4);
  f.set_name(name);
  ASSERT_TRUE(f.create());
  ASSERT_TRUE(f.close()) << f.error();
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777u, 0640u);
  if (root) {
    EXPECT_EQ(st.st_gid, 4343u);
    ASSERT_EQ(chown(name.c_str(), 4242, 4343), 0);
    ASSERT_EQ(chmod(name.c_str(), 0666), 0);
    const mode_t was = umask(027);
    const bool replaced = f.create() && f.close();
    umask(was);
    ASSERT_TRUE(replaced) << f.error();
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777u, 0640u) << "another user's bits";
  }

  const mode_t saved = umask(027);
  f.set_name(path("fresh.txt"));
  const bool made = f.create() && f.close();
  umask(saved);
  ASSERT_TRUE(made) << f.error();
  ASSERT_EQ(stat(path("fresh.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777u, 0640u);
  if (!root) GTEST_SKIP() << "another user's file and the group need root";
}

// A link is followed and the file it names replaced, also a link whose file
// does not exist yet; the link itself stays.
TEST_F(LineFileTest, LinksAreFollowed) {
  fs::create_directories(path("real"));
  write_file(path("real/target.txt"), "AAAA\r\n");
  fs::create_symlink("real/target.txt", path("link"));
  fs::create_symlink("real/later.txt", path("dangling"));
  for (const char* name : {"link", "dangling"}) {
    SCOPED_TRACE(name);
    LineFile f(4);
    f.set_name(path(name));
    ASSERT_TRUE(f.create()) << f.error();
    ASSERT_TRUE(f.append("BBBB"));
    ASSERT_TRUE(f.close()) << f.error();
    EXPECT_TRUE(fs::is_symlink(path(name)));
  }
  EXPECT_EQ(read_file(path("real/target.txt")), "BBBB\r\n");
  EXPECT_EQ(read_file(path("real/later.txt")), "BBBB\r\n");
}

// A rename would split a file's hard links: such a file is written in place,
// every name sees the new lines, and the writer is warned.
TEST_F(LineFileTest, AHardLinkedFileIsWrittenInPlaceWithAWarning) {
  write_file(path("one.txt"), "AAAA\r\n");
  fs::create_hard_link(path("one.txt"), path("two.txt"));
  LineFile f(4);
  f.set_name(path("one.txt"));
  ASSERT_TRUE(f.open(kReadWriteDenyWrite)) << f.error();
  EXPECT_NE(f.warning().find("otros enlaces duros"), std::string::npos) << f.warning();
  ASSERT_TRUE(f.append("BBBB"));
  ASSERT_TRUE(f.close()) << f.error();
  EXPECT_EQ(read_file(path("two.txt")), "AAAA\r\nBBBB\r\n");
  EXPECT_EQ(fs::hard_link_count(path("one.txt")), 2u);

  write_file(path("plain.txt"), "");
  f.set_name(path("plain.txt"));
  ASSERT_TRUE(f.create());
  EXPECT_EQ(f.warning(), "");
  f.discard();
}

// Appending after a torn last line would glue the first new line to it.
TEST_F(LineFileTest, AppendingToAFileWithoutAWholeLastLineIsRefused) {
  for (const char* old : {"AAAA\r\nBB", "AAAA\r", "A"}) {
    SCOPED_TRACE(old);
    write_file(path("torn.txt"), old);
    LineFile f(4);
    f.set_name(path("torn.txt"));
    EXPECT_FALSE(f.open(kReadWriteDenyWrite));
    EXPECT_EQ(f.error(), "el archivo no termina en una línea entera (CR LF): exporte de nuevo con --erase");
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(read_file(path("torn.txt")), old);
    EXPECT_FALSE(fs::exists(temporary_path(path("torn.txt"))));
    ASSERT_TRUE(f.create()) << "erasing is the way out";
    f.discard();
  }
}

// A temporary file left by a killed run (any content, even made read-only
// just before its rename) is taken over by the next writer of the name.
TEST_F(LineFileTest, ATemporaryFileLeftBehindIsTakenOver) {
  const std::string temp = temporary_path(path("out.txt"));
  EXPECT_EQ(temp, path(".out.txt.plema-tmp"));
  write_file(temp, "leftover, no whole line");
  ASSERT_EQ(chmod(temp.c_str(), 0444), 0);
  LineFile f(4);
  f.set_name(path("out.txt"));
  ASSERT_TRUE(f.create()) << f.error();
  ASSERT_TRUE(f.append("NEW "));
  ASSERT_TRUE(f.close()) << f.error();
  EXPECT_EQ(read_file(path("out.txt")), "NEW \r\n");
  EXPECT_FALSE(fs::exists(temp));
}

// A pipe is written in place and opened without waiting for a reader: with
// none the open fails at once, with one the lines go through it.
TEST_F(LineFileTest, APipeWithoutAReaderIsRefusedAtOnce) {
  const std::string pipe = path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  LineFile f(4);
  f.set_name(pipe);
  EXPECT_FALSE(f.create());
  EXPECT_EQ(f.error(), "ningún programa está leyendo de la tubería");
  EXPECT_FALSE(f.open(kReadWriteDenyWrite));

  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(f.create()) << f.error();
  ASSERT_TRUE(f.append("PIPE"));
  ASSERT_TRUE(f.close()) << f.error();
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 6);
  EXPECT_EQ(std::string(got, 6), "PIPE\r\n");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// An open file of the process named through /dev/fd (standard output is
// /dev/stdout): a pipe gets the lines, a regular file is written in place
// (its inode kept, no temporary file beside it).
TEST_F(LineFileTest, AnOpenFileOfTheProcessIsWrittenWhereItStands) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  LineFile f(4);
  f.set_name("/dev/fd/" + std::to_string(ends[1]));
  ASSERT_TRUE(f.create()) << f.error();
  ASSERT_TRUE(f.append("PIPE"));
  ASSERT_TRUE(f.close()) << f.error();
  ::close(ends[1]);
  char got[16] = {};
  EXPECT_EQ(::read(ends[0], got, sizeof got), 6);
  EXPECT_EQ(std::string(got, 6), "PIPE\r\n");
  ::close(ends[0]);

  write_file(path("redirected.txt"), "OLD\r\n");
  const int fd = ::open(path("redirected.txt").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  struct stat before {}, after {};
  ASSERT_EQ(fstat(fd, &before), 0);
  f.set_name("/dev/fd/" + std::to_string(fd));
  ASSERT_TRUE(f.open(kReadWriteDenyWrite)) << f.error();
  ASSERT_TRUE(f.append("NEW "));
  ASSERT_TRUE(f.close()) << f.error();
  ::close(fd);
  ASSERT_EQ(stat(path("redirected.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_file(path("redirected.txt")), "OLD\r\nNEW \r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

// Two spellings of one file resolve to one name, also before it exists.
TEST_F(LineFileTest, ResolvedPathsOfOneFileAreEqual) {
  fs::create_directories(path("d"));
  fs::create_directory_symlink(path("d"), path("dlink"));
  fs::create_symlink("d/new.txt", path("to-new"));
  const std::string file = platform::resolved_path(path("d/new.txt"));
  EXPECT_EQ(file, fs::canonical(path("d")).string() + "/new.txt");
  for (const std::string& other : {path("d/./new.txt"), path("dlink/new.txt"), path("to-new"),
                                   path("d/../d/new.txt")})
    EXPECT_EQ(platform::resolved_path(other), file) << other;
  EXPECT_NE(platform::resolved_path(path("d/other.txt")), file);
}

// Only what the file itself put in its temporary file is published: bytes
// another program appended there fail the close, and so does another file
// renamed over the temporary name right before the rename (the name then
// holds that file, and the close says so).
TEST_F(LineFileTest, OnlyTheFilesOwnTemporaryFileIsPublished) {
  const std::string name = path("out.txt"), temp = temporary_path(name), other = path("other");
  write_file(name, "OLD\r\n");
  {
    LineFile f(4);
    f.set_name(name);
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.append("ABCD"));
    std::ofstream(temp, std::ios::binary | std::ios::app) << "trace line\r\n";   // another writer
    EXPECT_FALSE(f.close());
    // The 6 bytes of the line are written over the start of the other 12.
    EXPECT_EQ(f.error(), "su archivo temporal " + temp + " tiene 12 bytes, no los 6 que esta exportación puso: " +
                             "otro programa escribió en él");
    EXPECT_EQ(read_file(name), "OLD\r\n");
    EXPECT_FALSE(fs::exists(temp));
  }
  struct Swap {
    static bool at(void* other, platform::PublishStep step, int, off_t) {
      const std::string& o = *static_cast<const std::string*>(other);
      if (step == platform::PublishStep::Renaming) {
        write_file(o, "planted\r\n");
        fs::rename(o, temporary_path(fs::path(o).parent_path() / "out.txt"));
      }
      return true;
    }
  };
  platform::observe_publication(&Swap::at, const_cast<std::string*>(&other));
  LineFile f(4);
  f.set_name(name);
  ASSERT_TRUE(f.create());
  ASSERT_TRUE(f.append("ABCD"));
  EXPECT_FALSE(f.close());
  platform::observe_publication(nullptr, nullptr);
  EXPECT_EQ(f.error(), "su archivo temporal " + temp +
                           " fue reemplazado por otro archivo antes de renombrarse: el nombre tiene ahora ese archivo, "
                           "no estas líneas");
  EXPECT_EQ(read_file(name), "planted\r\n");
}

// A file of bytes (width 0, a page) is published like a file of lines, its
// bytes as they are.
TEST_F(LineFileTest, AFileOfBytesIsPublishedAsWritten) {
  const std::string name = path("page.html");
  write_file(name, "old page");
  LineFile f(0);
  f.set_name(name);
  ASSERT_TRUE(f.create());
  const std::string big(200000, 'x');
  ASSERT_TRUE(f.write("<p>\x01\n"));
  ASSERT_TRUE(f.write(big));
  EXPECT_EQ(read_file(name), "old page");
  ASSERT_TRUE(f.close()) << f.error();
  EXPECT_EQ(read_file(name), "<p>\x01\n" + big);
}

// After fail_line_files(), the thread's line files publish nothing and say
// why; another thread's are not concerned, and "" ends it.
TEST_F(LineFileTest, AFailedRunOfTheThreadPublishesNothing) {
  const std::string name = path("out.txt");
  write_file(name, "OLD\r\n");
  LineFile f(4);
  f.set_name(name);
  ASSERT_TRUE(f.create());
  ASSERT_TRUE(f.append("ABCD"));
  platform::fail_line_files("the trace file t cannot be written: No space left on device");
  EXPECT_FALSE(f.append("EFGH"));
  EXPECT_FALSE(f.close());
  EXPECT_EQ(f.error(), "the trace file t cannot be written: No space left on device");
  EXPECT_FALSE(f.create());
  bool other_thread = false;
  std::thread([&] {
    LineFile g(4);
    g.set_name(path("other.txt"));
    other_thread = g.create() && g.append("ABCD") && g.close();
  }).join();
  EXPECT_TRUE(other_thread);
  platform::fail_line_files("");
  EXPECT_EQ(read_file(name), "OLD\r\n");
  ASSERT_TRUE(f.create());
  EXPECT_TRUE(f.close()) << f.error();
}

TEST_F(LineFileTest, AppendWithoutAnOpenFileFails) {
  LineFile f(4);
  EXPECT_FALSE(f.append("AAAA"));
  EXPECT_FALSE(f.error().empty());
  EXPECT_TRUE(f.close()) << "closing a closed file is harmless";
}

// A name that names no file is refused as opening it would be, and no
// temporary file appears anywhere for it; the reasons are in the language of
// the module's sentence they end.
TEST_F(LineFileTest, ANameOfNoFileIsRefused) {
  fs::create_directories(path("sub"));
  const std::pair<std::string, std::string> cases[] = {
      {"", "no existe"},
      {path("sub") + "/", "es una carpeta: dé el nombre de un archivo"},
      {path("new") + "/", "es una carpeta: dé el nombre de un archivo"},
      // The reason ends a Spanish sentence, and says what to do.
      {path("none") + "/out.txt", "la carpeta " + path("none") + " no existe: créela primero"},
  };
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    LineFile f(4);
    f.set_name(name);
    EXPECT_FALSE(f.create());
    EXPECT_EQ(f.error(), why);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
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

TEST_F(LineFileTest, TheDestructorDropsAFileNotClosed) {
  write_file(path("d.txt"), "OLD\r\n");
  {
    LineFile f(4);
    f.set_name(path("d.txt"));
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.append("ZZZZ"));
  }
  EXPECT_EQ(read_file(path("d.txt")), "OLD\r\n");
  EXPECT_FALSE(fs::exists(temporary_path(path("d.txt"))));
}

}  // namespace

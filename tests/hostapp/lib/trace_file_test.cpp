// The host's trace file: one line a record, appended, per thread.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "host/vordal.h"
#include "hostapp/lib/host_setup.h"
#include "support/file_lines.h"
#include "support/host_db.h"

namespace {

// Fills the current record with one repeated mark and adds it to the trace; the tests then compare
// the file byte for byte. Records reach a file only between its opening and its closing, so the
// file is read after close_trace_file or once the writing threads have ended.
void trace(char mark) {
  std::memset(vordal::RRU_RECORD(), mark, vordal::kRRUWidth);
  vordal::Add_RRU();
}

TEST(TraceFile, RecordsAreAppendedAsWholeLinesAndLostWhenNoFileIsOpen) {
  plema_test::TempDir dir;
  std::string path = dir.file("trace.txt");
  plema_test::write_file(path, "kept\r\n");
  trace('0');   // no file open: lost
  ASSERT_NO_THROW(hostapp::open_trace_file(path));
  trace('a');
  trace('b');
  hostapp::close_trace_file();
  trace('c');
  // The old text stays in front, and neither '0' nor 'c' shows: 6 + 2 * 1502 = 3010 bytes.
  std::string expected = "kept\r\n" + std::string(1500, 'a') + "\r\n" + std::string(1500, 'b') + "\r\n";
  EXPECT_EQ(plema_test::read_file(path), expected);
}

TEST(TraceFile, OpeningInAMissingFolderSaysWhy) {
  // Stays empty if nothing is thrown, and both searches below then fail.
  std::string error;
  try {
    hostapp::open_trace_file("/no/such/folder/trace.txt");
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("/no/such/folder/trace.txt"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(TraceFile, EachThreadWritesItsOwnFile) {
  plema_test::TempDir dir;
  auto writer = [&dir](char mark) {
    hostapp::open_trace_file(dir.file(std::string(1, mark)));
    for (int i = 0; i < 50; ++i) trace(mark);
  };   // the file closes when the thread ends
  std::thread a(writer, 'a'), b(writer, 'b');
  // Joining first matters: a thread's file is closed only at its end, and the threads use dir by
  // reference.
  a.join();
  b.join();
  for (char mark : {'a', 'b'}) {
    std::string line = std::string(1500, mark) + "\r\n", all;
    for (int i = 0; i < 50; ++i) all += line;
    EXPECT_EQ(plema_test::read_file(dir.file(std::string(1, mark))), all) << mark;
  }
}

}  // namespace

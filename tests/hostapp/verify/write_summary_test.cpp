#include "hostapp/verify/write_summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/linefile.h"
#include "support/temp_dir.h"

namespace {

using hostapp::WriteSummary;

std::string line(char first, std::string_view rest_at_83 = {}) {
  std::string l(247, ' ');
  l[0] = first;
  l.replace(82, rest_at_83.size(), rest_at_83);
  return l;
}

// What sha256sum says of a file: the reference the summary must agree with.
std::string sha256sum(const std::string& path) {
  std::FILE* p = popen(("sha256sum '" + path + "'").c_str(), "r");
  if (!p) return {};
  char hex[65] = {};
  const std::size_t n = std::fread(hex, 1, 64, p);
  pclose(p);
  return std::string(hex, n);
}

TEST(WriteSummary, HashesWhatItIsGiven) {
  WriteSummary s;
  s.add("ab");
  s.add("c");
  s.finish();
  EXPECT_EQ(s.sha256(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(s.bytes(), 3u);
}

// The bytes are summed up on a thread of the summary's own, a few blocks at
// a time: many more blocks than it holds at once are hashed whole and in
// the order given, and a summary left without finish() ends with them.
TEST(WriteSummary, HashesManyBlocksInTheOrderGiven) {
  plema_test::TempDir dir;
  const std::string path = dir.file("blocks.bin");
  std::string all;
  {
    WriteSummary s;
    for (int i = 0; i < 1000; ++i) {
      const std::string block(static_cast<std::size_t>(1 + i % 97), static_cast<char>('a' + i % 26));
      s.add(block);
      all += block;
    }
    s.finish();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(all.data(), 1, all.size(), f);
    std::fclose(f);
    EXPECT_EQ(s.bytes(), all.size());
    EXPECT_EQ(s.sha256(), sha256sum(path));
  }
  WriteSummary left;
  for (int i = 0; i < 100; ++i) left.add(all);
}

TEST(WriteSummary, SeesEveryLineALineFileWritesAndNothingAfterItsEnd) {
  plema_test::TempDir dir;
  const std::string path = dir.file("arc.txt");
  platform::LineFile file(247);
  file.set_name(path);
  std::uint64_t lines = 0;
  {
    WriteSummary s;
    ASSERT_TRUE(file.create()) << file.error();
    // A line of neither layout and, past the 64 KiB the file buffers,
    // detail lines with an amount too wide for its positions.
    const std::string bad = line(' ', "D415105060000###########.00");
    ASSERT_TRUE(file.append(line(' ').c_str()));
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(file.append(bad.c_str()));
    ASSERT_TRUE(file.close()) << file.error();
    s.finish();
    lines = s.findings().totals.lines;
    EXPECT_EQ(lines, 401u);
    EXPECT_EQ(s.bytes(), 401u * 249);
    EXPECT_EQ(s.findings().totals.detail_lines, 400u);
    EXPECT_EQ(s.findings().errors, 1u + 400u);
    ASSERT_EQ(s.errors().size(), WriteSummary::kKeptErrors);
    EXPECT_EQ(s.errors()[1].line, 2u);
    EXPECT_EQ(s.errors()[1].column, 96);
    EXPECT_EQ(s.sha256(), sha256sum(path));
  }
  // The summary is gone: writing on must not reach it.
  ASSERT_TRUE(file.open(platform::kReadWriteDenyWrite));
  ASSERT_TRUE(file.append(line('H').c_str()));
  EXPECT_TRUE(file.close());
}

}  // namespace

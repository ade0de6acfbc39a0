// Line files whose file goes away, or whose device refuses the lines: the
// failure is told, never a success.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/linefile.h"
#include "support/temp_dir.h"

namespace {

TEST(LineFileFaults, FileRemovedWhileOpenFailsItsClose) {
  plema_test::TempDir dir;
  platform::LineFile file(4);
  file.set_name(dir.file("out.txt"));
  ASSERT_TRUE(file.create()) << file.error();
  ASSERT_TRUE(file.append("ABCD"));
  std::filesystem::remove_all(dir.path());
  EXPECT_FALSE(file.close());
  EXPECT_NE(file.error().find("removed"), std::string::npos) << file.error();
}

TEST(LineFileFaults, FullDeviceFailsTheWriteOrTheClose) {
  platform::LineFile file(4);
  file.set_name("/dev/full");
  ASSERT_TRUE(file.open(platform::kReadWriteDenyWrite)) << file.error();
  bool ok = true;
  for (int i = 0; i < 20000 && ok; ++i) ok = file.append("ABCD");
  if (ok) ok = file.close();
  EXPECT_FALSE(ok);
  EXPECT_EQ(file.error(), "No space left on device");
}

}  // namespace

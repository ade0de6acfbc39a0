// A trace record: parts joined as they come, cut or filled out to 1500.
#include <gtest/gtest.h>

#include <string>

#include "export/trace.h"
#include "hostapp/lib/host_setup.h"
#include "support/file_lines.h"
#include "support/temp_dir.h"

namespace plema_test {
namespace {

// Writes two records through plema::TraceLine and reads the file back, checking how numbers are
// formatted and that records have a fixed width.
TEST(TraceLineTest, RecordsAreCutOrFilledTo1500) {
  TempDir dir;
  const std::string path = dir.file("trace.txt");
  ASSERT_NO_THROW(hostapp::open_trace_file(path));
  (plema::TraceLine() << " w_Valor " << 0.1 + 0.2 << " " << -0.0 << " " << 1e20 << " " << 150.25
               << " Done# " << std::int32_t{1})
      .write();
  (plema::TraceLine() << std::string(1499, 'a') << "bc").write();
  hostapp::close_trace_file();

  // 0.1 + 0.2 appears without its binary residue, and negative zero keeps its sign.
  std::string first = " w_Valor 0.3 -0 1e+20 150.25 Done# 1";
  first.resize(1500, ' ');
  // 1499 letters plus "bc" make 1501 characters, so only the "c" is cut.
  EXPECT_EQ(read_file(path), first + "\r\n" + std::string(1499, 'a') + "b\r\n");
}

}  // namespace
}  // namespace plema_test

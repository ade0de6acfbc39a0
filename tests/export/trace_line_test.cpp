// A trace record: parts joined as they come, cut or filled out to 1500.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "export/trace.h"
#include "hostapp/lib/host_setup.h"

namespace plema {
namespace {

TEST(TraceLineTest, RecordsAreCutOrFilledTo1500) {
  char pattern[] = "/tmp/plema-trace-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/trace.txt";
  ASSERT_NO_THROW(hostapp::open_trace_file(path));
  (TraceLine() << " w_Valor " << 0.1 + 0.2 << " " << -0.0 << " " << 1e20 << " " << 150.25
               << " Done# " << std::int32_t{1})
      .write();
  (TraceLine() << std::string(1499, 'a') << "bc").write();
  hostapp::close_trace_file();

  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string first = " w_Valor 0.3 -0 1e+20 150.25 Done# 1";
  first.resize(1500, ' ');
  EXPECT_EQ(bytes.str(), first + "\r\n" + std::string(1499, 'a') + "b\r\n");
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace plema

// plema demo on a PostgreSQL server: what it prints leaves a URI's password
// out, and the export it suggests writes the lines it announced.
#include <gtest/gtest.h>

#include <string>

#include "hostapp/cli/support/demo_export.h"
#include "support/host_db.h"
#include "support/pg_schema.h"

namespace {

TEST(PlemaDemoPg, LeavesThePasswordOutAndItsExportWritesTheAnnouncedLines) {
  const auto server = plema_test::test_server();
  if (!server) GTEST_SKIP() << "PLEMA_TEST_PG names no server to test on";
  plema_test::PgSchema schema(*server);
  plema_test::TempDir dir;
  // The test server trusts its local connections: the password goes unused.
  const std::string secret = "Secreto-123";
  const std::string db = plema_test::with_parameter(schema.uri(), "password=" + secret);

  const auto r = plema_test::demo_and_export({"demo", "--db", db, "--rows", "3000"}, dir.file("plema.txt"));
  ASSERT_EQ(r.demo.status, 0) << r.demo.err;
  EXPECT_EQ((r.demo.out + r.demo.err).find(secret), std::string::npos) << r.demo.out;
  EXPECT_NE(r.demo.out.find("the password is left out"), std::string::npos) << r.demo.out;
  EXPECT_EQ(r.exported.status, 0) << r.exported.err;
  EXPECT_GT(r.lines, 0u);
  EXPECT_EQ(static_cast<long>(r.lines), r.announced_lines);
  EXPECT_EQ(r.malformed_lines, 0u);

  const auto again = plema_test::run_plema({"demo", "--db", db});
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_NE(again.err.find("already holds 3000 movements"), std::string::npos) << again.err;
  EXPECT_EQ(again.err.find(secret), std::string::npos) << again.err;
}

}  // namespace

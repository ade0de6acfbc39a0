#pragma once
// The export cases that hold on every database the host supports. The
// sqlite tests run them on an SQLite file, the postgres tests on a schema of
// their own on the server PLEMA_TEST_PG names (skipped without one).
#include <optional>
#include <ostream>

#include "support/pg_schema.h"
#include "export_fixture.h"

namespace plema::test {

enum class Database { SQLite, PostgreSQL };

inline std::ostream& operator<<(std::ostream& out, Database d) {
  return out << (d == Database::SQLite ? "SQLite" : "PostgreSQL");
}

class BackendTest : public ExportTest, public ::testing::WithParamInterface<Database> {
 protected:
  void SetUp() override;

 private:
  std::optional<plema_test::PgSchema> schema_;
};

class RunTest : public BackendTest {};
class SplitTest : public BackendTest {};
class LinesTest : public BackendTest {};
class TraceTest : public BackendTest {};

}  // namespace plema::test

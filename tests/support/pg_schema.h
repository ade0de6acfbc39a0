#pragma once
// A schema of its own on the test server for one test: created empty, first
// in the search path of uri(), dropped with everything in it at the end. The
// server is the one PLEMA_TEST_PG names; tests skip without it.
#include <optional>
#include <string>

namespace plema_test {

// The test server's URI, or nothing when PLEMA_TEST_PG is unset.
std::optional<std::string> test_server();

// The URI with one more query parameter ("key=value", already encoded).
std::string with_parameter(const std::string& uri, const std::string& parameter);

class PgSchema {
 public:
  explicit PgSchema(const std::string& server);
  ~PgSchema();
  PgSchema(const PgSchema&) = delete;
  PgSchema& operator=(const PgSchema&) = delete;

  const std::string& uri() const { return uri_; }
  const std::string& name() const { return name_; }

 private:
  std::string server_, name_, uri_;
};

}  // namespace plema_test

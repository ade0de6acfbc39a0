/*
 * Gives each test its own schema by putting a unique name into the connection URI's search path.
 * Creating and dropping use short-lived connections to the plain server URI.
 */
#include "support/pg_schema.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "hostapp/db/drivers.h"

namespace plema_test {

std::optional<std::string> test_server() {
  const char* uri = std::getenv("PLEMA_TEST_PG");
  if (!uri || !*uri) return std::nullopt;
  return std::string(uri);
}

std::string with_parameter(const std::string& uri, const std::string& parameter) {
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") + parameter;
}

PgSchema::PgSchema(const std::string& server) : server_(server) {
  static std::atomic<int> counter{0};
  // The pid separates test processes and the counter separates schemas within one: process 4242
  // starts with test_4242_1.
  name_ = "test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  hostapp::connect_postgresql(server_)->execute("CREATE SCHEMA " + name_);
  // %3D is an encoded "=", needed because this one sits inside the parameter's value.
  uri_ = with_parameter(server_, "options=-csearch_path%3D" + name_);
}

PgSchema::~PgSchema() {
  try {
    hostapp::connect_postgresql(server_)->execute("DROP SCHEMA " + name_ + " CASCADE");
  } catch (...) {
    // A schema left behind goes with the test server's folder.
  }
}

}  // namespace plema_test

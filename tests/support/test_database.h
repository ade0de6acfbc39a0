#pragma once
// The databases the data-library cases run on: each kind gives a fresh,
// empty database for one test.
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace plema_test {

// A database made for one test, removed when the object ends.
class TestDatabase {
 public:
  virtual ~TestDatabase() = default;
  virtual std::string db() const = 0;   // what hostapp::connect() takes
};

struct DatabaseKind {
  std::string name;
  std::function<std::unique_ptr<TestDatabase>()> make;
};

inline std::ostream& operator<<(std::ostream& out, const DatabaseKind& b) { return out << b.name; }

// A new SQLite file in a temporary folder.
DatabaseKind sqlite_database();

// A new schema on the test server that PLEMA_TEST_PG names; without one,
// make() gives nothing and the case is skipped.
DatabaseKind postgresql_database();

}  // namespace plema_test

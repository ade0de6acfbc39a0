// Parameters written ?N (or ?) reach the server as $N; quoted texts, quoted
// names, dollar-quoted texts and comments keep their question marks.
#include <gtest/gtest.h>

#include "hostapp/pg_parameters.h"

namespace {

TEST(PgParameters, NumberedForTheServer) {
  struct Case {
    const char* sql;
    const char* server;
  } cases[] = {
      {"SELECT * FROM CCO WHERE COSTO = ?1", "SELECT * FROM CCO WHERE COSTO = $1"},
      {"VALUES (?, ?, ?)", "VALUES ($1, $2, $3)"},
      {"WHERE a = ?2 AND b = ? AND c = ?1", "WHERE a = $2 AND b = $3 AND c = $1"},
      {"WHERE a = $1 AND b = $2", "WHERE a = $1 AND b = $2"},
      {"SELECT '?1', 'it''s ?', ?1", "SELECT '?1', 'it''s ?', $1"},
      {"SELECT \"odd?\" FROM t WHERE x = ?1", "SELECT \"odd?\" FROM t WHERE x = $1"},
      {"SELECT E'\\' ?1', ?1", "SELECT E'\\' ?1', $1"},
      {"SELECT ?1 -- ?2\n, ?2", "SELECT $1 -- ?2\n, $2"},
      {"SELECT /* ? /* ? */ ? */ ?1", "SELECT /* ? /* ? */ ? */ $1"},
      {"SELECT $$?1$$, $q$ ? $q$, ?1", "SELECT $$?1$$, $q$ ? $q$, $1"},
      {"SELECT 'unterminated ?1", "SELECT 'unterminated ?1"},
  };
  for (const auto& c : cases) EXPECT_EQ(hostapp::pg::numbered_parameters(c.sql), c.server) << c.sql;
}

}  // namespace

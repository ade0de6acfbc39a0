// PostgreSQL is told the NULL order of SQLite: every ORDER BY item that
// names no NULL order gets NULLS FIRST (NULLS LAST after DESC or USING >),
// right after its last token; every other byte of the statement stays.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "hostapp/db/pg/order.h"

namespace {

using hostapp::pg::nulls_as_sqlite;

TEST(PgOrder, EveryItemGetsTheNullOrderOfSqlite) {
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT a FROM t ORDER BY a", "SELECT a FROM t ORDER BY a NULLS FIRST"},
      {"SELECT a FROM t ORDER BY a DESC, b", "SELECT a FROM t ORDER BY a DESC NULLS LAST, b NULLS FIRST"},
      {"select a from t order by a asc, b desc", "select a from t order by a asc NULLS FIRST, b desc NULLS LAST"},
      {"SELECT a FROM t ORDER BY a  \n", "SELECT a FROM t ORDER BY a NULLS FIRST  \n"},
      {"SELECT a FROM t ORDER BY coalesce(a, b) DESC, c",
       "SELECT a FROM t ORDER BY coalesce(a, b) DESC NULLS LAST, c NULLS FIRST"},
      {"SELECT a FROM t ORDER BY a COLLATE \"C\"", "SELECT a FROM t ORDER BY a COLLATE \"C\" NULLS FIRST"},
      {"SELECT a FROM t ORDER BY $1, 2", "SELECT a FROM t ORDER BY $1 NULLS FIRST, 2 NULLS FIRST"},
      {"SELECT a FROM t ORDER BY t.a::text", "SELECT a FROM t ORDER BY t.a::text NULLS FIRST"},
      {"SELECT a FROM t ORDER BY a USING >, b USING <",
       "SELECT a FROM t ORDER BY a USING > NULLS LAST, b USING < NULLS FIRST"},
      // The host's statement: the keys of the export's index.
      {"SELECT * FROM MCN WHERE ANO_N = '2026' ORDER BY ANO_N, MES_N, COMPROBANTE",
       "SELECT * FROM MCN WHERE ANO_N = '2026' ORDER BY ANO_N NULLS FIRST, MES_N NULLS FIRST, "
       "COMPROBANTE NULLS FIRST"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(nulls_as_sqlite(in), out) << in;
}

// The list ends at the words that follow it, at a closing parenthesis and
// at the end of the statement; orders inside subqueries, windows and
// aggregates are items too.
TEST(PgOrder, TheListEndsWhereTheStatementGoesOnAndOrdersAtAnyDepthCount) {
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT a FROM t ORDER BY a LIMIT 5 OFFSET 1", "SELECT a FROM t ORDER BY a NULLS FIRST LIMIT 5 OFFSET 1"},
      // A word right after the item stays a word of its own.
      {"SELECT a FROM t ORDER BY \"a\"LIMIT 1", "SELECT a FROM t ORDER BY \"a\" NULLS FIRST LIMIT 1"},
      {"SELECT a FROM t ORDER BY (a)DESC", "SELECT a FROM t ORDER BY (a)DESC NULLS LAST"},
      // A word that ends the list is a name where it is the item.
      {"SELECT rows FROM t ORDER BY rows, range DESC", "SELECT rows FROM t ORDER BY rows NULLS FIRST, range DESC NULLS LAST"},
      {"SELECT a FROM t ORDER BY a FOR UPDATE", "SELECT a FROM t ORDER BY a NULLS FIRST FOR UPDATE"},
      {"SELECT a FROM t ORDER BY a FETCH FIRST 3 ROWS ONLY",
       "SELECT a FROM t ORDER BY a NULLS FIRST FETCH FIRST 3 ROWS ONLY"},
      {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1", "SELECT a FROM t UNION SELECT b FROM u ORDER BY 1 NULLS FIRST"},
      {"(SELECT a FROM t ORDER BY a) UNION (SELECT b FROM u ORDER BY b)",
       "(SELECT a FROM t ORDER BY a NULLS FIRST) UNION (SELECT b FROM u ORDER BY b NULLS FIRST)"},
      {"SELECT * FROM (SELECT a FROM t ORDER BY a DESC) s ORDER BY 1",
       "SELECT * FROM (SELECT a FROM t ORDER BY a DESC NULLS LAST) s ORDER BY 1 NULLS FIRST"},
      {"SELECT row_number() OVER (PARTITION BY x ORDER BY y ROWS UNBOUNDED PRECEDING) FROM t",
       "SELECT row_number() OVER (PARTITION BY x ORDER BY y NULLS FIRST ROWS UNBOUNDED PRECEDING) FROM t"},
      {"SELECT string_agg(a, ',' ORDER BY a DESC) FROM t",
       "SELECT string_agg(a, ',' ORDER BY a DESC NULLS LAST) FROM t"},
      {"SELECT a FROM t ORDER BY a; SELECT b FROM u ORDER BY b",
       "SELECT a FROM t ORDER BY a NULLS FIRST; SELECT b FROM u ORDER BY b NULLS FIRST"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(nulls_as_sqlite(in), out) << in;
}

// What names its NULL order, what only looks like an ORDER BY (literals,
// quoted names, comments) and a text the rewriting cannot follow all come
// back byte for byte.
TEST(PgOrder, WhatNeedsNoOrderOrCannotBeFollowedComesBackAsItIs) {
  const std::string cases[] = {
      "SELECT a FROM t ORDER BY a NULLS LAST, b DESC NULLS FIRST",
      "SELECT a FROM t",
      "SELECT 'ORDER BY a' FROM t",
      "SELECT 'it''s ORDER BY a' FROM t",
      "SELECT E'it\\'s ORDER BY a' FROM t",
      "SELECT \"ORDER BY a\" FROM t",
      "SELECT $$ORDER BY a$$ FROM t",
      "SELECT $q$ ORDER BY a $$ $q$ FROM t",
      "SELECT a FROM t -- ORDER BY a",
      "SELECT a FROM t /* ORDER BY a /* nested */ ORDER BY b */",
      "SELECT 'unclosed FROM t ORDER BY a",
      "SELECT a FROM t ORDER BY a /* unclosed",
      "SELECT a FROM t ORDER BY (a",
      "SELECT a) FROM t ORDER BY a",
      "",
  };
  for (const std::string& sql : cases) EXPECT_EQ(nulls_as_sqlite(sql), sql) << sql;
}

}  // namespace

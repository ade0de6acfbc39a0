// The literal formatter, the period browser and the safe form of a database
// name: routines that need no database.
#include <gtest/gtest.h>

#include "host/binlo.h"
#include "host/teska.h"
#include "host/vordal.h"
#include "hostapp/db/connection.h"
#include "hostapp/lib/host_setup.h"

namespace {

TEST(LiteralFormatter, CutsTrailingBlanksAndDoublesQuotes) {
  const std::pair<std::string, std::string> cases[] = {
      {"206   ", "'206'"},
      {"O'B", "'O''B'"},
      {"", "''"},
      {"    ", "''"},
      {"  2", "'  2'"},                 // leading blanks are part of the value
      {"''", "''''''"},
      {"x' OR '1'='1", "'x'' OR ''1''=''1'"},
      {"a\\'; --", "'a\\''; --'"},      // a backslash is no escape
  };
  for (const auto& [text, literal] : cases) EXPECT_EQ(binlo::FNSQLFMT(text), literal) << text;
}

TEST(PeriodBrowser, AnswersNoChoiceWithoutAWindowAndTheBrowsersAnswerWithOne) {
  vordal::GLOBALRESPONSE() = 0;
  teska::TSK_BRWCPC();
  EXPECT_EQ(vordal::GLOBALRESPONSE(), 2);
  hostapp::set_period_browser([] { return std::uint8_t{1}; });
  teska::TSK_BRWCPC();
  EXPECT_EQ(vordal::GLOBALRESPONSE(), 1);
  hostapp::set_period_browser({});
  teska::TSK_BRWCPC();
  EXPECT_EQ(vordal::GLOBALRESPONSE(), 2);
}

TEST(DatabaseName, ShowsAUriWithoutItsPassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"postgresql://ana:s3cr%40t@db.local:5432/plema", "postgresql://ana@db.local:5432/plema"},
      {"postgres://ana:pw@host", "postgres://ana@host"},
      {"postgresql://ana@host/db", "postgresql://ana@host/db"},
      {"postgresql://host/db?user=ana&password=pw&sslmode=require",
       "postgresql://host/db?user=ana&sslmode=require"},
      {"postgresql://host/db?password=pw", "postgresql://host/db"},
      {"postgresql://a:b:c@h/d", "postgresql://a@h/d"},
      {"postgresql://ana:p/w@host/db", "postgresql://ana@host/db"},     // unencoded characters
      {"postgresql://ana:p#w?x@y@host/db", "postgresql://ana@host/db"},
      {"postgresql://host/db?password=pw&user=a@b", "postgresql://host/db?user=a@b"},
      {"/var/lib/plema/host.db", "/var/lib/plema/host.db"},
  };
  for (const auto& [db, shown] : cases) EXPECT_EQ(hostapp::display_name(db), shown) << db;
}

}  // namespace

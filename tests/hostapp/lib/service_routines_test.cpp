// The literal formatter and the period browser: routines that need no
// database.
#include <gtest/gtest.h>

#include "host/binlo.h"
#include "host/teska.h"
#include "host/vordal.h"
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

}  // namespace

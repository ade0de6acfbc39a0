// A batch names each job's file from a pattern: a value stands in a name
// made safe, so that no voucher, company or site can climb out of the
// folder, hide a file or make two jobs' names one.
#include <gtest/gtest.h>

#include <string>

#include "hostapp/run/batch.h"

namespace plema_test {
namespace {

using hostapp::run::check_name_pattern;
using hostapp::run::expand_name;
using hostapp::run::file_name_part;
using hostapp::run::NameFields;

TEST(BatchNames, AValueKeepsOnlyWhatIsSafeInAName) {
  const struct {
    const char* value;
    const char* part;
  } cases[] = {
      {"206", "206"},
      {"N-1_b.txt", "N-1_b.txt"},
      {"20/6", "20%2F6"},          // no folder of its own
      {"..", "%2E."},              // no climbing out, no hidden file
      {".x", "%2Ex"},
      {"CO 1%", "CO%201%25"},     // a '%' is escaped too: "%25" and "%" stay apart
      {"%2F", "%252F"},
      {"\xC3\xB1", "%C3%B1"},      // each byte of a UTF-8 character
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_part(c.value), c.part) << c.value;
}

TEST(BatchNames, APatternTakesEachValueMadeSafeAndKeepsItsOwnText) {
  const NameFields fields{"2026", "03", "20/6", "N", "01", "CO 1"};
  EXPECT_EQ(expand_name("{year}{month}-{voucher}-{type}.txt", fields), "202603-20%2F6-N.txt");
  EXPECT_EQ(expand_name("{company}_{site}_{voucher}", fields), "01_CO%201_20%2F6");
  EXPECT_EQ(expand_name("all/{voucher}{voucher}", fields), "all/20%2F620%2F6");
}

TEST(BatchNames, APatternThatCannotNameTheFilesIsRefusedWithTheReason) {
  EXPECT_EQ(check_name_pattern("{year}{month}-{voucher}-{type}.txt"), "");
  EXPECT_EQ(check_name_pattern("{company}{site}"), "");
  const struct {
    const char* pattern;
    const char* said;
  } refused[] = {
      {"", "empty"},
      {"{yr}.txt", "{yr}"},
      {"{year.txt", "'{'"},
      {"year}.txt", "'}'"},
  };
  for (const auto& c : refused) {
    const std::string why = check_name_pattern(c.pattern);
    EXPECT_NE(why.find(c.said), std::string::npos) << c.pattern << ": " << why;
  }
}

}  // namespace
}  // namespace plema_test

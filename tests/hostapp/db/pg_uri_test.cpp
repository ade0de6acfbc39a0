// A password in a postgresql:// URI never shows: not in the URI as shown,
// not in a message that quotes the URI (the failed connections are tested
// on the server).
#include <gtest/gtest.h>

#include "hostapp/db/connection.h"
#include "hostapp/db/pg/uri.h"

namespace {

using hostapp::pg::scrub;

// The user part's password and the password key go; a key written
// percent-encoded is the password too for libpq; a file path stays as it is.
TEST(PgUri, ShownWithoutItsPassword) {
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
      {"postgresql:///pay?pass%77ord=pw&user=p", "postgresql:///pay?user=p"},
      {"postgresql:///pay?host=/tmp/x&password=pw", "postgresql:///pay?host=/tmp/x"},
      {"/var/lib/plema/host.db", "/var/lib/plema/host.db"},
  };
  for (const auto& [db, shown] : cases) EXPECT_EQ(hostapp::display_name(db), shown) << db;
}

// Masked in both readings of the user part: libpq's (first "@") and the
// wary one (last "@"); as written and percent-decoded.
TEST(PgUri, ScrubMasksUriAndPasswordAsWrittenAndDecoded) {
  std::string uri = "postgresql://u:s3cr%21t@h/pay?password=other1";
  EXPECT_EQ(scrub("bad " + uri + " near s3cr%21t, s3cr!t and other1", uri),
            "bad postgresql://u@h/pay near ***, *** and ***");
  uri = "postgresql://u:first%zz@part@h/pay";
  EXPECT_EQ(scrub("token \"first%zz\" in " + uri, uri), "token \"***\" in postgresql://u@h/pay");
}

}  // namespace

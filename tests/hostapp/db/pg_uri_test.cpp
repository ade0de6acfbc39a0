// A password in a postgresql:// URI never shows: not in the URI as shown,
// not in any message about the connection.
#include <gtest/gtest.h>

#include "hostapp/db/drivers.h"
#include "hostapp/db/pg/uri.h"

namespace {

using hostapp::pg::scrub;

// Beyond the usual forms (tested with the database name): a password key
// written percent-encoded, which libpq reads as the password too.
TEST(PgUri, ShownWithoutEncodedPasswordKey) {
  EXPECT_EQ(hostapp::display_name("postgresql:///pay?pass%77ord=pw&user=p"), "postgresql:///pay?user=p");
  EXPECT_EQ(hostapp::display_name("postgresql:///pay?host=/tmp/x&password=pw"), "postgresql:///pay?host=/tmp/x");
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

// libpq quotes pieces of a URI it cannot read; the message must not carry the
// password with them.
TEST(PgUri, ConnectErrorsNeverShowPassword) {
  const char* uris[] = {
      "postgresql://u:Pw9secret@[::1/pay",               // unclosed IPv6 host
      "postgresql://u:Pw9secret%zz@h/pay",               // bad percent escape
      "postgresql://u:Pw9secret@h/pay?bogus=1",          // unknown parameter
      "postgresql:///pay?host=/nonexistent&password=Pw9secret",   // no server there
  };
  for (const char* uri : uris) {
    try {
      hostapp::connect_postgresql(uri);
      ADD_FAILURE() << "connected to " << uri;
    } catch (const hostapp::DatabaseError& e) {
      std::string what = e.what();
      EXPECT_EQ(what.find("Pw9secret"), std::string::npos) << what;
      EXPECT_NE(what.find("cannot connect to"), std::string::npos) << what;
    }
  }
}

}  // namespace

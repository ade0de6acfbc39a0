// A password in a postgresql:// URI never shows: not in the URI as shown,
// not in any message about the connection.
#include <gtest/gtest.h>

#include "hostapp/backends.h"
#include "hostapp/pg_uri.h"

namespace {

using hostapp::pg::scrub;

struct ShownCase {
  const char* uri;
  const char* shown;
};

TEST(PgUri, ShownWithoutPassword) {
  const ShownCase cases[] = {
      {"postgresql://u:pw@db.example:5433/pay", "postgresql://u@db.example:5433/pay"},
      {"postgres://u:pw@h/pay?sslmode=require", "postgres://u@h/pay?sslmode=require"},
      {"postgresql://:pw@h/pay", "postgresql://h/pay"},
      {"postgresql://u@h/pay", "postgresql://u@h/pay"},
      {"postgresql:///pay?host=/tmp/x&port=5&user=p", "postgresql:///pay?host=/tmp/x&port=5&user=p"},
      {"postgresql:///pay?password=pw&host=/tmp/x", "postgresql:///pay?host=/tmp/x"},
      {"postgresql:///pay?host=/tmp/x&password=pw", "postgresql:///pay?host=/tmp/x"},
      {"postgresql:///pay?pass%77ord=pw&user=p", "postgresql:///pay?user=p"},
      {"postgresql://u:p%40w@h/pay?password=x", "postgresql://u@h/pay"},
      {"postgresql://u:p?w#x@h/pay", "postgresql://u@h/pay"},   // as libpq reads it
      {"postgresql://h", "postgresql://h"},
      {"/var/lib/plema/host.db", "/var/lib/plema/host.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(hostapp::display_name(c.uri), c.shown) << c.uri;
}

TEST(PgUri, ScrubMasksUriAndPasswordAsWrittenAndDecoded) {
  std::string uri = "postgresql://u:s3cr%21t@h/pay?password=other1";
  std::string text = scrub("bad " + uri + " near s3cr%21t, s3cr!t and other1", uri);
  EXPECT_EQ(text, "bad postgresql://u@h/pay near ***, *** and ***");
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

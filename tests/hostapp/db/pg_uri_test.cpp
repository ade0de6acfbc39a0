// A password in a postgresql:// URI never shows: not in the URI as shown,
// not in any message about the connection, whatever the URI's shape.
#include <gtest/gtest.h>

#include <regex>

#include "hostapp/db/connection.h"
#include "hostapp/db/pg/uri.h"

namespace {

using hostapp::pg::scrub;

// The user part's password and the password key go; a key written
// percent-encoded is the password too for libpq, and so is an sslpassword;
// a part that would tell the password goes too; a file path stays as it is.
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
      {"postgresql:///pay?sslpassword=Key9Secret&sslmode=require", "postgresql:///pay?sslmode=require"},
      {"postgresql://bobby7:bobby7@h/pay", "postgresql://h/pay"},     // the user would tell it
      {"postgresql://h/pay?user=bobby7&password=bobby7", "postgresql://h/pay"},
      {"/var/lib/plema/host.db", "/var/lib/plema/host.db"},
      // A connection string's value ends only at a blank: "&" and "#" are
      // bytes of the password there, not a URI's separators.
      {"host=x password=abc#77x dbname=d", "host=x password=*** dbname=d"},
      {"host=x password=se&cr#et", "host=x password=***"},
      {"mysql://h/d?password=pw&user=u", "mysql://h/d?password=***&user=u"},
  };
  for (const auto& [db, shown] : cases) EXPECT_EQ(hostapp::display_name(db), shown) << db;
}

// Masked in both readings of the user part: libpq's (first "@") and the
// wary one (last "@"); as written and percent-decoded; a long password
// wherever it stands, a short one only as a whole token.
TEST(PgUri, ScrubMasksPasswordsAsWrittenAndDecoded) {
  std::string uri = "postgresql://u:s3cr%21t@h/pay?password=other1";
  EXPECT_EQ(scrub("bad " + uri + " near s3cr%21t, s3cr!t and other1", uri),
            "bad postgresql://u@h/pay near ***, *** and ***");
  uri = "postgresql://u:first%zz@part@h/pay";
  EXPECT_EQ(scrub("token \"first%zz\" in " + uri, uri), "token \"***\" in postgresql://u@h/pay");
  uri = "postgresql://u:e@h/pay";
  EXPECT_EQ(scrub("connection to server e failed: e", uri), "connection to server *** failed: ***");
  uri = "postgresql://u:Zebra9Q@h/pay";
  EXPECT_EQ(scrub("database \"Zebra9Qdb\"", uri), "database \"***db\"");
}

// Hostile URIs and texts that only look like one (the URIs libpq cannot
// read for other reasons are with the server's cases): whatever the message,
// no piece of a secret is in it, nor in the name as shown; a URI libpq
// cannot read is said to be so, and where, without its text.
TEST(PgUri, NoMessageShowsAPieceOfASecret) {
  struct Case {
    std::string db;
    std::vector<std::string> secret_pieces;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"postgresql://bob:Zeb/ra9Q@h/db", {"Zeb", "ra9Q"}, "cannot be read"},
      {"postgresql://bob:Ze@bra@h/db", {"Ze@bra", "bra"}, "cannot be read"},
      {"postgresql:///db?host=/nonexistent&password=Zebra&Quokka", {"Zebra", "Quokka"}, "at character"},
      {"postgresql:///db?host=/nonexistent&PASSWORD=ZebraUP", {"ZebraUP"}, "cannot be read"},
      {"postgresql:///db?host=/nonexistent&sslpassword=ZebraSSL", {"ZebraSSL"}, "cannot connect to"},
      {"postgresql://u:Pw9secret@h/pay?bogus=1", {"Pw9secret", "bogus"}, "cannot be read"},
      {"postgresql://bobby7:bobby7@/db?host=/nonexistent", {"bobby7", "***"}, "cannot connect to"},
      {"POSTGRESQL://u:Pw9secret@/pay?host=/nonexistent", {"Pw9secret"}, "cannot connect to"},
      {"  postgres://u:Pw9secret@/pay?host=/nonexistent \n", {"Pw9secret"}, "cannot connect to"},
      {"postgres:/u:Pw9secret@h/db", {"Pw9secret"}, "cannot open the SQLite database"},
      {"host=/nonexistent password=Pw9secret dbname=x", {"Pw9secret"}, "cannot open the SQLite database"},
      {"host=/nonexistent PassWord = 'Pw9 secret' dbname=x", {"Pw9", "secret"}, "cannot open the SQLite database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db);
    std::string what;
    try {
      hostapp::connect(c.db);
      ADD_FAILURE() << "connected";
    } catch (const hostapp::DatabaseError& e) {
      what = e.what();
    }
    EXPECT_NE(what.find(c.says), std::string::npos) << what;
    for (const std::string& text : {what, hostapp::display_name(c.db)})
      for (const std::string& piece : c.secret_pieces) EXPECT_EQ(text.find(piece), std::string::npos) << text;
  }
  // A short password is not masked inside words, where the masks would spell it.
  try {
    hostapp::connect("postgresql://u:e@/db?host=/nonexistent");
  } catch (const hostapp::DatabaseError& e) {
    EXPECT_FALSE(std::regex_search(e.what(), std::regex("[A-Za-z]\\*\\*\\*|\\*\\*\\*[A-Za-z]"))) << e.what();
  }
}

TEST(PgUri, SchemeInAnyCaseWithBlanksAroundIsAServerUri) {
  for (const char* db : {"postgresql://h/db", "POSTGRESQL://h/db", " Postgres://h/db\t", "\npostgresql:///db"})
    EXPECT_TRUE(hostapp::is_server_uri(db)) << db;
  for (const char* db : {"postgresq://h/db", "postgres:/h/db", "host.db", "./postgresql://x"})
    EXPECT_FALSE(hostapp::is_server_uri(db)) << db;
}

}  // namespace

namespace {

// A setting is set by the options text only as a setting: "-c name=value",
// "-cname=value" or "--name=value" (a "-" in the name as "_", any case);
// the name inside another name, a value or a word kept whole by a
// backslash sets nothing.
TEST(PgUri, OptionsSetReadsTheSwitchesNotTheText) {
  const std::pair<const char*, bool> cases[] = {
      {"-c lock_timeout=5s", true},
      {"-clock_timeout=5s", true},
      {"--lock-timeout=5s", true},
      {"-c search_path=a  -c LOCK_TIMEOUT=0", true},
      {"-c deadlock_timeout=2s", false},
      {"-c application_name=lock_timeout", false},
      {"-c application_name=x\\ -clock_timeout=1s", false},
      {"-c lock_timeout", false},
      {"", false},
  };
  for (const auto& [options, set] : cases) EXPECT_EQ(hostapp::pg::options_set(options, "lock_timeout"), set) << options;
}

}  // namespace

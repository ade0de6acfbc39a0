#pragma once
// One connection to the host's database, SQLite or PostgreSQL, behind one
// interface. A connection belongs to one thread. Texts cross this interface as
// UTF-8, exactly as the database holds them; the data library converts.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hostapp {

// `text` as a finite number when, blanks around it disregarded, it is wholly
// a decimal number: an optional sign, one or more digits, an optional
// fraction (a point and one or more digits) and an optional exponent ("e" or
// "E", an optional sign, one or more digits). " 5000 " is 5000; "1,234.56",
// "12abc", "NaN", "inf" and the empty text are no number.
std::optional<double> decimal_number(std::string_view text);

// A database error; what() is the database's own message (never a password).
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database named does not exist (an SQLite file, a database of the
// server): a wrong name rather than a failure of the database.
class DatabaseMissing : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

// Another connection holds the lock the statement needs (an SQLite file
// that another connection writes, or reads while this one would write):
// the same statement may succeed later.
class DatabaseBusy : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

// The rows of one statement, streamed: never all in memory. A Rows object
// ends before the Connection that made it.
class Rows {
 public:
  enum class Step { Row, End, Error };
  virtual ~Rows() = default;
  virtual Step next() = 0;                 // advances to the next row
  virtual int columns() const = 0;
  virtual std::string_view column_name(int i) const = 0;
  // Values of the current row; valid until the next call of next().
  virtual bool is_null(int i) const = 0;
  virtual std::string_view text(int i) const = 0;   // UTF-8; "" for NULL
  virtual double real(int i) const = 0;
  // The value as a finite number, or nothing when it holds none: a text
  // that, blanks around it disregarded, is not wholly a decimal number
  // (optional sign, digits, optional fraction and exponent), NaN, an
  // infinity, a blob. Not for NULL. By default the text is read.
  virtual std::optional<double> number(int i) const { return decimal_number(text(i)); }
  virtual const std::string& error() const = 0;     // after Step::Error
  // After Step::Error: the error was a lock that another connection holds.
  virtual bool busy() const { return false; }
};

class Connection;

// Connections that read the very state of another connection's snapshot,
// for reading one statement's rows on several connections at once. Each is
// in its snapshot from its opening until it ends; they end before the
// connection they share. Used by the thread that made them.
class SnapshotReaders {
 public:
  virtual ~SnapshotReaders() = default;
  // One more connection in the shared state, or nullptr when no more can
  // be had. Throws DatabaseError.
  virtual std::unique_ptr<Connection> open() = 0;
};

// What a database can do, and the words of its SQL that differ, as its
// driver gives them: code outside the drivers asks these, never which
// database it is. The list grows with what a caller needs to know.
struct Dialect {
  // Column types: an integer of 64 bits, a text that compares byte by byte
  // (SQLite's BINARY, PostgreSQL's "C"), and the row number the database
  // gives (the table's primary key).
  std::string_view integer, text, row_id;
  // The rows of a statement are computed on the caller's side (SQLite), so
  // that a thread reading them ahead overlaps with the caller's work; a
  // server computes them on its side meanwhile.
  bool read_ahead = false;
  // Rows one insert statement should carry: one where a statement is a call
  // (SQLite finds each $n by a search of its names), many where it is a
  // round trip to a server.
  int rows_per_insert = 1;
  // A server may end a session while the program goes on (its
  // idle_session_timeout, a restart): a write may be tried again on a new
  // connection, and a claim is let go a moment after its process ends.
  bool sessions_end = false;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Runs one statement with text parameters, written $1, $2, ... in either
  // database, and streams its rows. Throws DatabaseError when the database
  // refuses the statement (also when the text holds more than one).
  virtual std::unique_ptr<Rows> query(std::string_view sql,
                                      const std::vector<std::string>& params = {}) = 0;
  // Runs statements that return no rows (DDL, inserts): one statement when
  // there are parameters, otherwise any number. Throws DatabaseError.
  virtual void execute(std::string_view sql, const std::vector<std::string>& params = {}) = 0;
  virtual void begin() = 0;     // a transaction, for bulk loads
  virtual void commit() = 0;
  // From begin_snapshot() to end_snapshot(), every statement of the
  // connection reads one consistent state of the database: the one its first
  // read sees, whatever other sessions commit meanwhile. Inside a transaction
  // of begin() it changes nothing. end_snapshot() never throws; what the
  // statements between wrote is kept unless one of them failed.
  virtual void begin_snapshot() = 0;
  virtual void end_snapshot() noexcept = 0;
  // Parallel readers: up to `most` more connections that read the state of
  // this one's snapshot. Called right after begin_snapshot(), before any
  // statement of it (an SQLite file fixes the state at the first). Nothing
  // when the database cannot share its state: by default, on an SQLite file
  // out of WAL mode, one this user may only read or one that a writer holds
  // at that moment. Never throws: a failure means no readers.
  virtual std::unique_ptr<SnapshotReaders> share_snapshot(unsigned most) {
    (void)most;
    return nullptr;
  }
  // `text` as a literal of the database's SQL, safe for any bytes it holds,
  // to stand for a text value in a statement whose rows are streamed (a
  // statement with parameters may be read whole).
  virtual std::string text_literal(std::string_view text) const = 0;
  // "sqlite" or "postgresql": for the drivers and the tests; elsewhere the
  // dialect and the calls below say what differs.
  virtual std::string_view kind() const = 0;
  virtual const Dialect& dialect() const = 0;

  // Whether a write waits now until no other connection reads (an SQLite
  // file out of WAL mode). Throws DatabaseError.
  virtual bool readers_block_writers() = 0;
  // How long a statement waits for another connection's lock before it is
  // refused with DatabaseBusy: 0 refuses at once, for a caller that waits
  // on its own (SQLite's busy timeout; a server waits its lock_timeout).
  virtual void set_lock_wait(int milliseconds) = 0;
  // Opens a transaction that takes the database's write lock first, so
  // that no other begin_writing() of the database runs beside it (SQLite:
  // BEGIN IMMEDIATE; a server: a lock of the transaction), every statement
  // in it reading the built-in names first (pg_catalog). Ended by
  // execute("COMMIT") or execute("ROLLBACK"). Throws DatabaseError,
  // DatabaseBusy while another connection stands in the way.
  virtual void begin_writing() = 0;
  // Takes the claim `key` in the space of `table` (a table the statements
  // name so): held by this connection until it closes, and let go by the
  // system when the process ends in any way. True when taken or held here
  // already, false while another connection holds it. SQLite: a lock of one
  // byte of the database file; a server: an advisory lock of the session.
  // Throws DatabaseError.
  virtual bool claim(std::string_view table, std::uint64_t key) = 0;
};

// True for a postgresql:// or postgres:// URI (the scheme in any case, blanks
// around it disregarded); any other text is an SQLite file path.
bool is_server_uri(std::string_view db);

// Connects to an SQLite file path or a postgresql:// URI. A SQLite file must
// exist unless `create` is true. Throws DatabaseError with a message that
// names the database (a URI's password left out).
std::unique_ptr<Connection> connect(const std::string& db, bool create = false);

// The database named as it may be shown: a URI, or any text that looks like
// one or like a connection string, without its password.
std::string display_name(const std::string& db);

// `text` with every appearance of the database name `db` shown as
// display_name() shows it, and the secrets `db` holds masked wherever they
// stand in `text`.
std::string without_database_secrets(std::string text, const std::string& db);

// Why `db`, which is no postgresql:// URI, is not taken for an SQLite file
// path either: it looks like a connection string of another form (key=value
// words, or a scheme such as "postgresq:" or "jdbc:"). Shown without its
// secrets; "" for a name that is a plain path.
std::string misread_database_name(const std::string& db);

}  // namespace hostapp

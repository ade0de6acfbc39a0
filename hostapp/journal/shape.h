#pragma once
// The shape of the journal's tables, its version stored in the database,
// and the upgrade of a journal an earlier plema made. The journal is
// PLEMA_EXPORTS (a row per run, columns.h), PLEMA_REPORTS (the close
// reports written of its exports) and PLEMA_JOURNAL_SHAPE (one row: the
// shape's VERSION).
//
// The shapes, oldest first:
//   1  PLEMA_EXPORTS with the columns of shape 1 and no stored version;
//      PLEMA_REPORTS made at the first report recorded, if ever.
//   2  the version stored; PLEMA_REPORTS made with the journal; the key
//      (company, period, voucher, type) and the site stored without
//      trailing blanks, as the export's selection reads them (the rows of
//      shape 1 are cut so in the upgrade, and so found by --once).
//   3  OUTPUT_HEX: the bytes of an output's name that is no UTF-8, which
//      OUTPUT then holds escaped (a server keeps no such text).
// A column added later names its shape in columns.h and is added to an
// older table by the upgrade.
#include <chrono>
#include <functional>
#include <string>

#include "hostapp/db/connection.h"

namespace hostapp::journal {

inline constexpr int kShape = 3;

// The journal cannot be trusted, or made, where it is: nothing is written
// to it. On PostgreSQL the journal stands beside the host tables (the
// schema that holds MCN, home_prefix() of schema.h); none is made there
// while another schema of the search_path holds one, and row security on
// it that hides rows from the role is refused, as on the host tables.
class JournalRefused : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

// The journal in the database has a shape newer than kShape: a newer plema
// made it.
class JournalTooNew : public JournalRefused {
 public:
  using JournalRefused::JournalRefused;
};

// Makes the journal where it is missing, and upgrades one of an older shape
// in place, in one transaction, waiting for other connections' locks up to
// `patience` (DatabaseBusy after it); a journal of this shape is only read.
// Answers what it did to an existing journal, to be told once ("" when it
// did nothing to one). Throws JournalRefused, DatabaseError.
std::string ensure_table(Connection& db, std::chrono::milliseconds patience = std::chrono::seconds(30));

// The shape of the journal the database holds: 0 for none.
int stored_shape(Connection& db);

// Where a journal opened by Journal tells that it upgraded the database
// (the text ensure_table() answered). Until it is set nothing is told.
void tell_upgrades(std::function<void(const std::string&)> tell);
void tell_upgrade(const std::string& note);

}  // namespace hostapp::journal

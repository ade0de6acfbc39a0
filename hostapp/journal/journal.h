#pragma once
// The record of exports: one row of the table PLEMA_EXPORTS in the host
// database per run of an export (plema export, plema gui, a job of plema
// batch). The row is written when the run starts and completed when it ends,
// each in a transaction of its own on a connection of the journal's own, so
// that a run killed in between stays visible as unfinished.
//
// A Journal belongs to one thread. Every operation throws DatabaseError; the
// callers turn that into a warning, since a journal that cannot be written
// never changes an export's own result.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostapp/db/connection.h"
#include "hostapp/journal/columns.h"
#include "hostapp/journal/shape.h"

namespace hostapp::journal {

// What makes two exports the same export: company, period, voucher, type.
struct RunKey {
#define PLEMA_KEY_FIELD(column, member) std::string member;
  PLEMA_JOURNAL_KEY_COLUMNS(PLEMA_KEY_FIELD)
#undef PLEMA_KEY_FIELD
  bool operator==(const RunKey&) const = default;
};

// One row of the journal: its ID, its key, and the other columns of
// columns.h, each the field the list names.
struct Entry {
  std::int64_t id = 0;
  RunKey key;
#define PLEMA_ENTRY_FIELD(column, type, member, initial, row, since) type member = initial;
  PLEMA_JOURNAL_COLUMNS(PLEMA_ENTRY_FIELD)
#undef PLEMA_ENTRY_FIELD

  bool unfinished() const { return ended.empty(); }
  bool completed() const { return !unfinished() && exit_status == 0; }
};

// A row's OUTCOME while its run publishes the file: the row already holds
// what the file will be (size and hash); "publishing" until the file is
// under its name, then "published", until the run completes the row.
inline constexpr const char* kPublishing = "publishing";
inline constexpr const char* kPublished = "published";

// What the output a row left "publishing" tells of its publication: it
// holds exactly the bytes the row says (its FILE_SIZE and FILE_SHA256), it
// does not, or this process cannot know (a row of another machine, a file
// this user cannot read): such a row is left open.
enum class Publication { Published, NotPublished, Unknown };
using HoldsPublished = std::function<Publication(const Entry&)>;

// How long a journal write waits for the connections whose locks stand in
// its way (an SQLite file that other exports read in rollback mode): as
// long as such a reading may last, not the few seconds of a statement. A
// run's start waits only kStartPatience, then leaves its row for its end.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(30);
inline constexpr std::chrono::milliseconds kStartPatience = std::chrono::seconds(2);

// What begin() found, and did.
struct Begun {
  enum class Answer {
    Started,          // the row is written: `id`
    ExportedBefore,   // with `once`: `earlier` is the export; no row written
    InFlight,         // with `once`: another run holds the key; no row written
    Undecided,        // with `once`: a killed run's row cannot be judged here (`undecided`); no row written
  } answer = Answer::Started;
  std::int64_t id = 0;
  // Started, but the row could not be written yet: other connections read
  // an SQLite file in rollback mode for longer than a run's start should
  // wait. finish() then writes the whole row (id 0).
  bool deferred = false;
  std::optional<Entry> earlier;     // the newest completed export of the key that wrote lines
  std::optional<Entry> in_flight;   // the unfinished row of the run that holds the key, if written
  std::vector<Entry> recovered;     // rows of killed runs left publishing, completed now
  std::vector<Entry> undecided;     // rows of killed runs left publishing that cannot be judged here
};

// A claim of the journal was let go with its session (the server ended it)
// and another run holds it now.
class ClaimLost : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

// Which rows history() lists; an empty field matches every row.
struct Filter {
  std::string company = {}, year = {}, month = {}, voucher = {};
  int limit = 20;   // newest first; 0: all
};

// The moment as the journal writes it: UTC, ISO 8601, whole seconds.
std::string utc_now();

// The row of a run that ended: what it was given as `started` holds it
// (id, when, who, key, site, command, output, mode, size before, version),
// what it wrote and how it ended as `end` holds it, ended now.
Entry completed(const Entry& started, const Entry& end);

// The user the process runs as, and the machine's name.
std::string os_user();
std::string host_name();

class Journal {
 public:
  // Connects to `db` on a connection of its own, and makes the journal or
  // upgrades an older one (shape.h) where the database allows it, telling
  // an upgrade through tell_upgrade(); when other connections' locks keep
  // that out longer than a run's start waits, its first use does it.
  // Throws JournalRefused for a journal it may not trust (shape.h), DatabaseError.
  explicit Journal(const std::string& db);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Writes the row of a run that starts; answers its id.
  std::int64_t start(const Entry& entry);
  // The start of a run of entry.key, in one transaction: claims the key
  // for as long as this journal lives (one run of a key at a time holds
  // it, across processes), completes the rows that killed runs of the key
  // left publishing (as `holds` finds their files), looks up the earlier
  // export, and writes the run's row. With `once`, an earlier export, or
  // another run holding the key, writes no row and says so. Throws
  // DatabaseError, also when the journal keeps no row.
  Begun begin(const Entry& entry, bool once, const HoldsPublished& holds);
  // Completes the row entry.id with what the run wrote and how it ended
  // (entry.id 0: writes it whole, for a start that was deferred), waiting
  // for the locks of other connections up to `patience`. A session that
  // the server ended meanwhile is opened again, once, and its claims taken
  // again where they are free.
  void finish(const Entry& entry, std::chrono::milliseconds patience = kPatience);
  // The row entry.id holds what the file is about to be (kPublishing), or
  // that it is now under its name (kPublished): the rest of `entry` as
  // finish() would write it, the row still unfinished (entry.id 0: writes
  // it whole, for a start that was deferred). Answers the row's id. First
  // the claims are taken again where a session the server ended let them
  // go: ClaimLost, and no row written, when another run holds one now.
  std::int64_t publishing(const Entry& entry);
  // Takes again each claim of this journal that its session, ended by the
  // server, let go (a claim it holds it keeps): false when another run
  // holds one now. Throws DatabaseError.
  bool keep_claims();
  // Completes the rows that killed runs left publishing, of every key no
  // run holds now; answers them as completed.
  std::vector<Entry> recover(const HoldsPublished& holds);

  // The newest completed export of `key` that wrote lines, if any: a run
  // of an empty selection exported nothing.
  std::optional<Entry> last_completed(const RunKey& key);
  // The rows that `filter` selects, newest first.
  std::vector<Entry> history(const Filter& filter);
  // The completed exports that left a file with this SHA-256, newest first.
  std::vector<Entry> left_file(const std::string& file_sha256);
  // The newest completed export to `output` (absolute), if any.
  std::optional<Entry> last_to(const std::string& output);

  // Records that the close report of export `id` was written to `page`
  // (absolute), in the table PLEMA_REPORTS, made where it is missing.
  void record_report(std::int64_t id, const std::string& page);
  // The newest page recorded for each of the exports `ids`; none for a
  // database whose table PLEMA_REPORTS is missing.
  std::map<std::int64_t, std::string> reports_of(const std::vector<std::int64_t>& ids);

 private:
  std::vector<Entry> select(const std::string& where, const std::vector<std::string>& params,
                            int limit);
  // The newest completed export of `key` that wrote lines, read once.
  std::optional<Entry> earlier_export(const RunKey& key);
  std::int64_t insert(const Entry& entry);
  void update(const Entry& entry);
  // Whether this journal holds the claim of `key`, taking it when it is free.
  bool hold(const RunKey& key);
  // Takes the claim `hash` on this journal's connection: false while
  // another connection holds it.
  bool take(std::uint64_t hash);
  // The rows of `key` (all keys: nullopt) left publishing whose runs are
  // gone, completed as `holds` finds their files.
  // Those it cannot judge are left open and added to `undecided`.
  std::vector<Entry> recover_rows(const std::optional<RunKey>& key, const HoldsPublished& holds,
                                  std::vector<Entry>* undecided = nullptr);
  // Runs `work` until no other connection's lock stands in its way (an
  // SQLite file that others read), as long as they may take.
  // Makes or upgrades the journal (ensure_table()) unless done; a journal
  // this role may only read is read as it is. Throws JournalRefused,
  // DatabaseBusy after `patience`.
  void shape(std::chrono::milliseconds patience);
  template <class Work> auto patiently(Work&& work, std::chrono::milliseconds patience = kPatience);
  // patiently(), and once more on a new session when a server's session
  // failed it: a run's writes outlast the session the server ends.
  template <class Work> void outlasting(Work&& work, std::chrono::milliseconds patience);
  std::string name_;
  std::unique_ptr<Connection> db_;
  std::string exports_, reports_;     // the tables, as the statements name them
  std::vector<std::uint64_t> held_;   // the claims held
  bool shaped_ = false;               // the journal is of this shape, or may only be read
};

}  // namespace hostapp::journal

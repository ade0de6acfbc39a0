#pragma once
// The host's data library, as the module sees it: tables with their row
// buffers, keys and managers, the shared globals, the request and response
// bytes, and the host's trace file.
//
// Per thread: every table, row buffer, manager, the error state, the request
// and response bytes and the trace file are the calling thread's own instances
// (each thread has its own database connection). Process-wide: the GLO
// globals, safe to read and write from any thread.
//
// Row buffers hold single-byte Windows-1252 texts, NUL-terminated at their
// declared sizes; a NULL column reads as "" and a NULL VALOR as 0.0. A read
// that brings no row leaves the buffer as it was.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vordal {

// ---- Row buffers -------------------------------------------------------

// The columns of MCN in row order, the one list of them: TEXT(name, size)
// for a text of `size` bytes, NUL included; REAL(name) for the number VALOR.
// DCTCMP is a numeric text.
#define VORDAL_MCN_COLUMNS(TEXT, REAL)                                        \
  TEXT(COMPROBANTE, 11) TEXT(DOCUMENTO, 21) TEXT(COD_CONTABLE, 31)            \
  TEXT(NOMBRE, 101) TEXT(DCTCMP, 21) TEXT(TERCERO, 21) TEXT(NIT, 21)          \
  TEXT(N_FACTURA, 21) TEXT(COSTO, 17) REAL(VALOR) TEXT(TIPO, 3)               \
  TEXT(ANO_N, 5) TEXT(MES_N, 3) TEXT(PERIODO_N, 3) TEXT(CCOSTO, 21)           \
  TEXT(PROYECTO, 41)

#pragma pack(push, 1)
struct MCNRecord {             // accounting movements, 1419 bytes
#define VORDAL_TEXT_FIELD(name, size) char name[size];
#define VORDAL_REAL_FIELD(name) double name;
  VORDAL_MCN_COLUMNS(VORDAL_TEXT_FIELD, VORDAL_REAL_FIELD)
#undef VORDAL_TEXT_FIELD
#undef VORDAL_REAL_FIELD
  char OTHER[1070];            // the host's other columns: copied, never read
};
#pragma pack(pop)
static_assert(sizeof(MCNRecord) == 1419);

struct Date {                  // all zero when the column holds no date
  int year = 0, month = 0, day = 0;
};

struct CPCRecord {             // accounting periods; key CPCLLAVE = CIA, ANO, MES
  char CIA[21];
  char ANO[5];
  char MES[3];
  Date FECHA;
};

struct CCORecord {             // cost centres; key CCOLLAVE = COSTO
  char COSTO[21];
  char TIPO[11];
  char DIVISION[11];
};

struct WADRecord {             // coded values; key WADLLAVE = TIPO, CODIGO
  char TIPO[9];
  char CODIGO[41];
  char VALOR[61];
};

constexpr std::size_t kRRUWidth = 1500;   // a trace record, without CR LF

// The calling thread's live row buffers.
MCNRecord& MCN();
CPCRecord& CPC();
CCORecord& CCO();
WADRecord& WAD();

// ---- Error state -------------------------------------------------------
// Set by every table operation of the calling thread: empty after success.

const char* Error();        // the data library's error text
const char* FileError();    // the database driver's own message

// When the calling thread's last run stopped because what was read before
// it started (the period, a setting) changed since, ends that stop and
// answers true: what the next run compares with is what is read from now on,
// so the caller reads the period and its settings again. Otherwise false.
bool ResetChangedState();

// ---- Managers ----------------------------------------------------------

// Opens and closes a table for the calling thread (connecting to the host's
// database on first use). The close operation stands before the open one in
// the table of operations.
class RelationManager {
 public:
  virtual ~RelationManager() = default;
  virtual void Close(std::uint8_t mode) = 0;
  virtual void Open(std::uint8_t mode) = 0;
};

// Reads a table for the calling thread.
class AccessManager {
 public:
  virtual ~AccessManager() = default;
  // Prepares the table for use (mode 2: read only).
  virtual std::uint8_t UseFile(std::uint8_t mode) = 0;
  // Keyed read by the table's key, filled in its row buffer beforehand. Key
  // columns match with trailing blanks disregarded on both sides. 0: found,
  // and the row buffer holds the row; kEndOfRows: no row has the key;
  // anything else: the read failed (a lost session, a timeout, a permission,
  // a lock), which is not a miss. Error() says why in both of the last two.
  virtual std::uint8_t Fetch() = 0;
  // The next row of the pass-through statement (MCN only). 0: a row is in the
  // row buffer; kEndOfRows: the statement has no more rows; anything else:
  // the read failed. Error() is set in both of the last two cases.
  virtual std::uint8_t Next() = 0;
};

constexpr std::uint8_t kEndOfRows = 33;
constexpr std::uint8_t kReadFailed = 90;

RelationManager& Relate_CCO();
RelationManager& Relate_MCN();
AccessManager& Access_MCN();
AccessManager& Access_CPC();
AccessManager& Access_CCO();
AccessManager& Access_WAD();

// ---- MCN operations ----------------------------------------------------

// The number of rows of the whole table MCN; 0 (with Error() set) on failure.
long RecordsMCN();

// Hands a statement to MCN as its pass-through SQL: it is run as the
// database's own SQL, and Next() then streams its rows in its order. Error()
// is not empty afterwards when the database refused it.
void SQL_MCN(std::string_view statement);

// ---- Trace file RRU ----------------------------------------------------

// The calling thread's trace record: kRRUWidth characters.
char* RRU_RECORD();
// Appends the record as one line when the host has the thread's trace file
// open; otherwise the record is lost. Not checked by the caller. A control
// byte in the record (below 0x20, or 0x7F) is written as a blank.
void Add_RRU();

// ---- Globals -----------------------------------------------------------

// A process-wide NUL-terminated host text of `size` bytes; reads and writes
// from any thread are safe. A longer value is cut to size - 1 bytes.
class SharedText {
 public:
  explicit SharedText(std::size_t size) : size_(size) {}
  std::string get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(std::string_view v) {
    std::lock_guard lock(mutex_);
    value_.assign(v.substr(0, size_ - 1));
  }
  std::size_t size() const { return size_; }

 private:
  mutable std::mutex mutex_;
  std::string value_;
  std::size_t size_;
};

struct Globals {
  SharedText CIAUSR{21};     // the user's company: first key column of CPC
  SharedText IDSEDE{21};     // company code of the header line
  SharedText INPUT{255};     // output file name
  SharedText BORRA{2};       // "S": empty the output file first
  std::atomic<std::int32_t> TREG{0};   // progress percentage
};
extern Globals GLO;

// The calling thread's run has taken its own copy of GLO.INPUT and GLO.BORRA
// (the output file's name and the erase choice) and reads them no more: a
// host that runs several windows at once, one at a time filling these
// globals, may let the next one fill them from here on.
void FileNameTaken();

// The calling thread's request and response bytes, and their values.
std::uint8_t& GLOBALREQUEST();
std::uint8_t& GLOBALRESPONSE();

constexpr std::uint8_t kNoRequest = 0;     // GLOBALREQUEST: nothing asked
constexpr std::uint8_t kSelectRecord = 4;  // GLOBALREQUEST: select a record
constexpr std::uint8_t kNoResponse = 0;    // GLOBALRESPONSE: none yet
constexpr std::uint8_t kCompleted = 1;     // GLOBALRESPONSE: completed (a record chosen)
constexpr std::uint8_t kCancelled = 2;     // GLOBALRESPONSE: cancelled (nothing chosen)

}  // namespace vordal

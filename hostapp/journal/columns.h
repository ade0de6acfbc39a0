#pragma once
// The columns of the journal's table PLEMA_EXPORTS, in one list that makes
// the table, its statements and the fields of RunKey and Entry, so that no
// column is named twice by hand. Beside them the table has ID, the row's
// number, which the database gives.
#include <type_traits>

// The columns of what makes two exports the same export (RunKey), in its
// order: X(COLUMN, member). Stored and looked up without trailing blanks,
// as the export's selection reads them.
#define PLEMA_JOURNAL_KEY_COLUMNS(X) \
  X(COMPANY, company)                \
  X(YEAR, year)                      \
  X(MONTH, month)                    \
  X(VOUCHER, voucher)                \
  X(TYPE, type)

// The other columns, in the order of Entry's fields:
// X(COLUMN, type, member, initial, row, since), where `row` is the row of
// the run that gives the value (Start: the start row, which the end keeps;
// End: how the run ended) and `since` the shape of the journal that added
// the column (see shape.h). A std::string is a TEXT column, a number an
// INTEGER, the mode the text "erase" or "append".
#define PLEMA_JOURNAL_COLUMNS(X)                                                  \
  /* UTC, ISO 8601 ("2026-12-23T17:01:02Z"); ENDED "" while unfinished */         \
  X(STARTED, std::string, started, {}, Start, 1)                                  \
  X(ENDED, std::string, ended, {}, End, 1)                                        \
  X(OS_USER, std::string, os_user, {}, Start, 1)                                  \
  X(HOST, std::string, host, {}, Start, 1)                                        \
  X(SITE, std::string, site, {}, Start, 1)                                        \
  /* "export", "gui" or "batch" */                                                \
  X(COMMAND, std::string, command, {}, Start, 1)                                  \
  /* the output file, absolute; a name that is no UTF-8 is stored escaped */     \
  /* as history shows it, its bytes in OUTPUT_HEX (the journal fills it) */       \
  X(OUTPUT, std::string, output, {}, Start, 1)                                    \
  X(OUTPUT_HEX, std::string, output_hex, {}, Start, 3)                            \
  /* erase first, or append */                                                    \
  X(MODE, bool, erase, false, Start, 1)                                           \
  /* the output's size before the run, bytes */                                   \
  X(SIZE_BEFORE, std::int64_t, size_before, 0, Start, 1)                          \
  /* what the run wrote, and the whole file after it was published */             \
  X(BYTES_WRITTEN, std::int64_t, bytes_written, 0, End, 1)                        \
  X(LINES_WRITTEN, std::int64_t, lines_written, 0, End, 1)                        \
  X(DOCUMENTS, std::int64_t, documents, 0, End, 1)                                \
  X(HEADER_LINES, std::int64_t, header_lines, 0, End, 1)                          \
  X(DETAIL_LINES, std::int64_t, detail_lines, 0, End, 1)                          \
  X(BALANCING_LINES, std::int64_t, balancing_lines, 0, End, 1)                    \
  /* pesos, as exact decimal texts */                                             \
  X(DEBITS, std::string, debits, {}, End, 1)                                      \
  X(CREDITS, std::string, credits, {}, End, 1)                                    \
  /* of the bytes the run wrote */                                                \
  X(RUN_SHA256, std::string, run_sha256, {}, End, 1)                              \
  /* of the whole file after publication */                                       \
  X(FILE_SHA256, std::string, file_sha256, {}, End, 1)                            \
  /* of the whole file after publication, bytes */                                \
  X(FILE_SIZE, std::int64_t, file_size, 0, End, 1)                                \
  /* the end message, or the failure's message */                                 \
  X(OUTCOME, std::string, outcome, {}, End, 1)                                    \
  /* -1 while unfinished */                                                       \
  X(EXIT_STATUS, int, exit_status, -1, End, 1)                                    \
  /* plema's */                                                                   \
  X(VERSION, std::string, version, {}, Start, 1)

namespace hostapp::journal {

// The row of a run that gives a column's value (the `row` of the list).
enum class Given { Start, End };

// Whether a field of this type is kept in an INTEGER column.
template <class T>
inline constexpr bool kNumberColumn = std::is_integral_v<T> && !std::is_same_v<T, bool>;

}  // namespace hostapp::journal

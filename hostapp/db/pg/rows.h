#pragma once
// The rows of a statement run by a PostgreSQL connection: its whole result
// (a keyed read, a few rows), or a stream that never holds more than a batch.
#include <memory>
#include <string_view>

#include "hostapp/db/connection.h"
#include "hostapp/db/pg/session.h"

namespace hostapp::pg {

std::unique_ptr<Rows> whole_result_rows(Result result);

// Runs `sql` and streams its rows: as the server sends them, on a session of
// their own, or through a cursor inside the connection's transaction. Throws
// DatabaseError when the server refuses the statement (also when the text
// holds more than one) or fails before its first row; a later failure (a row
// that cannot be computed, the connection lost) is Step::Error with the
// server's message.
std::unique_ptr<Rows> streamed_rows(std::shared_ptr<SessionPool> pool, std::string_view sql);

}  // namespace hostapp::pg

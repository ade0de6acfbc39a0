#pragma once
// The rows of a statement run by a PostgreSQL session: either its whole
// result (a keyed read, a few rows) or a cursor read in batches, so that
// memory stays flat however many rows the statement has.
#include <memory>
#include <string_view>

#include "hostapp/database.h"
#include "hostapp/pg_session.h"

namespace hostapp::pg {

std::unique_ptr<Rows> whole_result_rows(Result result);

// Opens a cursor over `sql` and reads its first batch. Throws DatabaseError
// when the server refuses the statement; a later failure (the connection
// lost) is Step::Error with the server's message.
std::unique_ptr<Rows> cursor_rows(std::shared_ptr<Session> session, std::string_view sql);

}  // namespace hostapp::pg

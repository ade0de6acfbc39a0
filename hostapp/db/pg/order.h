#pragma once
// NULL sorts before every value in the host's databases (SQLite's rule).
// PostgreSQL sorts it after every value unless told: a statement's ORDER BY
// items get NULLS FIRST (NULLS LAST after DESC) where they say neither.
#include <string>
#include <string_view>

namespace hostapp::pg {

// The statement with every ORDER BY item, at any depth (subqueries, window
// and aggregate orders), given the NULL order of SQLite. Literals, quoted
// names and comments are left as they are; an item that names its NULL
// order keeps it; a text it cannot follow (an unclosed quote) comes back
// unchanged, for the server to judge.
std::string nulls_as_sqlite(std::string_view sql);

}  // namespace hostapp::pg

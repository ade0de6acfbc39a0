#pragma once
// The host tables (MCN, CPC, CCO, WAD, VSV) and the index of the export.
#include "hostapp/db/connection.h"

namespace hostapp {

// Creates the tables and the index that are missing; never touches rows.
// Throws DatabaseError.
void ensure_schema(Connection& db);

// True when all five host tables are there. Throws DatabaseError.
bool has_schema(Connection& db);

}  // namespace hostapp

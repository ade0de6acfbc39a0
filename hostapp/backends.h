#pragma once
// The data library's database backends, chosen by connect().
#include <memory>
#include <string>

#include "hostapp/database.h"

namespace hostapp {

// A connection to the PostgreSQL database named by a postgresql:// URI.
// Throws DatabaseError (never showing the URI's password).
std::unique_ptr<Connection> connect_postgresql(const std::string& uri);

}  // namespace hostapp

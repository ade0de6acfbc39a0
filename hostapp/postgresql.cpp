// PostgreSQL backend.
#include "hostapp/backends.h"

namespace hostapp {

// Throws DatabaseError on each call and returns no connection; the message carries
// display_name(uri).
std::unique_ptr<Connection> connect_postgresql(const std::string& uri) {
  throw DatabaseError("cannot open " + display_name(uri) +
                      ": PostgreSQL support is not built in yet");
}

}  // namespace hostapp

#pragma once
// A postgresql:// URI as it may be shown, and messages cleared of its
// password. A password is never shown, whether it stands in the URI's user
// part (postgresql://user:secret@host/db) or in a password= parameter.
#include <string>
#include <string_view>

namespace hostapp::pg {

// The URI without its password; every other part as written. The user part
// is taken to end at the URI's last "@", so that a password holding an
// unencoded "/", "?", "#" or "@" is still hidden whole.
std::string uri_without_password(std::string_view uri);

// The message with the URI replaced by its shown form and every remaining
// occurrence of the URI's password (as written or percent-decoded) masked.
std::string scrub(std::string message, std::string_view uri);

}  // namespace hostapp::pg

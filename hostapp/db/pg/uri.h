#pragma once
// A PostgreSQL connection URI read as libpq reads it, shown without its
// secrets, and messages cleared of them. A secret (password, sslpassword:
// every option libpq itself shows masked, its key in any case) never shows:
// not in the URI as shown, not in a message, whether it stands in the URI's
// user part or in a parameter.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hostapp::pg {

// libpq's reading of a connection URI or string: true with the keywords and
// values it sets, false with libpq's error. In the driver plug-in libpq
// itself; in the host library through the plug-in, loaded on first use, so
// that nothing but a server's URI brings the client library in.
bool parse_conninfo(const std::string& text, std::vector<std::pair<std::string, std::string>>& values,
                    std::string& error);

// The URI without blanks around it and with its scheme in lower case, as
// libpq takes it; nullopt when the text is no postgresql:// or postgres://
// URI (whatever the scheme's case).
std::optional<std::string> normalized_uri(std::string_view text);

// Why libpq cannot read the URI, in words that hold no piece of it (where
// it stops is told as a character position); nullopt when it can. A URI
// whose user part ends before an "@" (an "@" or "/" of a password not
// written as %40 or %2F) cannot be read either: libpq would take the rest
// of the password for the host or the port.
std::optional<std::string> parse_problem(std::string_view uri);

// The value libpq reads for `keyword` from the URI itself (not from the
// environment); nullopt when the URI does not set it or cannot be read.
std::optional<std::string> uri_option(std::string_view uri, const char* keyword);

// True when the server options text (the URI's or PGOPTIONS' "options")
// sets the setting `name` (lower case): as "-c name=value", "-cname=value"
// or "--name=value", words split at blanks that no backslash keeps, "-" in
// a name read as "_", names in any case; never because the name merely
// stands in a value or in another name.
bool options_set(std::string_view options, std::string_view name);

// True when a secret of the URI could be told from a message even when
// masked: it is shorter than kShortSecret or equals the user name, the
// host, the port or the database name.
constexpr std::size_t kShortSecret = 6;
bool weak_secret(std::string_view uri);

// The URI as it may be shown: every other part as written, without its
// secrets, and, when a secret is weak, without the parts equal to it. A URI
// libpq cannot read is not shown at all.
std::string uri_without_password(std::string_view uri);

// The message with the URI replaced by its shown form and every secret
// (as written and percent-decoded) masked where it stands as a whole token,
// never inside a word.
std::string scrub(std::string message, std::string_view uri);

// Any text that looks like a URI (a scheme, "://", a user part) or a
// key=value connection string, shown without what may be a password.
std::string without_secrets(std::string_view text);

}  // namespace hostapp::pg

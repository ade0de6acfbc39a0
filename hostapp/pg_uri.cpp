/*
 * Keeps passwords out of what is shown to the user: one function rebuilds a connection URI without
 * them, the other masks them inside a message. Both cut the URI at the same points, the user part
 * before '@' and the query after '?', as a password can stand in either. A text that starts with
 * neither known scheme has no parts to cut and comes back unchanged.
 */
#include "hostapp/pg_uri.h"

#include <algorithm>
#include <vector>

namespace hostapp::pg {
namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};
constexpr std::string_view kMask = "***";

// Where the part after the scheme starts; npos for no URI.
std::size_t after_scheme(std::string_view uri) {
  for (auto scheme : kSchemes)
    if (uri.substr(0, scheme.size()) == scheme) return scheme.size();
  return std::string_view::npos;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; a malformed escape is kept as written.
std::string decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: "p%40ss" becomes "p@ss", while a final "%4" stays as
    // it is.
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
        hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The parts of a URI: [start, user_end) the user, [user_end, at) ":password"
// (empty when there is none), then the rest; the query after '?'.
struct Parts {
  std::size_t start = 0, user_end = 0, at = 0, query = std::string_view::npos;
  bool has_userinfo = false;
};

Parts split(std::string_view uri, std::size_t start) {
  Parts p;
  p.start = start;
  // The user part reaches the first '@' before any '/'.
  std::size_t end = uri.find_first_of("@/", start);
  if (end != std::string_view::npos && uri[end] == '@') {
    p.has_userinfo = true;
    p.at = end;
    std::size_t colon = uri.find(':', start);
    // A missing colon is npos and the colon of a port lies past the '@'; both compare greater than
    // `end`, which means no password.
    p.user_end = colon < end ? colon : end;
  }
  p.query = uri.find('?', p.has_userinfo ? p.at : start);
  return p;
}

// The key of one "key=value" query parameter, decoded.
bool is_password_parameter(std::string_view parameter) {
  // The key is decoded first, so "pass%77ord=x" is recognised too.
  return decode(parameter.substr(0, parameter.find('='))) == "password";
}

std::vector<std::string_view> query_parameters(std::string_view query) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // The bound includes the size, so an empty query gives one empty parameter and "a=1&" gives two,
  // the second empty.
  while (pos <= query.size()) {
    std::size_t amp = query.find('&', pos);
    if (amp == std::string_view::npos) amp = query.size();
    out.push_back(query.substr(pos, amp - pos));
    pos = amp + 1;
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position and the loop would not end. The search resumes
  // after the inserted text, so a `to` that contains `from` is not replaced again.
  if (from.empty()) return;
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// The URI's passwords as written and decoded, longest first.
std::vector<std::string> passwords(std::string_view uri) {
  std::vector<std::string> out;
  std::size_t start = after_scheme(uri);
  if (start == std::string_view::npos) return out;
  Parts p = split(uri, start);
  auto add = [&](std::string_view raw) {
    if (raw.empty()) return;
    // Both forms are kept because a message may quote the password either as the URI has it or as
    // the server received it.
    out.emplace_back(raw);
    out.push_back(decode(raw));
  };
  if (p.has_userinfo && p.user_end < p.at) add(uri.substr(p.user_end + 1, p.at - p.user_end - 1));
  if (p.query != std::string_view::npos)
    for (auto parameter : query_parameters(uri.substr(p.query + 1)))
      if (is_password_parameter(parameter) && parameter.find('=') != std::string_view::npos)
        add(parameter.substr(parameter.find('=') + 1));
  std::erase_if(out, [](const std::string& s) { return s.empty(); });
  // With "ab" and "abc", masking the shorter first would turn "abc" into "***c" and leave a piece
  // showing.
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.size() > b.size(); });
  return out;
}

}  // namespace

std::string uri_without_password(std::string_view uri) {
  std::size_t start = after_scheme(uri);
  if (start == std::string_view::npos) return std::string(uri);
  Parts p = split(uri, start);
  std::string out(uri.substr(0, start));
  std::size_t rest = start;
  if (p.has_userinfo) {
    out += uri.substr(start, p.user_end - start);
    if (p.user_end > start) out += '@';   // no user left: no user part at all
    rest = p.at + 1;
  }
  if (p.query == std::string_view::npos) return out += uri.substr(rest);
  out += uri.substr(rest, p.query - rest);
  std::string kept;
  for (auto parameter : query_parameters(uri.substr(p.query + 1))) {
    if (is_password_parameter(parameter)) continue;
    // The separator depends on what was kept, not on the position, so dropping the first parameter
    // still leaves a query that starts with '?'.
    kept += kept.empty() ? "?" : "&";
    kept += parameter;
  }
  return out += kept;
}

std::string scrub(std::string message, std::string_view uri) {
  // The whole URI goes first: once a password in it were masked, it would no longer match.
  if (!uri.empty()) replace_all(message, uri, uri_without_password(uri));
  for (const auto& secret : passwords(uri)) replace_all(message, secret, kMask);
  return message;
}

}  // namespace hostapp::pg

#include "hostapp/db/pg/uri.h"

#include <algorithm>
#include <vector>

namespace hostapp::pg {
namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};
constexpr std::string_view kMask = "***";
constexpr auto npos = std::string_view::npos;

// Where the part after the scheme starts; npos for no URI.
std::size_t after_scheme(std::string_view uri) {
  for (auto scheme : kSchemes)
    if (uri.substr(0, scheme.size()) == scheme) return scheme.size();
  return npos;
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

// The end of the user part, in two readings: libpq's (the first '@' before
// any '/') and the wary one (the last '@'), which also holds a password with
// an unencoded '/', '?', '#' or '@' whole. npos for no user part.
std::size_t user_part_end(std::string_view uri, std::size_t start, bool wary) {
  std::size_t at = wary ? uri.rfind('@') : uri.find_first_of("@/", start);
  if (at == npos || at < start || uri[at] != '@') return npos;
  return at;
}

// The password of the user part ending at `at`: [colon + 1, at).
std::string_view user_password(std::string_view uri, std::size_t start, std::size_t at) {
  if (at == npos) return {};
  std::size_t colon = uri.find(':', start);
  return colon < at ? uri.substr(colon + 1, at - colon - 1) : std::string_view{};
}

bool is_password_parameter(std::string_view parameter) {
  return decode(parameter.substr(0, parameter.find('='))) == "password";
}

std::vector<std::string_view> query_parameters(std::string_view query) {
  std::vector<std::string_view> out;
  for (std::size_t pos = 0; pos <= query.size();) {
    std::size_t amp = std::min(query.find('&', pos), query.size());
    out.push_back(query.substr(pos, amp - pos));
    pos = amp + 1;
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// Every text that may be the URI's password, in both readings, as written
// and decoded; longest first, so that no part of a longer one is left over.
std::vector<std::string> passwords(std::string_view uri) {
  std::vector<std::string> out;
  std::size_t start = after_scheme(uri);
  if (start == npos) return out;
  auto add = [&](std::string_view raw) {
    out.emplace_back(raw);
    out.push_back(decode(raw));
  };
  for (bool wary : {false, true}) {
    std::size_t at = user_part_end(uri, start, wary);
    add(user_password(uri, start, at));
    std::size_t query = uri.find('?', at == npos ? start : at);
    if (query == npos) continue;
    for (auto parameter : query_parameters(uri.substr(query + 1)))
      if (is_password_parameter(parameter) && parameter.find('=') != npos)
        add(parameter.substr(parameter.find('=') + 1));
  }
  std::erase_if(out, [](const std::string& s) { return s.empty(); });
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.size() > b.size(); });
  return out;
}

}  // namespace

std::string uri_without_password(std::string_view uri) {
  std::size_t start = after_scheme(uri);
  std::string shown(uri);
  if (start == npos) return shown;
  std::size_t at = user_part_end(uri, start, /*wary=*/true);
  std::size_t colon = uri.find(':', start);
  if (at != npos && colon < at) shown.erase(colon, at - colon);
  std::size_t query = shown.find('?', start);
  if (query == npos) return shown;
  std::size_t hash = shown.find('#', query);
  std::string tail = hash == npos ? "" : shown.substr(hash);
  std::string kept;
  for (auto parameter : query_parameters(std::string_view(shown).substr(query + 1, hash - query - 1)))
    if (!is_password_parameter(parameter)) kept += (kept.empty() ? "?" : "&") + std::string(parameter);
  shown.erase(query);
  return shown + kept + tail;
}

std::string scrub(std::string message, std::string_view uri) {
  if (!uri.empty()) replace_all(message, uri, uri_without_password(uri));
  for (const auto& secret : passwords(uri)) replace_all(message, secret, kMask);
  return message;
}

}  // namespace hostapp::pg

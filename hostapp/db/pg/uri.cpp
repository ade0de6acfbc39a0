#include "hostapp/db/pg/uri.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>
#include <vector>

namespace hostapp::pg {
namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};
constexpr std::string_view kMask = "***";
constexpr auto npos = std::string_view::npos;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool word_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || u >= 0x80;
}

// Where the part after the scheme starts (the scheme in any case); npos for
// no URI.
std::size_t after_scheme(std::string_view uri) {
  for (auto scheme : kSchemes)
    if (uri.size() >= scheme.size() && lower(uri.substr(0, scheme.size())) == scheme) return scheme.size();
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
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// libpq's end of the user part: the first "@" before any "/"; npos for none.
std::size_t user_part_end(std::string_view uri, std::size_t start) {
  std::size_t at = uri.find_first_of("@/", start);
  return at != npos && uri[at] == '@' ? at : npos;
}

// The options libpq shows masked ("*" in its table of options).
const std::vector<std::string>& secret_keywords() {
  static const std::vector<std::string> keys = {"password", "sslpassword"};
  return keys;
}

// A parameter key (as written, any case, maybe percent-encoded) that names a
// secret.
bool secret_key(std::string_view key) {
  const std::string k = lower(decode(key));
  const auto& keys = secret_keywords();
  return std::find(keys.begin(), keys.end(), k) != keys.end();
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

struct Parsed {
  bool ok = false;
  std::string error;                                         // libpq's own words
  std::vector<std::pair<std::string, std::string>> values;   // what the URI sets
  std::string value(std::string_view keyword) const {
    for (const auto& [k, v] : values)
      if (k == keyword) return v;
    return {};
  }
};

Parsed parse(std::string_view uri) {
  Parsed p;
  p.ok = parse_conninfo(std::string(uri), p.values, p.error);
  return p;
}

// An "@" after libpq's end of the user part and before the parameters: the
// rest of a password that holds an "@" or a "/" as written.
bool stray_at(std::string_view uri) {
  std::size_t start = after_scheme(uri);
  if (start == npos) return false;
  std::size_t end = uri.find_first_of("@/", start);
  if (end == npos) return false;
  std::size_t params = uri.find_first_of("?#", end + 1);
  return uri.substr(end + 1, params == npos ? npos : params - end - 1).find('@') != npos;
}

// libpq's message without the pieces of the URI it quotes: only the fixed
// punctuation of its own wording stays. Where the first piece stands in the
// URI is told as a character position.
std::string without_quoted_pieces(std::string_view error, std::string_view uri) {
  static constexpr std::string_view kOwnWords[] = {":", "/", "=", "]", "@", "?"};
  std::string out;
  std::size_t where = npos;
  for (std::size_t i = 0; i < error.size();) {
    std::size_t close = error[i] == '"' ? error.find('"', i + 1) : npos;
    if (close == npos) {
      out += blank(error[i]) ? ' ' : error[i];
      ++i;
      continue;
    }
    std::string_view piece = error.substr(i + 1, close - i - 1);
    bool own = std::find(std::begin(kOwnWords), std::end(kOwnWords), piece) != std::end(kOwnWords) &&
               !out.ends_with("character ");
    if (own) {
      out += error.substr(i, close + 1 - i);
    } else if (where == npos && piece.size() < uri.size()) {
      where = uri.find(piece);
    }
    i = close + 1;
  }
  std::string collapsed;
  for (char c : out)
    if (!(c == ' ' && (collapsed.empty() || collapsed.back() == ' '))) collapsed += c;
  while (!collapsed.empty() && (collapsed.back() == ' ' || collapsed.back() == ':')) collapsed.pop_back();
  if (where != npos) collapsed += " (at character " + std::to_string(where + 1) + " of the URI)";
  return collapsed;
}

// Every secret of the URI: as libpq reads it, and as written (in the user
// part, in parameters, and, when an "@" follows the user part, all up to
// the last "@", which the user may have meant as the password).
std::vector<std::string> secrets(std::string_view uri) {
  std::vector<std::string> out;
  std::size_t start = after_scheme(uri);
  if (start == npos) return out;
  Parsed p = parse(uri);
  for (const auto& key : secret_keywords()) out.push_back(p.value(key));
  auto add = [&](std::string_view raw) {
    out.emplace_back(raw);
    out.push_back(decode(raw));
  };
  std::size_t at = user_part_end(uri, start);
  std::size_t colon = uri.find(':', start);
  if (at != npos && colon < at) add(uri.substr(colon + 1, at - colon - 1));
  std::size_t last_at = uri.rfind('@');
  if (last_at != npos && last_at > start && last_at != at && colon < last_at)
    add(uri.substr(colon + 1, last_at - colon - 1));
  std::size_t query = uri.find('?', at == npos ? start : at);
  if (query != npos)
    for (auto parameter : query_parameters(uri.substr(query + 1))) {
      std::size_t eq = parameter.find('=');
      if (eq != npos && secret_key(parameter.substr(0, eq))) add(parameter.substr(eq + 1));
    }
  std::erase_if(out, [](const std::string& s) { return s.empty(); });
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.size() > b.size(); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool contains_either(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && (a.find(b) != npos || b.find(a) != npos);
}

// A part of the URI shown (user, host, port, database) that tells a secret:
// it is the secret, or a long one holds the other.
bool tells(const std::string& secret, const std::string& part) {
  if (secret.empty() || part.empty()) return false;
  const std::string s = lower(secret), p = lower(part);
  return s == p || (std::min(s.size(), p.size()) >= kShortSecret && contains_either(s, p));
}

constexpr const char* kShownParts[] = {"user", "host", "hostaddr", "port", "dbname"};

// A secret that a mask would not hide: short, or told by a part shown.
bool weak(const std::string& secret, const Parsed& p) {
  if (secret.size() < kShortSecret) return true;
  for (const char* key : kShownParts)
    if (tells(secret, p.value(key))) return true;
  return false;
}

// Masks `secret` in `text`: a short one where it stands as a whole token, a
// longer one wherever it stands.
void mask(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  const bool anywhere = secret.size() >= kShortSecret;
  for (std::size_t pos = text.find(secret); pos != npos; pos = text.find(secret, pos)) {
    bool starts = anywhere || pos == 0 || !word_char(text[pos - 1]) || !word_char(secret.front());
    std::size_t end = pos + secret.size();
    bool ends = anywhere || end >= text.size() || !word_char(text[end]) || !word_char(secret.back());
    if (starts && ends) {
      text.replace(pos, secret.size(), kMask);
      pos += kMask.size();
    } else {
      ++pos;
    }
  }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t pos = text.find(from); pos != npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

}  // namespace

std::optional<std::string> normalized_uri(std::string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  std::string uri(text.substr(first, last - first));
  std::size_t start = after_scheme(uri);
  if (start == npos) return std::nullopt;
  for (std::size_t i = 0; i < start; ++i) uri[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(uri[i])));
  return uri;
}

std::optional<std::string> parse_problem(std::string_view uri) {
  if (stray_at(uri))
    return std::string(
        "the connection URI cannot be read: an \"@\" follows the end of its user part (write an \"@\" or "
        "\"/\" of the user name or the password as %40 or %2F)");
  Parsed p = parse(uri);
  if (p.ok) return std::nullopt;
  return "the connection URI cannot be read: " + without_quoted_pieces(p.error, uri);
}

std::optional<std::string> uri_option(std::string_view uri, const char* keyword) {
  if (stray_at(uri)) return std::nullopt;
  Parsed p = parse(uri);
  for (const auto& [k, v] : p.values)
    if (k == keyword) return v;
  return std::nullopt;
}

bool options_set(std::string_view options, std::string_view name) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (blank(options[i])) {
      if (!words.back().empty()) words.emplace_back();
    } else {
      if (options[i] == '\\' && i + 1 < options.size()) ++i;
      words.back() += options[i];
    }
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string setting;
    if (words[i] == "-c" && i + 1 < words.size()) setting = words[++i];
    else if (words[i].starts_with("-c")) setting = words[i].substr(2);
    else if (words[i].starts_with("--")) setting = words[i].substr(2);
    else continue;
    std::string key = lower(setting.substr(0, setting.find('=')));
    std::replace(key.begin(), key.end(), '-', '_');
    if (setting.find('=') != npos && key == name) return true;
  }
  return false;
}

bool weak_secret(std::string_view uri) {
  if (stray_at(uri)) return true;
  Parsed p = parse(uri);
  if (!p.ok) return true;
  for (const auto& s : secrets(uri))
    if (weak(s, p)) return true;
  return false;
}

std::string uri_without_password(std::string_view uri) {
  std::size_t start = after_scheme(uri);
  if (start == npos) return without_secrets(uri);
  // A password with an "@" or "/" as written is hidden whole: the user part
  // is taken to end at the last "@" before the parameters.
  const bool stray = stray_at(uri);
  if (!stray && parse_problem(uri)) return "a postgresql:// URI that cannot be read";
  const Parsed p = parse(uri);
  const std::vector<std::string> all = secrets(uri);
  auto told = [&](std::string_view raw) {
    for (const auto& secret : all)
      if (tells(secret, decode(raw))) return true;
    return false;
  };
  // A part that tells a secret is left out; a host or database that does
  // leaves nothing of the URI to show.
  for (const char* key : {"host", "hostaddr", "port", "dbname"})
    for (const auto& secret : all)
      if (tells(secret, p.value(key))) return "a postgresql:// URI (left out: it would tell the password)";
  std::string shown(uri);
  std::size_t libpq_end = shown.find_first_of("@/", start);
  std::size_t params = libpq_end == npos ? npos : shown.find_first_of("?#", libpq_end + 1);
  std::size_t at = stray ? shown.rfind('@', params) : user_part_end(uri, start);
  if (at != npos) {
    std::size_t colon = shown.find(':', start);
    std::size_t user_end = std::min(colon, at);
    if (told(std::string_view(shown).substr(start, user_end - start))) shown.erase(start, at + 1 - start);
    else if (colon < at) shown.erase(colon, at - colon);
  }
  std::size_t query = shown.find('?', start);
  if (query == npos) return shown;
  std::size_t hash = shown.find('#', query);
  std::string tail = hash == npos ? "" : shown.substr(hash);
  std::string kept;
  for (auto parameter : query_parameters(std::string_view(shown).substr(query + 1, hash - query - 1))) {
    std::size_t eq = parameter.find('=');
    if (secret_key(parameter.substr(0, eq))) continue;
    if (eq != npos && told(parameter.substr(eq + 1))) continue;
    kept += (kept.empty() ? "?" : "&") + std::string(parameter);
  }
  shown.erase(query);
  return shown + kept + tail;
}

std::string scrub(std::string message, std::string_view uri) {
  if (!uri.empty()) replace_all(message, uri, uri_without_password(uri));
  for (const auto& secret : secrets(uri)) mask(message, secret);
  return message;
}

std::string without_secrets(std::string_view text) {
  std::string out(text);
  if (auto uri = normalized_uri(text)) return uri_without_password(*uri);
  // scheme:[//]user:password@rest
  std::size_t scheme_end = out.find(':');
  bool scheme = scheme_end != npos && scheme_end > 0 && std::isalpha(static_cast<unsigned char>(out[0]));
  for (std::size_t i = 1; scheme && i < scheme_end; ++i)
    scheme = std::isalnum(static_cast<unsigned char>(out[i])) || out[i] == '+' || out[i] == '-' || out[i] == '.';
  std::size_t at = out.rfind('@');
  if (scheme && at != npos && at > scheme_end) {
    std::size_t colon = out.find(':', scheme_end + 1);
    if (colon < at) out.replace(colon + 1, at - colon - 1, kMask);
  }
  // key=value pairs, in a URI's parameters or a connection string.
  std::string lowered = lower(out);
  for (const auto& key : secret_keywords()) {
    for (std::size_t pos = lowered.find(key); pos != npos; pos = lowered.find(key, pos + 1)) {
      if (pos > 0 && word_char(lowered[pos - 1])) continue;
      std::size_t eq = pos + key.size();
      while (eq < out.size() && blank(out[eq])) ++eq;
      if (eq >= out.size() || out[eq] != '=') continue;
      std::size_t value = eq + 1, end = value;
      while (value < out.size() && blank(out[value])) ++value;
      if (value < out.size() && out[value] == '\'') {
        end = value + 1;
        while (end < out.size() && out[end] != '\'') end += out[end] == '\\' ? 2u : 1u;
        end = std::min(end + 1, out.size());
      } else {
        // In a URI's parameters "&" and "#" end the value; in a connection
        // string only a blank does, and they are bytes of the password.
        end = value;
        while (end < out.size() && !blank(out[end]) && !(scheme && (out[end] == '&' || out[end] == '#'))) ++end;
      }
      out.replace(value, end - value, kMask);
      lowered = lower(out);
    }
  }
  return out;
}

}  // namespace hostapp::pg

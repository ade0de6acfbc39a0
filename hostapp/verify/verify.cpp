#include "hostapp/verify/verify.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "hostapp/lib/encoding.h"
#include "platform/charset.h"
#include "platform/text.h"

namespace hostapp {
namespace {

constexpr std::size_t kLineWidth = 247;
constexpr std::string_view kClearingAccount = "1320200000";

// A piece of a line as a report shows it: quoted, UTF-8, control bytes as
// \xNN.
std::string shown(std::string_view bytes) {
  std::string s;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x20 || c == 0x7F) {
      s += fmt::format("\\x{:02X}", c);
    } else {
      s += static_cast<char>(c);
    }
  }
  return "\"" + to_utf8(s) + "\"";
}

// Columns `from` to `to` (from 1, both included) of a full-width line.
std::string_view columns(std::string_view line, int from, int to) {
  return line.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

int number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

// day.month.year, two, two and four digits, a day that the month has.
bool valid_date(std::string_view s) {
  if (s.size() != 10 || s[2] != '.' || s[5] != '.') return false;
  if (!all_digits(s.substr(0, 2)) || !all_digits(s.substr(3, 2)) || !all_digits(s.substr(6, 4)))
    return false;
  const int day = number(s.substr(0, 2)), month = number(s.substr(3, 2)),
            year = number(s.substr(6, 4));
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Where the line holds a two-byte UTF-8 sequence (an accent written in the
// wrong encoding), its offset; else npos.
std::size_t utf8_sequence(std::string_view line) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    if (static_cast<unsigned char>(line[i]) >= 0xC2 && platform::decode_utf8(line.substr(i, 2)).length == 2)
      return i;
  return std::string_view::npos;
}

enum class Ending { CrLf, LfOnly, CrAtEnd, None };

// Reads one line after another and fills the report.
class Checker {
 public:
  explicit Checker(VerifyReport& report) : r_(report) {}

  // One line: the first bytes of its text (all of them when it is not
  // overlong), its whole length, both without the line end, and how it ends.
  void line(std::string_view text, std::uint64_t length, Ending ending) {
    ++number_;
    ++r_.totals.lines;
    if (!frame(text, length, ending)) return;
    std::string_view line = text;
    encoding(line);
    if (line[0] == 'H') {
      header(line);
    } else if (line[82] == 'D') {
      detail(line);
    } else {
      error(1, fmt::format("expected \"H\" in column 1 (a header) or \"D\" in column 83 "
                           "(a detail), found {} and {}",
                           shown(line.substr(0, 1)), shown(line.substr(82, 1))));
    }
  }

  void finish() {
    mark_splits();
    for (const auto& part : r_.parts) {
      if (part.balanced()) continue;
      ++r_.unbalanced_parts;
      problem(part.line, 0, Problem::Severity::Warning,
              fmt::format("the document part does not balance: debits {}, credits {}, difference {}",
                          part.debits, part.credits, part.difference()));
    }
    for (const auto& part : r_.parts) {
      if (!part.continuation) ++r_.totals.documents;
    }
    std::stable_sort(r_.problems.begin(), r_.problems.end(), [](const Problem& a, const Problem& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
  }

 private:
  // The first and the last detail line of a part, as far as a split needs them.
  struct Edge {
    bool clearing = false;
    bool has_amount = false;
    std::int64_t amount = 0;
  };
  struct Edges {
    Edge first, last;
  };

  void problem(std::uint64_t line, int column, Problem::Severity severity, std::string message) {
    (severity == Problem::Severity::Error ? r_.errors : r_.warnings) += 1;
    if (r_.problems.size() < kListedProblems)
      r_.problems.push_back({line, column, severity, std::move(message)});
  }
  void error(int column, std::string message) {
    problem(number_, column, Problem::Severity::Error, std::move(message));
  }
  void warning(int column, std::string message) {
    problem(number_, column, Problem::Severity::Warning, std::move(message));
  }

  // The line end and the width; false when the line is too short or too
  // long to be read by columns.
  bool frame(std::string_view text, std::uint64_t length, Ending ending) {
    const int end_column = static_cast<int>(std::min<std::uint64_t>(length, 1u << 30)) + 1;
    if (ending == Ending::LfOnly) {
      error(end_column, "expected CR LF at the end of the line, found LF alone");
    } else if (ending == Ending::CrAtEnd) {
      error(end_column + 1, "the file ends after a CR: expected CR LF");
    } else if (ending == Ending::None) {
      error(end_column, "the file ends in the middle of a line: expected CR LF after its 247 characters");
    }
    if (length == kLineWidth) return true;
    std::string message = fmt::format("the line has {} characters, expected 247", length);
    const std::size_t at = utf8_sequence(text);
    if (length > kLineWidth && at != std::string_view::npos) {
      message += fmt::format(" (columns {}-{} hold {}, which is UTF-8: the file must be Windows-1252)",
                             at + 1, at + 2, shown(text.substr(at, 2)));
    }
    error(0, std::move(message));
    return false;
  }

  // Bytes that are no character of Windows-1252, or control characters: the
  // first of them in the line.
  void encoding(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      const int column = static_cast<int>(i) + 1;
      if (!platform::is_cp1252_character(c)) {
        error(column, fmt::format("byte 0x{:02X} is no Windows-1252 character", c));
      } else if (c == '\r' || c == '\0') {
        error(column, fmt::format("control character 0x{:02X} inside the line: expected text", c));
      } else if (c < 0x20 || c == 0x7F) {
        warning(column, fmt::format("control character 0x{:02X} where text was expected", c));
      } else {
        continue;
      }
      break;
    }
    const std::size_t at = utf8_sequence(line);
    if (at != std::string_view::npos) {
      warning(static_cast<int>(at) + 1,
              fmt::format("{} looks like a UTF-8 character: the file must be Windows-1252",
                          shown(line.substr(at, 2))));
    }
  }

  void blank(std::string_view line, int from, int to, std::string_view what) {
    const std::string_view area = columns(line, from, to);
    const std::size_t at = area.find_first_not_of(' ');
    if (at == std::string_view::npos) return;
    error(from + static_cast<int>(at),
          fmt::format("expected blanks in columns {}-{} ({}), found {}", from, to, what,
                      shown(area.substr(at, 1))));
  }

  void date(std::string_view line, int from, std::string_view what) {
    const std::string_view d = columns(line, from, from + 9);
    if (!valid_date(d))
      error(from, fmt::format("expected {} as day.month.year (dd.mm.yyyy), found {}", what, shown(d)));
  }

  void start_part(bool has_header) {
    r_.parts.emplace_back();
    r_.parts.back().line = number_;
    r_.parts.back().has_header = has_header;
    edges_.emplace_back();
  }

  void header(std::string_view line) {
    ++r_.totals.header_lines;
    start_part(true);
    DocumentPart& part = r_.parts.back();
    const std::string_view fecha = columns(line, 2, 11), clase = columns(line, 12, 13),
                           texto = columns(line, 58, 82), referencia = columns(line, 42, 49);
    part.date = to_utf8(platform::clip(fecha));
    part.document_class = to_utf8(platform::clip(clase));
    part.company = to_utf8(platform::clip(columns(line, 14, 17)));
    part.text = to_utf8(platform::clip(texto));
    const std::size_t lead = referencia.find_first_not_of(' ');
    part.reference = lead == std::string_view::npos ? "" : to_utf8(referencia.substr(lead));

    date(line, 2, "the document date");
    if (columns(line, 18, 27) != fecha)
      error(18, fmt::format("expected the document date of columns 2-11 ({}), found {}", shown(fecha),
                            shown(columns(line, 18, 27))));
    if (columns(line, 28, 32) != "COP  ")
      error(28, fmt::format("expected the currency \"COP\", found {}", shown(columns(line, 28, 32))));
    blank(line, 33, 41, "filler");
    reference(referencia);
    blank(line, 50, 57, "after the reference");
    header_text(clase, texto);
    blank(line, 83, 247, "the detail area of a header");
  }

  // The reference: a whole number right-aligned in eight positions.
  void reference(std::string_view ref) {
    if (ref == "########") {
      warning(42, "the reference did not fit in its eight positions (\"########\")");
      return;
    }
    std::string_view digits = ref.substr(std::min(ref.find_first_not_of(' '), ref.size()));
    if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
    if (!all_digits(digits))
      error(42, fmt::format("expected a whole number right-aligned in columns 42-49, found {}", shown(ref)));
  }

  void header_text(std::string_view clase, std::string_view texto) {
    const std::string_view nomina = "Nomina Periodo ";
    std::string expected;
    if (clase == "NM") {
      if (texto.substr(0, nomina.size()) == nomina && texto.substr(23) == "  ") return;
      expected = "\"Nomina Periodo \", the document number in 8 characters and two blanks";
    } else if (clase == "LQ" || clase == "PO") {
      const std::string_view name = clase == "LQ" ? "Prestaciones Sociales" : "Provisiones";
      if (platform::equal(texto, name)) return;
      expected = fmt::format("\"{}\" and blanks", name);
    } else {
      error(12, fmt::format("expected the document class \"NM\", \"LQ\" or \"PO\", found {}", shown(clase)));
      return;
    }
    error(58, fmt::format("expected the text of class {}: {}, found {}", clase, expected, shown(texto)));
  }

  void detail(std::string_view line) {
    ++r_.totals.detail_lines;
    blank(line, 1, 82, "the header area of a detail");
    if (r_.parts.empty()) {
      start_part(false);
      warning(83, "a detail line before any header: the ERP needs a header first (a first "
                  "document with a blank number gets none)");
    }
    DocumentPart& part = r_.parts.back();
    Edges& edges = edges_.back();

    const std::string_view code = columns(line, 84, 85), account = columns(line, 86, 95);
    const bool debit = code == "41", credit = code == "51";
    if (!debit && !credit)
      error(84, fmt::format("expected the posting code \"41\" or \"51\", found {}", shown(code)));
    if (platform::is_blank(account)) warning(86, "the account is blank");

    Edge edge;
    edge.clearing = account == kClearingAccount;
    if (const auto amount = this->amount(line)) {
      edge.has_amount = true;
      edge.amount = *amount;
      if (debit && *amount < 0) error(84, "posting code 41 (a debit) with a negative amount: expected 51");
      if (credit && *amount > 0) error(84, "posting code 51 (a credit) with a positive amount: expected 41");
      const std::int64_t magnitude = *amount < 0 ? -*amount : *amount;
      if (debit) {
        part.debits += magnitude;
        r_.totals.debits += magnitude;
      } else if (credit) {
        part.credits += magnitude;
        r_.totals.credits += magnitude;
      }
    }
    blank(line, 114, 115, "tax");
    const std::string_view value_date = columns(line, 160, 169);
    if (!platform::is_blank(value_date)) {
      date(line, 160, "the value date");
    } else if (account.substr(0, 2) == "11") {
      error(160, "expected the period date as the value date of an account that begins with \"11\", found blanks");
    }

    if (part.detail_lines == 0) edges.first = edge;
    edges.last = edge;
    ++part.detail_lines;
  }

  // The amount in pesos: eleven digits, or "-" and ten digits, then ".00".
  std::optional<std::int64_t> amount(std::string_view line) {
    const std::string_view a = columns(line, 96, 106), cents = columns(line, 107, 109);
    std::optional<std::int64_t> value;
    if (a.find_first_not_of('#') == std::string_view::npos) {
      error(96, "the amount is too wide for its eleven positions (\"###########\"): the ERP cannot load it");
    } else if (all_digits(a)) {
      value = std::strtoll(std::string(a).c_str(), nullptr, 10);
    } else if (a[0] == '-' && all_digits(a.substr(1))) {
      value = -std::strtoll(std::string(a.substr(1)).c_str(), nullptr, 10);
    } else {
      error(96, fmt::format("expected an amount of eleven digits, or \"-\" and ten digits, found {}", shown(a)));
    }
    if (cents != ".00") {
      error(107, fmt::format("expected \".00\" after the amount, found {}", shown(cents)));
      value.reset();
    }
    return value;
  }

  // A split closes a part with a balancing line on the clearing account and
  // opens the continuation, under a header like the part's own, with the
  // same amount of the opposite sign.
  void mark_splits() {
    for (std::size_t i = 1; i < r_.parts.size(); ++i) {
      DocumentPart &before = r_.parts[i - 1], &after = r_.parts[i];
      const Edge &closing = edges_[i - 1].last, &opening = edges_[i].first;
      if (!after.has_header || before.detail_lines == 0 || after.detail_lines == 0) continue;
      if (!closing.clearing || !opening.clearing || !closing.has_amount || !opening.has_amount) continue;
      if (closing.amount == 0 || closing.amount != -opening.amount) continue;
      if (before.has_header &&
          (before.date != after.date || before.document_class != after.document_class ||
           before.company != after.company || before.text != after.text))
        continue;
      before.closes = true;
      after.opens = true;
      after.continuation = true;
      r_.totals.balancing_lines += 2;
    }
  }

  VerifyReport& r_;
  std::uint64_t number_ = 0;
  std::vector<Edges> edges_;  // one for each part
};

// Splits a stream into lines at LF, in memory bounded by kKeptBytes a line
// whatever the input holds.
class LineReader {
 public:
  static constexpr std::size_t kKeptBytes = 4096;

  template <typename Emit>
  bool read(std::FILE* f, Emit emit) {
    char buf[64 * 1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
      for (std::size_t i = 0; i < n;) {
        const char* lf = static_cast<const char*>(std::memchr(buf + i, '\n', n - i));
        const std::size_t stop = lf ? static_cast<std::size_t>(lf - buf) : n;
        take(std::string_view(buf + i, stop - i));
        if (lf) end(emit, true);
        i = lf ? stop + 1 : n;
      }
    }
    if (std::ferror(f)) return false;
    if (length_ > 0) end(emit, false);
    return true;
  }

 private:
  void take(std::string_view piece) {
    if (piece.empty()) return;
    kept_.append(piece.substr(0, kKeptBytes - std::min(kKeptBytes, kept_.size())));
    length_ += piece.size();
    last_ = piece.back();
  }

  template <typename Emit>
  void end(Emit& emit, bool lf) {
    const bool cr = length_ > 0 && last_ == '\r';
    if (cr) {
      --length_;
      if (kept_.size() > length_) kept_.pop_back();
    }
    emit(std::string_view(kept_), length_,
         lf ? (cr ? Ending::CrLf : Ending::LfOnly) : (cr ? Ending::CrAtEnd : Ending::None));
    kept_.clear();
    length_ = 0;
    last_ = 0;
  }

  std::string kept_;
  std::uint64_t length_ = 0;
  char last_ = 0;
};

}  // namespace

VerifyReport verify_file(const std::string& path, std::uint64_t offset) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw UnreadableFile(std::strerror(errno));
  // A device or a folder is no interface file; reading one could go on
  // without end.
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
    std::fclose(f);
    throw UnreadableFile("it is not a file (a folder or a device)");
  }
  if (offset > 0 && fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) {
    const int err = errno;
    std::fclose(f);
    throw UnreadableFile(std::strerror(err));
  }
  VerifyReport report;
  report.file = path;
  Checker checker(report);
  LineReader reader;
  errno = 0;
  const bool read = reader.read(f, [&](std::string_view text, std::uint64_t length, Ending ending) {
    checker.line(text, length, ending);
  });
  const int err = errno;
  std::fclose(f);
  if (!read) throw UnreadableFile(std::strerror(err != 0 ? err : EIO));
  checker.finish();
  return report;
}

FileTotals summarize_file(const std::string& path, std::uint64_t offset) {
  return verify_file(path, offset).totals;
}

}  // namespace hostapp

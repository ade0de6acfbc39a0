#include "hostapp/verify/verify.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "hostapp/lib/encoding.h"
#include "hostapp/verify/line_layout.h"
#include "platform/charset.h"
#include "platform/text.h"

namespace hostapp {
namespace {

// The format as the ERP reads it: the line's fields (line_layout.h) and
// these values, the checker's own, apart from the writer's (export/rtx.h)
// on purpose: a fault in what the writer takes for the format cannot hide in
// a value both share.
using namespace line_layout;
constexpr std::string_view kClearingAccount = "1320200000";
constexpr std::string_view kDebitPosting = "41", kCreditPosting = "51";
constexpr std::uint64_t kSplitGroups = 901;   // group lines of a part the export splits

// A piece of a line as a report shows it: quoted, UTF-8, unsafe bytes as
// \xNN.
std::string shown(std::string_view bytes) { return "\"" + printable(bytes) + "\""; }

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

std::int64_t number(std::string_view digits) {
  std::int64_t n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

// day.month.year, two, two and four digits, a day that the month has.
bool valid_date(std::string_view s) {
  if (s.size() != 10 || s[2] != '.' || s[5] != '.') return false;
  if (!all_digits(s.substr(0, 2)) || !all_digits(s.substr(3, 2)) || !all_digits(s.substr(6, 4)))
    return false;
  const auto day = number(s.substr(0, 2)), month = number(s.substr(3, 2)), year = number(s.substr(6, 4));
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

// The bytes of an eight-byte word that are no printable ASCII (below 0x20,
// DEL, or with the high bit set) have their high bit set in the answer; it
// may mark a few more bytes of such a word, never a word without one.
std::uint64_t odd_bytes(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  const std::uint64_t del = x ^ (0x7F * kOnes);
  return (((x - 0x20 * kOnes) & ~x) | x | ((del - kOnes) & ~del)) & kHighs;
}

// The bytes a closer look at the encoding stops at.
enum ByteKind : unsigned char { kText = 0, kControl = 1, kUtf8Lead = 2 };
constexpr std::array<unsigned char, 256> kByteKinds = [] {
  std::array<unsigned char, 256> k{};
  for (int c = 0; c < 0x20; ++c) k[static_cast<std::size_t>(c)] = kControl;
  for (int c : {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D}) k[static_cast<std::size_t>(c)] = kControl;
  for (int c = 0xC2; c <= 0xDF; ++c) k[static_cast<std::size_t>(c)] = kUtf8Lead;
  return k;
}();

// A run of blanks, compared a block at a time.
bool all_blank(std::string_view s) {
  static constexpr std::string_view kBlanks =
      "                                                                                "
      "                                                                                "
      "                                                                                "
      "       ";
  while (s.size() > kBlanks.size()) {
    if (std::memcmp(s.data(), kBlanks.data(), kBlanks.size()) != 0) return false;
    s.remove_prefix(kBlanks.size());
  }
  return std::memcmp(s.data(), kBlanks.data(), s.size()) == 0;
}

// The field with its trailing blanks cut, into `to` (its room is reused).
void keep_clipped(std::string& to, std::string_view field) { to.assign(platform::clip(field)); }

enum class Ending { CrLf, LfOnly, CrAtEnd, None };

}  // namespace

class LineChecker::State {
 public:
  State(FindingsSink& sink, bool unbalanced_is_error) : sink_(sink), unbalanced_is_error_(unbalanced_is_error) {}

  // Splits the bytes into lines. A line that lies whole in `bytes` is checked
  // where it lies; only a line cut by the end of `bytes` is carried, its
  // first kCarried bytes kept.
  void feed(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
      const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* stop = lf ? lf : end;
      const std::string_view piece(p, static_cast<std::size_t>(stop - p));
      if (lf && carried_length_ == 0) {
        const bool cr = !piece.empty() && piece.back() == '\r';
        line(cr ? piece.substr(0, piece.size() - 1) : piece, piece.size() - (cr ? 1 : 0),
             cr ? Ending::CrLf : Ending::LfOnly);
      } else {
        carry(piece);
        if (lf) end_carried(true);
      }
      p = lf ? lf + 1 : end;
    }
  }

  void finish() {
    if (carried_length_ > 0) end_carried(false);
    if (current_) {
      if (pending_) emit(pending_part_);
      emit(current_part_);
      prints_.push_back({current_part_.line, current_print_});
    }
    repeats();
    if (f_.totals.lines == 0) {
      problem(0, 0, Problem::Severity::Warning, "the file is empty: it holds no line for the ERP");
    } else if (f_.totals.detail_lines == 0) {
      problem(0, 0, Problem::Severity::Warning, "the file holds no detail line: nothing for the ERP to post");
    }
  }

  const Findings& findings() const { return f_; }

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
  static constexpr std::size_t kCarried = 4096;

  void carry(std::string_view piece) {
    if (piece.empty()) return;
    const std::size_t room = kCarried - std::min(kCarried, carried_length_);
    const std::size_t n = std::min(room, piece.size());
    std::memcpy(carried_.data() + carried_length_, piece.data(), n);
    carried_length_ += piece.size();
    last_ = piece.back();
  }

  void end_carried(bool lf) {
    const bool cr = last_ == '\r';
    const std::uint64_t length = carried_length_ - (cr ? 1 : 0);
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(length, kCarried));
    line(std::string_view(carried_.data(), kept), length,
         lf ? (cr ? Ending::CrLf : Ending::LfOnly) : (cr ? Ending::CrAtEnd : Ending::None));
    carried_length_ = 0;
    last_ = 0;
  }

  // One line: the first bytes of its text (all of them when it is not
  // overlong), its whole length, both without the line end, and how it ends.
  void line(std::string_view text, std::uint64_t length, Ending ending) {
    ++number_;
    ++f_.totals.lines;
    if (frame(text, length, ending)) {
      // A header line's own problems are its part's.
      if (text[0] == 'H') start_part(true);
      encoding(text);
      if (text[0] == 'H') {
        header(text);
      } else if (TIPRGT.of(text) == "D") {
        detail(text);
      } else {
        error(TP_REG.from, fmt::format("expected \"H\" in column {} (a header) or \"D\" in column {} "
                                       "(a detail), found {} and {}",
                                       TP_REG.from, TIPRGT.from, shown(TP_REG.of(text)), shown(TIPRGT.of(text))));
      }
    }
    // The part's lines, as one fingerprint (FNV-1a over each line and its end).
    if (current_) {
      for (const char c : text) current_print_ = (current_print_ ^ static_cast<unsigned char>(c)) * kPrime;
      current_print_ = (current_print_ ^ (length + static_cast<std::uint64_t>(ending))) * kPrime;
    }
  }

  // Runs of parts that repeat earlier parts line for line: what a voucher
  // appended twice to one file looks like.
  void repeats() {
    std::unordered_map<std::uint64_t, std::size_t> first;   // a fingerprint's first part
    for (std::size_t j = 0; j < prints_.size();) {
      const auto seen = first.find(prints_[j].print);
      if (seen == first.end()) {
        first.emplace(prints_[j].print, j);
        ++j;
        continue;
      }
      const std::size_t i = seen->second;
      std::size_t k = 1;
      while (j + k < prints_.size() && i + k < j && prints_[i + k].print == prints_[j + k].print) ++k;
      const auto range = [k](std::size_t from) {
        return k == 1 ? fmt::format("part {}", from + 1) : fmt::format("parts {}-{}", from + 1, from + k);
      };
      problem(prints_[j].line, 0, Problem::Severity::Warning,
              fmt::format("{} {} {} line for line: the same voucher appended twice?", range(j),
                          k == 1 ? "repeats" : "repeat", range(i)));
      j += k;
    }
  }

  void problem(std::uint64_t line, int column, Problem::Severity severity, std::string message) {
    (severity == Problem::Severity::Error ? f_.errors : f_.warnings) += 1;
    if (current_ && line >= current_part_.line && line > 0)
      ++current_part_.problems;
    else if (pending_ && line >= pending_part_.line && line > 0)
      ++pending_part_.problems;
    problem_.line = line;
    problem_.column = column;
    problem_.severity = severity;
    problem_.message = std::move(message);
    sink_.problem(problem_);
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
    if (ending != Ending::CrLf) {
      const std::uint64_t end_column = length + 1;
      if (ending == Ending::LfOnly) {
        problem(number_, static_cast<int>(std::min<std::uint64_t>(end_column, 1u << 30)),
                Problem::Severity::Error, "expected CR LF at the end of the line, found LF alone");
      } else if (ending == Ending::CrAtEnd) {
        problem(number_, static_cast<int>(std::min<std::uint64_t>(end_column + 1, 1u << 30)),
                Problem::Severity::Error, "the file ends after a CR: expected CR LF");
      } else {
        problem(number_, static_cast<int>(std::min<std::uint64_t>(end_column, 1u << 30)),
                Problem::Severity::Error,
                "the file ends in the middle of a line: expected CR LF after its 247 characters");
      }
    }
    if (length == static_cast<std::uint64_t>(kLineWidth)) return true;
    std::string message = fmt::format("the line has {} characters, expected 247", length);
    const std::size_t at = utf8_sequence(text);
    if (length > static_cast<std::uint64_t>(kLineWidth) && at != std::string_view::npos) {
      message += fmt::format(" (columns {}-{} hold {}, which is UTF-8: the file must be Windows-1252)",
                             at + 1, at + 2, shown(text.substr(at, 2)));
    }
    error(0, std::move(message));
    return false;
  }

  // Bytes that are no character of Windows-1252, or control characters: each
  // such byte value once, at its first column, with how often the line holds
  // it (so a TAB cannot hide a CR or a NUL after it); and the first pair of
  // bytes that is UTF-8. Words of eight printable ASCII bytes, most of a
  // line, are passed over whole.
  void encoding(std::string_view line) {
    odd_.clear();
    std::size_t utf8 = std::string_view::npos;
    for (std::size_t word = 0; word < line.size(); word += 8) {
      const std::size_t end = std::min(word + 8, line.size());
      if (end - word == 8) {
        std::uint64_t x;
        std::memcpy(&x, line.data() + word, 8);
        if (odd_bytes(x) == 0) continue;
      }
      for (std::size_t i = word; i < end; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const unsigned char kind = kByteKinds[c];
        if (kind == kText) continue;
        if (kind == kControl) {
          const auto seen = std::find_if(odd_.begin(), odd_.end(), [c](const OddByte& o) { return o.byte == c; });
          if (seen == odd_.end())
            odd_.push_back({c, i, 1});
          else
            ++seen->count;
        }
        if (kind == kUtf8Lead && utf8 == std::string_view::npos && i + 1 < line.size()) {
          const auto next = static_cast<unsigned char>(line[i + 1]);
          if (next >= 0x80 && next <= 0xBF) utf8 = i;
        }
      }
    }
    for (const OddByte& o : odd_) {
      const int column = static_cast<int>(o.first) + 1;
      const std::string more = o.count > 1 ? fmt::format(" ({} times in the line)", o.count) : "";
      if (o.byte >= 0x80) {
        error(column, fmt::format("byte 0x{:02X} is no Windows-1252 character{}", o.byte, more));
      } else if (o.byte == '\r' || o.byte == '\0') {
        error(column, fmt::format("control character 0x{:02X} inside the line: expected text{}", o.byte, more));
      } else {
        warning(column, fmt::format("control character 0x{:02X} where text was expected{}", o.byte, more));
      }
    }
    if (utf8 != std::string_view::npos) {
      warning(static_cast<int>(utf8) + 1,
              fmt::format("{} looks like a UTF-8 character: the file must be Windows-1252",
                          shown(line.substr(utf8, 2))));
    }
  }

  void blank(std::string_view line, const Field& field, std::string_view what) {
    const std::string_view area = field.of(line);
    if (all_blank(area)) return;
    const std::size_t at = area.find_first_not_of(' ');
    if (at == std::string_view::npos) return;
    error(field.from + static_cast<int>(at),
          fmt::format("expected blanks in columns {}-{} ({}), found {}", field.from, field.to, what,
                      shown(area.substr(at, 1))));
  }

  void date(std::string_view line, const Field& field, std::string_view what) {
    const std::string_view d = field.of(line);
    if (!valid_date(d))
      error(field.from, fmt::format("expected {} as day.month.year (dd.mm.yyyy), found {}", what, shown(d)));
  }

  // A part ends when the next one begins. It is held back until the next
  // part has its first detail line (or has none), which says whether the two
  // are the halves of a split.
  void start_part(bool has_header) {
    if (current_) prints_.push_back({current_part_.line, current_print_});
    current_print_ = kOffset;
    if (current_) {
      if (pending_) emit(pending_part_);   // its successor has no detail line
      std::swap(pending_part_, current_part_);
      pending_edges_ = current_edges_;
      pending_ = true;
    }
    current_ = true;
    DocumentPart& p = current_part_;
    p.line = number_;
    p.has_header = has_header;
    p.date.clear();
    p.document_class.clear();
    p.company.clear();
    p.reference.clear();
    p.text.clear();
    p.detail_lines = 0;
    p.debits = p.credits = 0;
    p.opens = p.closes = p.continuation = false;
    p.opening = p.closing = 0;
    p.problems = 0;
    current_edges_ = {};
  }

  void emit(DocumentPart& part) {
    ++f_.parts;
    if (!part.continuation) ++f_.totals.documents;
    if (!part.balanced()) {
      ++f_.unbalanced_parts;
      problem(part.line, 0, unbalanced_is_error_ ? Problem::Severity::Error : Problem::Severity::Warning,
              fmt::format("the document part does not balance: debits {}, credits {}, difference {}{}",
                          part.debits, part.credits, part.difference(),
                          unbalanced_is_error_ ? ": the ERP refuses an unbalanced document" : ""));
    }
    sink_.part(part);
  }

  // A split closes a part with a balancing line on the clearing account and
  // opens the continuation, under a header like the part's own, with the
  // same amount of the opposite sign: zero too, when the open balance was
  // less than half a peso. The export splits after 901 group lines, so the
  // part closed holds a multiple of 901 of them besides its balancing lines;
  // two documents whose edges merely use the clearing account do not.
  void mark_split(DocumentPart& before, const Edges& before_edges, DocumentPart& after,
                  const Edges& after_edges) {
    const Edge &closing = before_edges.last, &opening = after_edges.first;
    if (!after.has_header || before.detail_lines == 0) return;
    if (!closing.clearing || !opening.clearing || !closing.has_amount || !opening.has_amount) return;
    if (closing.amount != -opening.amount) return;
    const std::uint64_t groups = before.detail_lines - 1 - (before.opens ? 1 : 0);
    if (before.detail_lines < 2 + (before.opens ? 1 : 0) || groups % kSplitGroups != 0) return;
    if (before.has_header && (before.date != after.date || before.document_class != after.document_class ||
                              before.company != after.company || before.text != after.text))
      return;
    before.closes = true;
    before.closing = closing.amount;
    after.opens = true;
    after.opening = opening.amount;
    after.continuation = true;
    f_.totals.balancing_lines += 2;
  }

  void header(std::string_view line) {
    ++f_.totals.header_lines;
    DocumentPart& part = current_part_;
    const std::string_view fecha = FCHDCT.of(line), clase = CLADCT.of(line), texto = TEXTOCAB.of(line),
                           referencia = kReference.of(line);
    keep_clipped(part.date, fecha);
    keep_clipped(part.document_class, clase);
    keep_clipped(part.company, SOCIEDAD.of(line));
    keep_clipped(part.text, texto);
    const std::size_t lead = referencia.find_first_not_of(' ');
    part.reference.assign(lead == std::string_view::npos ? std::string_view() : referencia.substr(lead));

    date(line, FCHDCT, "the document date");
    if (FTECONT.of(line) != fecha)
      error(FTECONT.from, fmt::format("expected the document date of columns {}-{} ({}), found {}", FCHDCT.from,
                                      FCHDCT.to, shown(fecha), shown(FTECONT.of(line))));
    if (MONEDA.of(line) != "COP  ")
      error(MONEDA.from, fmt::format("expected the currency \"COP\", found {}", shown(MONEDA.of(line))));
    blank(line, FILLER1, "filler");
    reference(referencia);
    blank(line, kAfterReference, "after the reference");
    header_text(clase, texto);
    blank(line, kDetailArea, "the detail area of a header");
  }

  // The reference: a whole number right-aligned in eight positions.
  void reference(std::string_view ref) {
    if (ref == "########") {
      warning(kReference.from, "the reference did not fit in its eight positions (\"########\")");
      return;
    }
    std::string_view digits = ref.substr(std::min(ref.find_first_not_of(' '), ref.size()));
    if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
    if (!all_digits(digits))
      error(kReference.from, fmt::format("expected a whole number right-aligned in columns {}-{}, found {}",
                                         kReference.from, kReference.to, shown(ref)));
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
      error(CLADCT.from, fmt::format("expected the document class \"NM\", \"LQ\" or \"PO\", found {}", shown(clase)));
      return;
    }
    error(TEXTOCAB.from, fmt::format("expected the text of class {}: {}, found {}", clase, expected, shown(texto)));
  }

  void detail(std::string_view line) {
    ++f_.totals.detail_lines;
    blank(line, kHeaderArea, "the header area of a detail");
    if (!current_) {
      start_part(false);
      warning(TIPRGT.from, "a detail line before any header: the ERP needs a header first (a first "
                  "document with a blank number gets none)");
    }
    DocumentPart& part = current_part_;
    Edges& edges = current_edges_;

    const std::string_view code = TIPOPR.of(line), account = CDGCNT.of(line);
    const bool debit = code == kDebitPosting, credit = code == kCreditPosting;
    if (!debit && !credit)
      error(TIPOPR.from, fmt::format("expected the posting code \"{}\" or \"{}\", found {}", kDebitPosting, kCreditPosting,
                            shown(code)));
    if (platform::is_blank(account)) warning(CDGCNT.from, "the account is blank");

    Edge edge;
    edge.clearing = account == kClearingAccount;
    if (const auto amount = this->amount(line)) {
      edge.has_amount = true;
      edge.amount = *amount;
      if (debit && *amount < 0) error(TIPOPR.from, "posting code 41 (a debit) with a negative amount: expected 51");
      if (credit && *amount > 0) error(TIPOPR.from, "posting code 51 (a credit) with a positive amount: expected 41");
      const std::int64_t magnitude = *amount < 0 ? -*amount : *amount;
      if (debit) {
        part.debits += magnitude;
        f_.totals.debits += magnitude;
      } else if (credit) {
        part.credits += magnitude;
        f_.totals.credits += magnitude;
      }
    }
    blank(line, IVA, "tax");
    const std::string_view value_date = FCHVLR.of(line);
    if (!platform::is_blank(value_date)) {
      date(line, FCHVLR, "the value date");
    } else if (account.substr(0, 2) == "11") {
      error(FCHVLR.from, "expected the period date as the value date of an account that begins with \"11\", found blanks");
    }

    if (part.detail_lines == 0) {
      edges.first = edge;
      if (pending_) {   // the part before is complete now
        mark_split(pending_part_, pending_edges_, part, {edge, edge});
        emit(pending_part_);
        pending_ = false;
      }
    }
    edges.last = edge;
    ++part.detail_lines;

    detail_.line = number_;
    detail_.part_line = part.line;
    detail_.account = platform::clip(account);
    detail_.has_amount = edge.has_amount;
    detail_.amount = edge.amount;
    detail_.cost_centre = platform::clip(CCOPEP.of(line));
    detail_.expense_centre = platform::clip(CTGASTO.of(line));
    detail_.benefit_centre = platform::clip(CTBENEF.of(line));
    detail_.other_expense = platform::clip(OTROGASTO.of(line));
    detail_.third_party = platform::clip(GRAFO.of(line));
    sink_.detail(detail_);
  }

  // The amount in pesos: eleven digits, or "-" and ten digits, then ".00".
  std::optional<std::int64_t> amount(std::string_view line) {
    const std::string_view a = kPesos.of(line), cents = kCents.of(line);
    std::optional<std::int64_t> value;
    if (all_digits(a)) {
      value = number(a);
    } else if (a[0] == '-' && all_digits(a.substr(1)) && number(a.substr(1)) == 0) {
      error(kPesos.from, "expected an amount of eleven digits, or \"-\" and ten digits, found \"-0000000000\": "
                "zero has no sign");
    } else if (a[0] == '-' && all_digits(a.substr(1))) {
      value = -number(a.substr(1));
    } else if (a.find_first_not_of('#') == std::string_view::npos) {
      error(kPesos.from, "the amount is too wide for its eleven positions (\"###########\"): the ERP cannot load it");
    } else {
      error(kPesos.from, fmt::format("expected an amount of eleven digits, or \"-\" and ten digits, found {}", shown(a)));
    }
    if (cents != ".00") {
      error(kCents.from, fmt::format("expected \".00\" after the amount, found {}", shown(cents)));
      value.reset();
    }
    return value;
  }

  // A byte value that is no text, where it first stands in the line.
  struct OddByte {
    unsigned char byte;
    std::size_t first, count;
  };
  std::vector<OddByte> odd_;   // of the line being checked, its room reused

  // Each part's first line and the fingerprint of its lines, in file order.
  struct PartPrint {
    std::uint64_t line, print;
  };
  static constexpr std::uint64_t kOffset = 0xcbf29ce484222325u, kPrime = 0x100000001b3u;
  std::vector<PartPrint> prints_;
  std::uint64_t current_print_ = kOffset;

  FindingsSink& sink_;
  const bool unbalanced_is_error_;
  Findings f_;
  Problem problem_;   // handed to the sink, its room reused
  DetailLine detail_;
  std::uint64_t number_ = 0;

  // The part being read, and the one before while its split is undecided.
  bool current_ = false, pending_ = false;
  DocumentPart current_part_, pending_part_;
  Edges current_edges_, pending_edges_;

  std::array<char, kCarried> carried_{};
  std::uint64_t carried_length_ = 0;
  char last_ = 0;
};

LineChecker::LineChecker(FindingsSink& sink, bool unbalanced_is_error)
    : s_(std::make_unique<State>(sink, unbalanced_is_error)) {}
LineChecker::~LineChecker() = default;
void LineChecker::feed(std::string_view bytes) { s_->feed(bytes); }
void LineChecker::finish() { s_->finish(); }
const Findings& LineChecker::findings() const { return s_->findings(); }

std::optional<Findings> verify_file(const std::string& path, std::uint64_t offset, FindingsSink& sink,
                                    std::string* error, std::string* sha256, bool unbalanced_is_error,
                                    const std::function<void(std::string_view)>& on_bytes) {
  auto fail = [&](int err) -> std::optional<Findings> {
    if (error) *error = std::strerror(err);
    return std::nullopt;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // A device or a folder is no interface file; reading one could go on
  // without end.
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
    if (error) *error = "it is not a file (a folder or a device)";
    return std::nullopt;
  }
  if (offset > 0 && lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return fail(errno);
  if (S_ISREG(st.st_mode)) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  LineChecker checker(sink, unbalanced_is_error);
  sha256_ctx hash;
  sha256_init(&hash);
  // A block small enough to stay in a core's cache between the copy from the
  // page cache and the checks: twice as fast as a block of a megabyte.
  constexpr std::size_t kBlock = 128 << 10;
  const auto block = std::make_unique<char[]>(kBlock);
  for (;;) {
    const ssize_t n = ::read(fd, block.get(), kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    if (sha256) sha256_update(&hash, static_cast<std::size_t>(n), reinterpret_cast<const std::uint8_t*>(block.get()));
    if (on_bytes) on_bytes(std::string_view(block.get(), static_cast<std::size_t>(n)));
    checker.feed(std::string_view(block.get(), static_cast<std::size_t>(n)));
  }
  checker.finish();
  if (sha256) {
    std::array<unsigned char, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&hash, digest.size(), digest.data());
    sha256->clear();
    for (unsigned char b : digest) *sha256 += fmt::format("{:02x}", b);
  }
  return checker.findings();
}

namespace {

// Keeps the whole report.
class Collector final : public FindingsSink {
 public:
  explicit Collector(VerifyReport& r) : r_(r) {}
  void problem(const Problem& p) override {
    if (r_.problems.size() < kListedProblems) r_.problems.push_back(p);
  }
  void part(const DocumentPart& p) override { r_.parts.push_back(p); }

 private:
  VerifyReport& r_;
};

}  // namespace

std::optional<VerifyReport> verify_file(const std::string& path, std::uint64_t offset, std::string* error) {
  VerifyReport report;
  report.file = path;
  Collector collector(report);
  const auto found = verify_file(path, offset, collector, error);
  if (!found) return std::nullopt;
  static_cast<Findings&>(report) = *found;
  std::stable_sort(report.problems.begin(), report.problems.end(), [](const Problem& a, const Problem& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return report;
}

}  // namespace hostapp

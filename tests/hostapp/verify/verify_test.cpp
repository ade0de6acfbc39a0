/*
 * Builds export files in memory from short line builders and checks what the verifier says of
 * them. Most tests go through the fixture, which writes the bytes to a temporary folder and
 * returns the VerifyReport of hostapp::verify_file. Two feed a LineChecker directly, to see
 * findings reach a sink while bytes still arrive, and two start the plema command for its exit
 * status and output. Lines and columns count from 1, and column 0 stands for a problem of the line
 * or part as a whole. VerifyReport::sound() turns false on errors alone, so a file with warnings
 * can still pass it.
 */
#include "hostapp/verify/verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/picture.h"
#include "support/file_lines.h"
#include "support/run_plema.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using hostapp::Problem;
using hostapp::VerifyReport;
using plema_test::PlemaRun;
using plema_test::run_plema;
using plema_test::write_file;

namespace {

// Lines as the export writes them, with the fields a test cares about.
void put(std::string& line, int column, std::string_view text) {
  // Columns count from 1 and string positions from 0, hence the subtraction. As many bytes are
  // replaced as the text has, so the line stays 247 wide as long as the text ends inside it. The
  // two bytes of a UTF-8 letter put at column 200 take columns 200 and 201.
  line.replace(static_cast<std::size_t>(column - 1), text.size(), text);
}

// The defaults agree with each other: class "NM" goes with a text starting "Nomina Periodo", and a
// test that changes one without the other gets a fault at column 58. Two calls with equal
// arguments give identical lines, which is how the split tests write the header of a continuation.
std::string header(std::string_view text = "Nomina Periodo 00000101", std::string_view cls = "NM",
                   std::string_view date = "31.01.2024", std::string_view company = "0001") {
  std::string l(247, ' ');
  put(l, 1, "H");
  put(l, 2, date);
  put(l, 12, cls);
  put(l, 14, company);
  put(l, 18, date);
  put(l, 28, "COP");
  // The same reference, 42, goes into every header, so headers differ only by the arguments
  // passed.
  put(l, 42, platform::format(42, platform::Picture::N_8));
  put(l, 58, text);
  return l;
}

// The sign of the amount picks the posting code: above zero is a debit, "41", and the rest, zero
// included, gets "51". Column 160 stays blank, which the default account allows but account
// 1105050000 does not, as the value date case shows.
std::string detail(double amount, std::string_view account = "5105060000") {
  std::string l(247, ' ');
  put(l, 83, "D");
  put(l, 84, amount > 0 ? "41" : "51");
  put(l, 86, account);
  // The picture fills columns 96-106 and ".00" columns 107-109. For 80 the digits are
  // "00000000080", so an "A" put at column 101, the sixth of them, gives the "00000A00080" that a
  // fault case expects.
  put(l, 96, platform::format(amount, platform::Picture::N011) + ".00");
  put(l, 110, "1");
  put(l, 198, "SUELDOS BASICOS");
  return l;
}

// A line on the clearing account. The sign is the line's own: a part left with an open debit of
// 130 closes with -130, and its continuation opens with +130.
std::string balancing(double amount) { return detail(amount, "1320200000"); }

// Takes the line by value and returns the changed copy, so a fault can be laid over header() or
// detail() within one expression.
std::string with(std::string line, int column, std::string_view text) {
  put(line, column, text);
  return line;
}

// Each line gets its CR LF, the last one too. Cases about a missing CR or a torn last line
// therefore join their bytes by hand.
std::string lines(std::initializer_list<std::string> ls) {
  std::string out;
  for (const auto& l : ls) out += l + "\r\n";
  return out;
}

// `n` detail lines of 0: the group lines that fill a part up to a split.
std::string zeros(int n) {
  // A zero amount leaves the open balance as it is, so these lines move the count of group lines
  // towards 901 without touching debits or credits.
  std::string out;
  for (int i = 0; i < n; ++i) out += detail(0) + "\r\n";
  return out;
}

// Each test has its own temporary folder, and the files it writes live there.
class VerifyTest : public ::testing::Test {
 protected:
  // Returns the path of the written file. Calls without a name share "arc.txt", so a test that
  // needs two files at once must name them.
  std::string file(const std::string& bytes, const std::string& name = "arc.txt") {
    const std::string p = dir_.file(name);
    write_file(p, bytes);
    return p;
  }
  // Checks the bytes from offset 0. When there is no report the test is marked failed but runs on
  // with an empty one, so a caller that indexes problems or parts should first assert their count.
  VerifyReport verify(const std::string& bytes) {
    std::string error;
    auto r = hostapp::verify_file(file(bytes), 0, &error);
    EXPECT_TRUE(r) << error;
    return r ? *r : VerifyReport{};
  }

  plema_test::TempDir dir_;
};

// One fault and the place where it must be reported. The content is a function, so the bytes are
// built when the test runs and not while the table is initialised.
struct FaultCase {
  const char* name;
  std::function<std::string()> content;
  std::uint64_t line;
  // 0 when the whole line or part is at fault, as with a wrong width. 248 is the place of the CR,
  // one past the last column of text.
  int column;
  Problem::Severity severity;
  const char* message;  // a piece of the problem's message
};

// Most contents hold a single detail line, so they also draw a warning that the part is
// unbalanced, and the test looks for its fault among the others. The two UTF-8 cases differ in
// width: inserting the pair in place of one byte gives 200 + 2 + 46 = 248 bytes, an error, while
// writing it over two columns keeps 247 and is only a warning.
const FaultCase kFaults[] = {
    {"short line", [] { return lines({header(), detail(150).substr(0, 240)}); }, 2, 0,
     Problem::Severity::Error, "240 characters, expected 247"},
    {"missing CR", [] { return header() + "\r\n" + detail(150) + "\n"; }, 2, 248,
     Problem::Severity::Error, "found LF alone"},
    {"overlong line", [] { return lines({header(), std::string(100000, 'x')}); }, 2, 0,
     Problem::Severity::Error, "100000 characters"},
    {"torn last line", [] { return header() + "\r\n" + detail(150).substr(0, 100); }, 2, 0,
     Problem::Severity::Error, "100 characters"},
    {"bad posting code", [] { return lines({header(), with(detail(150), 84, "42")}); }, 2, 84,
     Problem::Severity::Error, "\"41\" or \"51\", found \"42\""},
    {"code against the sign", [] { return lines({header(), with(detail(-80), 84, "41")}); }, 2, 84,
     Problem::Severity::Error, "negative amount"},
    {"amount with a letter", [] { return lines({header(), with(detail(80), 101, "A")}); }, 2, 96,
     Problem::Severity::Error, "found \"00000A00080\""},
    {"amount too wide", [] { return lines({header(), detail(1e12)}); }, 2, 96, Problem::Severity::Error,
     "too wide"},
    {"cents not .00", [] { return lines({header(), with(detail(80), 107, ".50")}); }, 2, 107,
     Problem::Severity::Error, "\".00\""},
    {"zero with a sign", [] { return lines({header(), with(detail(80), 96, "-0000000000")}); }, 2, 96,
     Problem::Severity::Error, "zero has no sign"},
    {"impossible date", [] { return lines({header("Provisiones", "PO", "30.02.2024")}); }, 1, 2,
     Problem::Severity::Error, "dd.mm.yyyy"},
    {"second date differs", [] { return lines({with(header(), 18, "01.02.2024")}); }, 1, 18,
     Problem::Severity::Error, "columns 2-11"},
    {"unknown class", [] { return lines({header("Provisiones", "XX")}); }, 1, 12, Problem::Severity::Error,
     "\"NM\", \"LQ\" or \"PO\""},
    {"text of another class", [] { return lines({header("Provisiones", "LQ")}); }, 1, 58,
     Problem::Severity::Error, "Prestaciones Sociales"},
    {"header text in the detail area", [] { return lines({with(header(), 200, "x")}); }, 1, 200,
     Problem::Severity::Error, "columns 83-247"},
    {"detail text in the header area", [] { return lines({header(), with(detail(5), 60, "x")}); }, 2, 60,
     Problem::Severity::Error, "columns 1-82"},
    {"neither layout", [] { return lines({header(), std::string(247, ' ')}); }, 2, 1, Problem::Severity::Error,
     "\"H\" in column 1"},
    {"byte outside Windows-1252", [] { return lines({header(), with(detail(5), 200, "\x81")}); }, 2, 200,
     Problem::Severity::Error, "0x81"},
    {"UTF-8 accent widens the line",
     [] { return lines({header(), detail(5).substr(0, 200) + "\xC3\xA9" + detail(5).substr(201)}); }, 2, 0,
     Problem::Severity::Error, "UTF-8"},
    {"UTF-8 pair in the text", [] { return lines({header(), with(detail(5), 200, "\xC3\xA9")}); }, 2, 200,
     Problem::Severity::Warning, "looks like a UTF-8 character"},
    {"tab in the text", [] { return lines({header(), with(detail(5), 231, "\t")}); }, 2, 231,
     Problem::Severity::Warning, "control character 0x09"},
    // The last seven columns, past the last whole word of eight bytes.
    {"byte outside Windows-1252 in column 241", [] { return lines({header(), with(detail(5), 241, "\x81")}); },
     2, 241, Problem::Severity::Error, "byte 0x81"},
    {"byte outside Windows-1252 in column 247", [] { return lines({header(), with(detail(5), 247, "\x81")}); },
     2, 247, Problem::Severity::Error, "byte 0x81"},
    {"tab in column 241", [] { return lines({header(), with(detail(5), 241, "\t")}); }, 2, 241,
     Problem::Severity::Warning, "control character 0x09"},
    {"tab in column 247", [] { return lines({header(), with(detail(5), 247, "\t")}); }, 2, 247,
     Problem::Severity::Warning, "control character 0x09"},
    {"NUL in column 241", [] { return lines({header(), with(detail(5), 241, std::string_view("\0", 1))}); }, 2,
     241, Problem::Severity::Error, "control character 0x00 inside the line"},
    {"NUL in column 247", [] { return lines({header(), with(detail(5), 247, std::string_view("\0", 1))}); }, 2,
     247, Problem::Severity::Error, "control character 0x00 inside the line"},
    {"CR inside a line", [] { return lines({header(), with(detail(5), 199, "\r")}); }, 2, 199,
     Problem::Severity::Error, "control character 0x0D inside the line"},
    {"value date missing on 11", [] { return lines({header(), detail(5, "1105050000")}); }, 2, 160,
     Problem::Severity::Error, "value date"},
    {"detail before any header", [] { return lines({detail(10), detail(-10)}); }, 1, 83,
     Problem::Severity::Warning, "before any header"},
    {"debits and credits differ", [] { return lines({header(), detail(100), detail(-90)}); }, 1, 0,
     Problem::Severity::Warning, "difference 10"},
};

// The message is compared by a piece of it, so its wording may change around that piece.
TEST_F(VerifyTest, ReportsEachFaultWhereItIs) {
  for (const auto& c : kFaults) {
    SCOPED_TRACE(c.name);
    const VerifyReport r = verify(c.content());
    const auto p = std::find_if(r.problems.begin(), r.problems.end(), [&](const Problem& q) {
      return q.line == c.line && q.column == c.column && q.severity == c.severity;
    });
    // Must stop the test here: the next line follows the iterator, which is the end iterator when
    // nothing matched.
    ASSERT_NE(p, r.problems.end()) << hostapp::report_text(r);
    EXPECT_NE(p->message.find(c.message), std::string::npos) << p->message;
    // Warnings leave a file sound; an error makes it malformed.
    EXPECT_EQ(r.sound(), c.severity == Problem::Severity::Warning);
    // Each problem is counted once, as an error or as a warning.
    EXPECT_EQ(r.errors + r.warnings, r.problems.size());
  }
}

TEST_F(VerifyTest, ASplitDocumentVerifiesCleanWithItsTotals) {
  // Document 101 split after its 901st group line: its first part closes
  // with a credit of 130 on the clearing account, the continuation opens
  // with the debit of 130.
  const VerifyReport r = verify(lines({header(), detail(750)}) + zeros(899) +
                                lines({detail(-620), balancing(-130), header(), balancing(130), detail(-100),
                                       detail(-30), header("Nomina Periodo 00000102"), detail(-10), detail(10)}));
  EXPECT_TRUE(r.sound());
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(r.problems.empty()) << r.problems.front().message;
  EXPECT_EQ(r.totals.lines, 910u);
  EXPECT_EQ(r.totals.documents, 2u);
  EXPECT_EQ(r.totals.header_lines, 3u);
  EXPECT_EQ(r.totals.detail_lines, 907u);
  EXPECT_EQ(r.totals.balancing_lines, 2u);
  // The balancing lines count in the totals as well: 130 on each side, beside 750 and 10 of debits
  // and 620, 100, 30 and 10 of credits. Both sides come to 890.
  EXPECT_EQ(r.totals.debits, 750 + 130 + 10);
  EXPECT_EQ(r.totals.credits, 620 + 130 + 100 + 30 + 10);
  EXPECT_EQ(r.unbalanced_parts, 0u);
  ASSERT_EQ(r.parts.size(), 3u);
  EXPECT_TRUE(r.parts[0].closes);
  EXPECT_FALSE(r.parts[0].opens);
  EXPECT_EQ(r.parts[0].debits, 750);
  EXPECT_EQ(r.parts[0].credits, 750);
  EXPECT_EQ(r.parts[0].detail_lines, 902u);
  EXPECT_TRUE(r.parts[1].opens && r.parts[1].continuation);
  EXPECT_EQ(r.parts[1].line, 904u);
  // The third part has another header text, so it starts a document of its own although it follows
  // a split one.
  EXPECT_FALSE(r.parts[2].opens || r.parts[2].closes || r.parts[2].continuation);
  EXPECT_EQ(r.parts[2].text, "Nomina Periodo 00000102");
  EXPECT_EQ(r.parts[2].date, "31.01.2024");
  EXPECT_EQ(r.parts[2].reference, "42");
}

// Header, clearing account and line count must all fit before two parts count as one document. The
// first two cases each break one of these and expect 2 documents and no balancing line.
TEST_F(VerifyTest, ASplitIsKnownByItsBalancingLinesAfter901GroupLines) {
  // The export splits a part after its 901st group line, with a balancing
  // line of zero when the open balance is below half a peso; clearing lines
  // at the edge of two documents are no split, whatever their amounts.
  struct Case {
    const char* what;
    std::string bytes;
    // A split adds two balancing lines, the closing and the opening one, so one split gives 2 and
    // two splits give 4. The opening line does not count towards the 901 group lines of its part.
    std::uint64_t documents, balancing_lines;
  } cases[] = {
      {"another document's header",
       lines({header(), detail(130), balancing(-130), header("Nomina Periodo 00000102"), balancing(130),
              detail(-130)}),
       2, 0},
      {"the clearing account at the edge of two parts of one header, after one group line",
       lines({header(), detail(130), balancing(-130), header(), balancing(130), detail(-130)}), 2, 0},
      {"a split whose balance rounds to 0 pesos",
       lines({header()}) + zeros(901) + lines({balancing(0), header(), balancing(0), detail(0)}), 1, 2},
      {"a second split of one document, 901 group lines after its opening line",
       lines({header()}) + zeros(901) + lines({balancing(0), header(), balancing(0)}) + zeros(901) +
           lines({balancing(0), header(), balancing(0), detail(0)}),
       1, 4},
  };
  for (const Case& k : cases) {
    const VerifyReport r = verify(k.bytes);
    EXPECT_EQ(r.totals.documents, k.documents) << k.what;
    EXPECT_EQ(r.totals.balancing_lines, k.balancing_lines) << k.what;
    // In these cases the last part continues the one before it exactly when the whole file is one
    // document.
    EXPECT_EQ(r.parts.back().continuation, k.documents == 1) << k.what;
  }
}

// The difference is debits less credits and keeps its sign: 100 - 90 = 10 in the first part, 0 - 5
// = -5 in the second. Through verify_file an unbalanced part is a warning, so the report stays
// sound; the command is stricter unless told otherwise.
TEST_F(VerifyTest, UnbalancedPartsAreCountedAndShown) {
  const VerifyReport r = verify(lines({header(), detail(100), detail(-90), header("Provisiones", "PO"), detail(-5)}));
  EXPECT_TRUE(r.sound());
  EXPECT_EQ(r.unbalanced_parts, 2u);
  EXPECT_EQ(r.parts[0].difference(), 10);
  EXPECT_EQ(r.parts[1].difference(), -5);
  const std::string text = hostapp::report_text(r);
  EXPECT_NE(text.find("2 unbalanced parts"), std::string::npos) << text;
  EXPECT_NE(text.find("Provisiones"), std::string::npos) << text;
}

// The offset is the length of the old content, so the check starts on a line boundary. Nothing
// before it enters the totals, and line numbers start again at 1 there, not at the line's place in
// the file.
TEST_F(VerifyTest, ChecksFromAnOffsetOn) {
  const std::string old = lines({header(), detail(500), detail(-500)});
  const std::string p = file(old + lines({header("Prestaciones Sociales", "LQ"), detail(-7)}));
  const auto r = hostapp::verify_file(p, old.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->totals.lines, 2u);
  EXPECT_EQ(r->totals.header_lines, 1u);
  EXPECT_EQ(r->totals.detail_lines, 1u);
  EXPECT_EQ(r->totals.debits, 0);
  EXPECT_EQ(r->totals.credits, 7);
  ASSERT_EQ(r->parts.size(), 1u);
  EXPECT_EQ(r->parts[0].line, 1u);
  // Also holds the singular forms: "1 document", "1 header line" and "1 detail line", but "2
  // lines".
  EXPECT_EQ(hostapp::totals_line(r->totals),
            "1 document in 2 lines: 1 header line and 1 detail line (0 of them balancing), debits 0, credits 7");
}

// A file with only a header has 0 on both sides, so it is not unbalanced as well, and exactly one
// problem is expected.
TEST_F(VerifyTest, AFileWithNothingToPostIsAWarning) {
  for (const auto& [content, message] : {std::pair<std::string, const char*>{"", "empty"},
                                         {lines({header()}), "no detail line"}}) {
    SCOPED_TRACE(message);
    const VerifyReport r = verify(content);
    EXPECT_TRUE(r.sound());
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].severity, Problem::Severity::Warning);
    EXPECT_NE(r.problems[0].message.find(message), std::string::npos) << r.problems[0].message;
  }
}

// No report comes back and the reason is left in the error string. The same string serves all
// three calls, so the last check reads the reason given for the device.
TEST_F(VerifyTest, AMissingFileIsNoReport) {
  std::string error;
  EXPECT_FALSE(hostapp::verify_file(dir_.file("none.txt"), 0, &error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(hostapp::verify_file(dir_.path().string(), 0, &error)) << "a folder is no file";
  // A device that never ends is refused instead of read without end.
  EXPECT_FALSE(hostapp::verify_file("/dev/zero", 0, &error));
  EXPECT_NE(error.find("not a file"), std::string::npos) << error;
}

TEST_F(VerifyTest, JsonEscapesAndConvertsTexts) {
  // A company of a quote, a backslash and an accented letter in Windows-1252.
  VerifyReport r = verify(lines({header("Provisiones", "PO", "31.01.2024", "A\"\\\xE9"), detail(-1)}));
  r.file = std::string("dir/a\xFF.txt");  // a file name need not be UTF-8
  const std::string json = hostapp::report_json(r);
  // The lower bound matters where char is signed: bytes from 0x80 up are negative there and fail
  // it. Where char is unsigned, the upper bound catches them.
  EXPECT_TRUE(std::all_of(json.begin(), json.end(), [](char c) { return c > 0 && c < 0x7F; }))
      << "ASCII only: " << json;
  // Parsing turns the escapes back into UTF-8, so byte 0xE9 of the file is expected as the pair C3
  // A9 below.
  const auto j = nlohmann::json::parse(json);
  EXPECT_EQ(j["parts"][0]["company"], "A\"\\\xC3\xA9") << json;
  EXPECT_EQ(j["file"], "dir/a\xEF\xBF\xBD.txt") << "a byte that is no UTF-8 marked U+FFFD: " << json;
  // Stricter than VerifyReport::sound(): the JSON field is true only for a file without errors and
  // without warnings.
  EXPECT_EQ(j["sound"], false) << "an unbalanced part is a warning here";
  EXPECT_EQ(j["verdict"], "with warnings");
  EXPECT_EQ(j["unbalanced_parts"], 1);
}

TEST_F(VerifyTest, LinesCutAnywhereBetweenFeedsAreCheckedAlike) {
  // Two documents, one split, a bad posting code on line 906 and a last
  // line without its end.
  const std::string bytes = lines({header(), detail(750)}) + zeros(900) +
                            lines({balancing(-750), header(), balancing(750), with(detail(-750), 84, "99"),
                                   header("Nomina Periodo 00000102")}) +
                            detail(5).substr(0, 30);
  // Keeps the order in which findings arrive, which a finished report would not show.
  struct Kept final : hostapp::FindingsSink {
    std::vector<std::pair<std::uint64_t, int>> problems;
    std::vector<std::uint64_t> parts;
    void problem(const Problem& p) override { problems.emplace_back(p.line, p.column); }
    void part(const hostapp::DocumentPart& p) override { parts.push_back(p.line); }
  };
  // A full line is 247 + 2 = 249 bytes. Pieces of 249 end exactly with the lines; the first piece
  // of 248 ends between CR and LF, and with 248 or 250 the cut then moves by one byte per line, so
  // it falls at many places inside them.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{248}, std::size_t{249},
                            std::size_t{250}, std::size_t{4097}, bytes.size()}) {
    SCOPED_TRACE(piece);
    // A new sink and checker for each size, so no count carries over. The checker reports into
    // this object, which must outlive it.
    Kept kept;
    hostapp::LineChecker checker(kept);
    // substr stops at the end of the bytes, so the last piece may be shorter.
    for (std::size_t at = 0; at < bytes.size(); at += piece) checker.feed(std::string_view(bytes).substr(at, piece));
    checker.finish();
    const hostapp::Findings& f = checker.findings();
    EXPECT_EQ(f.totals.lines, 908u);
    EXPECT_EQ(f.totals.documents, 2u);
    EXPECT_EQ(f.totals.balancing_lines, 2u);
    EXPECT_EQ(f.totals.debits, 750 + 750);
    EXPECT_EQ(kept.parts, (std::vector<std::uint64_t>{1, 904, 907}));
    // As found: line 906's code, line 908 cut short (its end, its width),
    // and the part of line 904, unbalanced without line 906, once it has
    // ended.
    EXPECT_EQ(kept.problems,
              (std::vector<std::pair<std::uint64_t, int>>{{906, 84}, {908, 31}, {908, 0}, {904, 0}}));
  }
}

// A header alone does not end the part before it, because the next line may still be an opening
// balancing line. Only detail(3) settles that.
TEST_F(VerifyTest, APartIsReportedAsSoonAsItEnds) {
  const auto report = hostapp::text_report("arc.txt");
  hostapp::LineChecker checker(*report);
  checker.feed(lines({header(), detail(10), detail(-10), header("Nomina Periodo 00000102")}));
  EXPECT_EQ(report->text().find("Nomina Periodo 00000101"), std::string::npos)
      << "the first part may still be split";
  checker.feed(lines({detail(3)}));
  EXPECT_NE(report->text().find("Nomina Periodo 00000101"), std::string::npos) << report->text();
  EXPECT_EQ(report->text().find("Nomina Periodo 00000102"), std::string::npos) << report->text();
  // The order matters: the checker first hands its last part to the report, then the report closes
  // with the summary built from the finished findings.
  checker.finish();
  report->finish(checker.findings());
  EXPECT_NE(report->text().find("Nomina Periodo 00000102"), std::string::npos) << report->text();
  EXPECT_NE(report->text().find("with warnings: arc.txt, 5 lines, 2 documents in 2 parts"), std::string::npos)
      << report->text();
}

TEST_F(VerifyTest, TextsFromTheFileReachNoTerminalRaw) {
  // An ESC sequence in the company, the undefined byte 0x9D (a C1 control
  // once converted) in the text.
  const VerifyReport r = verify(lines({header("Provisiones\x9D", "PO", "31.01.2024", "\x1B[2J"), detail(-1)}));
  struct Case {
    const char* name;
    std::string out;
    const char* escaped_esc;
    const char* escaped_c1;
  } cases[] = {{"text", hostapp::report_text(r), "\\x1B[2J", "Provisiones\\x9D"},
               {"json", hostapp::report_json(r), "\\u001b[2J", "Provisiones\\u009d"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.out.find('\x1B'), std::string::npos) << c.out;
    // Byte 0x9D converts to U+009D, which is C2 9D in UTF-8, so the converted form is searched for
    // and not the single byte.
    EXPECT_EQ(c.out.find("\xC2\x9D"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find(c.escaped_esc), std::string::npos) << c.out;
    EXPECT_NE(c.out.find(c.escaped_c1), std::string::npos) << c.out;
  }
}

// The command itself: its exit status and its output.
TEST_F(VerifyTest, CommandExitsByTheFilesSoundness) {
  const std::string sound = file(lines({header(), detail(10), detail(-10)}), "sound.txt");
  // The posting code "99" is an error, so the status is 1 with no option given.
  const std::string bad = file(lines({header(), with(detail(10), 84, "99")}), "bad.txt");

  PlemaRun r = run_plema({"verify", sound});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("sound: " + sound + ", 3 lines, 1 document in 1 part"), std::string::npos) << r.out;

  r = run_plema({"verify", bad});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("line 2, column 84: error:"), std::string::npos) << r.out;

  // --json changes the form of the output, not the exit status.
  r = run_plema({"verify", "--json", bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.front(), '{');
  EXPECT_NE(r.out.find("\"sound\": false"), std::string::npos) << r.out;

  r = run_plema({"verify", dir_.file("none.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;

  // With --json the failure goes to standard output as a complete object ending in "}" and a
  // newline, so a program reading it has something to parse even when the file cannot be read.
  r = run_plema({"verify", "--json", dir_.file("none.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.front(), '{') << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n") << r.out;
  EXPECT_NE(r.out.find("\"error\": \"No such file or directory\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"sound\": false"), std::string::npos) << r.out;

  // An unbalanced part is an error: the ERP refuses the document. Allowed,
  // it is a warning, which fails only under --strict; "sound" is said only
  // of a file with neither.
  const std::string unbalanced = file(lines({header(), detail(10)}), "unbalanced.txt");
  r = run_plema({"verify", unbalanced});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("the ERP refuses an unbalanced document"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("malformed: "), std::string::npos) << r.out;
  r = run_plema({"verify", "--allow-unbalanced", unbalanced});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("with warnings: "), std::string::npos) << r.out;
  EXPECT_EQ(run_plema({"verify", "--allow-unbalanced", "--strict", unbalanced}).status, 1);
  const std::string balanced = file(lines({header(), detail(10), detail(-10)}), "balanced.txt");
  r = run_plema({"verify", balanced});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("sound: "), std::string::npos) << r.out;

  // Status 2 marks a wrong command line, apart from the 1 of a file that failed or could not be
  // read.
  EXPECT_EQ(run_plema({"verify"}).status, 2) << "FILE is required";
}

// A signal while verify --json reads a FIFO that the test holds open ends
// it with one document on standard output that says "interrupted", with the
// signal, and exit status 128 + its number; the parts read before it stay
// in the document. Once before any part reached standard output, once after
// parts did (the test waits on its size).
TEST_F(VerifyTest, ASignalEndsTheJsonReportAsOneDocumentThatSaysSo) {
  // 400 parts of 3 lines are 1200 × 249 = 298800 bytes.
  std::string many;   // more parts than one block of the report holds
  for (int i = 0; i < 400; ++i) many += lines({header(), detail(100), detail(-100)});
  struct Case {
    int sig;
    const char* name;
    bool parts_shown;   // standard output holds parts before the signal
  } cases[] = {{SIGINT, "SIGINT", false}, {SIGTERM, "SIGTERM", true}, {SIGHUP, "SIGHUP", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = dir_.file(std::string(c.name) + ".fifo"), out = dir_.file(std::string(c.name) + ".json");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    plema_test::Launch launch;
    // Standard output goes to this file, so the report can be read apart from the message that
    // verify.output() holds.
    launch.output_file = out;
    plema_test::PlemaProcess verify({"verify", fifo, "--json"}, {}, launch);
    // Opened once verify opens it to read: by then verify takes the signals.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Without shown parts, the bytes end inside the first part: its header and one detail line. No
    // part has ended when the signal comes.
    const std::string bytes = c.parts_shown ? many : lines({header(), detail(100)});
    // write may take fewer bytes than offered, so the rest is offered again. The descriptor stays
    // open afterwards: closing it would give verify an end of file, and it would finish normally
    // before the signal.
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
    std::error_code ec;
    // Bounds the wait, so a verify that writes nothing fails the test after 30 seconds instead of
    // hanging it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (c.parts_shown && fs::file_size(out, ec) == 0 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (c.parts_shown) {
      ASSERT_GT(fs::file_size(out, ec), 0u) << verify.output();
    }
    verify.signal(c.sig);
    // 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
    EXPECT_EQ(verify.wait(), 128 + c.sig) << verify.output();
    ::close(fd);
    const std::string said = "plema verify: stopped by " + std::string(c.name) + " before the check of " + fifo +
                             " was over";
    EXPECT_NE(verify.output().find(said + "\n"), std::string::npos) << verify.output();
    nlohmann::json doc;
    // The parser also throws on anything after the closing brace, so this proves that the output
    // is a single, complete document.
    ASSERT_NO_THROW(doc = nlohmann::json::parse(plema_test::read_file(out))) << plema_test::read_file(out);
    EXPECT_EQ(doc["file"], fifo);
    EXPECT_EQ(doc["outcome"], "interrupted");
    EXPECT_EQ(doc["exit_status"], 128 + c.sig);
    EXPECT_EQ(doc["signal"], c.name);
    EXPECT_EQ(doc["message"], said);
    EXPECT_EQ(doc["sound"], false);
    if (c.parts_shown) {
      // Far below the 400 parts written, because bytes can still wait in the FIFO when the signal
      // arrives.
      EXPECT_GT(doc["parts"].size(), 100u) << "the parts read before the signal";
    }
  }
}

// Every byte of a line is judged: a TAB does not hide a CR or a NUL after
// it; each byte value is named once, at its first column, with its count.
TEST_F(VerifyTest, EveryByteOfALineIsJudged) {
  std::string l = detail(5);
  put(l, 200, "\t");
  put(l, 203, "\t");
  put(l, 205, "\r");
  // Position 209 is column 210. It is set directly because put() with the literal "\0" would see
  // an empty text and write nothing.
  l[209] = '\0';
  // The -5 balances the 5 of the damaged line, which still counts, so no warning about the part
  // joins the three problems.
  const VerifyReport r = verify(lines({header(), l, detail(-5)}));
  // Listed by first column. The tabs at 200 and 203 give one problem at 200 that says "2 times".
  struct Expected {
    int column;
    Problem::Severity severity;
    const char* message;
  } expected[] = {{200, Problem::Severity::Warning, "control character 0x09 where text was expected (2 times"},
                  {205, Problem::Severity::Error, "control character 0x0D inside the line"},
                  {210, Problem::Severity::Error, "control character 0x00 inside the line"}};
  // Stops the test on a wrong count, since the loop indexes the first three problems.
  ASSERT_EQ(r.problems.size(), 3u) << hostapp::report_text(r);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].message);
    EXPECT_EQ(r.problems[i].line, 2u);
    EXPECT_EQ(r.problems[i].column, expected[i].column);
    EXPECT_EQ(r.problems[i].severity, expected[i].severity);
    EXPECT_NE(r.problems[i].message.find(expected[i].message), std::string::npos) << r.problems[i].message;
  }
}

// A run of parts that repeats earlier parts line for line is a voucher
// appended twice: each run named; parts whose lines differ are no repeat.
TEST_F(VerifyTest, PartsThatRepeatEarlierPartsAreWarnedOf) {
  std::string voucher, fourth_changed, all_changed;
  for (int i = 1; i <= 7; ++i) {
    const std::string h = header("Nomina Periodo 0000010" + std::to_string(i));
    voucher += lines({h, detail(5 * i), detail(-5 * i)});
    // Only part 4 changes, from 20 and -20 to 24 and -24. It stays balanced, so no other warning
    // appears, and its header is the same as before.
    const int k = i == 4 ? 6 : 5;
    fourth_changed += lines({h, detail(k * i), detail(-k * i)});
    all_changed += lines({h, detail(6 * i), detail(-6 * i)});
  }
  const VerifyReport twice = verify(voucher + voucher);
  ASSERT_EQ(twice.problems.size(), 1u) << hostapp::report_text(twice);
  EXPECT_EQ(twice.problems[0].line, 22u) << "the first line of part 8";
  EXPECT_EQ(twice.problems[0].severity, Problem::Severity::Warning);
  EXPECT_EQ(twice.problems[0].message,
            "parts 8-14 repeat parts 1-7 line for line: the same voucher appended twice?");
  EXPECT_EQ(std::string(twice.verdict()), "with warnings");

  const VerifyReport partly = verify(voucher + fourth_changed);
  ASSERT_EQ(partly.problems.size(), 2u) << hostapp::report_text(partly);
  // The changed part is number 7 + 4 = 11, so it cuts the repeat into parts 8-10 and 12-14, each
  // with its own warning.
  EXPECT_EQ(partly.problems[0].message, "parts 8-10 repeat parts 1-3 line for line: the same voucher appended twice?");
  EXPECT_EQ(partly.problems[1].message, "parts 12-14 repeat parts 5-7 line for line: the same voucher appended twice?");

  // Headers match those of the first voucher but the amounts do not, which shows that a repeated
  // header alone is not a repeat.
  const VerifyReport other = verify(voucher + all_changed);
  EXPECT_TRUE(other.problems.empty()) << hostapp::report_text(other);
  EXPECT_EQ(std::string(other.verdict()), "sound");
}

}  // namespace

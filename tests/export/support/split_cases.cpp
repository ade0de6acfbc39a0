// Documents past 900 group lines: split, balancing lines on the clearing
// account, continuation header.
#include <cmath>
#include <cstdio>

#include "database_test.h"

namespace plema_test {

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SplitTest);

namespace {

using Lines = std::vector<std::string>;

std::string Account(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "51%08d", i);
  return text;
}

// Group i of a document: one row on an account of its own, so that the
// groups come in the order of i.
Movement Row(int i, double value, std::string doc = "101") {
  return {.DOCUMENTO = doc, .COD_CONTABLE = Account(i), .TIPO = value > 0 ? "DB" : "CR",
          .VALOR = std::fabs(value), .NOMBRE = "g" + std::to_string(i), .DCTCMP = std::to_string(i)};
}

// The amount column of a whole amount.
std::string Amount(long v) {
  char text[32];
  std::snprintf(text, sizeof text, v < 0 ? "-%010ld.00" : "%011ld.00", std::labs(v));
  return text;
}

std::string Line(int i, long value) {
  return DetailLine({.code = value > 0 ? "41" : "51", .account = Account(i), .amount = Amount(value),
                     .division = "D1", .ctgasto = "CC01", .nombre = "g" + std::to_string(i)});
}

// A balancing line: the clearing account, no cost centre, the division of
// no cost centre, the text of the group that caused the split.
std::string Balancing(long value, int group) {
  return DetailLine({.code = value > 0 ? "41" : "51", .account = "1320200000",
                     .amount = Amount(value), .nombre = "g" + std::to_string(group)});
}

std::string Ref(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%8d", i);
  return text;
}

// Long files compared line by line, so that a failure names the first line
// that differs.
void ExpectLines(const Lines& got, const Lines& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "line " << i + 1;
}

// Groups from..to of `doc` with `value(i)` each; appends their lines.
template <class F>
void Groups(int from, int to, F value, std::vector<Movement>& rows, Lines* expected,
            std::string doc = "101") {
  for (int i = from; i <= to; ++i) {
    rows.push_back(Row(i, value(i), doc));
    if (expected) expected->push_back(Line(i, static_cast<long>(value(i))));
  }
}

// 905 groups; after the 901st D is 750 and C 620: a closing line of -130,
// the continuation's header (with the reference of the row read after the
// group), an opening line of +130, and groups 902 to 905. The same when an
// unbalanced document (debits of 5000) comes first: its totals must not
// reach the next document's split.
TEST_P(SplitTest, SplitExampleBalancesBothParts) {
  struct Case {
    const char* name;
    bool unbalanced_document_first;
  } cases[] = {{"alone", false}, {"after an unbalanced document", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM MCN");
    auto value = [](int i) { return i <= 375 ? 2.0 : i <= 469 ? -2.0 : i <= 901 ? -1.0 : 1.0; };
    std::vector<Movement> rows;
    Lines expected;
    if (c.unbalanced_document_first) {
      expected.push_back(HeaderLine({.reference = Ref(1)}));
      Groups(1, 10, [](int) { return 500.0; }, rows, &expected, "100");
    }
    expected.push_back(HeaderLine({.reference = Ref(1)}));
    Groups(1, 901, value, rows, &expected);
    expected.push_back(Balancing(-130, 901));
    expected.push_back(HeaderLine({.reference = Ref(902)}));
    expected.push_back(Balancing(130, 901));
    Groups(902, 905, value, rows, &expected);
    Insert(rows);

    RunResult r = Run({.trace = false});
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "FIN DEL PROCESO");
    ExpectLines(OutputLines(), expected);
  }
}

// 1805 groups split twice. The first split carries its open balance into the
// continuation on the side where it stands, so the second split balances
// the second part with it. With -2 on odd and +1 on even groups (credits
// ahead): part 1 has D 450, C 902, closed by +452; part 2 opens with -452,
// adds D 451 and C 900 over groups 902 to 1802 and is closed by +901. Debits
// ahead is the same with every sign turned.
TEST_P(SplitTest, DocumentSplitTwiceCarriesTheBalanceOnItsSide) {
  struct Case {
    const char* name;
    double sign;
  } cases[] = {{"credits ahead", 1.0}, {"debits ahead", -1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM MCN");
    const double sign = c.sign;
    auto value = [sign](int i) { return sign * (i % 2 == 1 ? -2.0 : 1.0); };
    const long s = static_cast<long>(sign);
    std::vector<Movement> rows;
    Lines expected{HeaderLine({.reference = Ref(1)})};
    Groups(1, 901, value, rows, &expected);
    expected.push_back(Balancing(s * 452, 901));
    expected.push_back(HeaderLine({.reference = Ref(902)}));
    expected.push_back(Balancing(-s * 452, 901));
    Groups(902, 1802, value, rows, &expected);
    expected.push_back(Balancing(s * 901, 1802));
    expected.push_back(HeaderLine({.reference = Ref(1803)}));
    expected.push_back(Balancing(-s * 901, 1802));
    Groups(1803, 1805, value, rows, &expected);
    Insert(rows);

    RunResult r = Run({.trace = false});
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "FIN DEL PROCESO");
    ExpectLines(OutputLines(), expected);
  }
}

// 900 groups stay one part; 901 split after the last group, also when the
// next document follows at once (its header then comes after the opening
// line) and when the rows end there (the continuation header reads the row
// buffer the last read left: the last row).
TEST_P(SplitTest, ThresholdAndSplitOnTheLastGroupOfADocument) {
  struct Case {
    const char* name;
    int groups;
    bool next_document;
  } cases[] = {{"900 then next", 900, true}, {"901 then next", 901, true}, {"901 at the end", 901, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM MCN");
    auto value = [](int i) { return i % 3 == 0 ? -1.0 : 2.0; };   // D 1202, C 300 at 901
    std::vector<Movement> rows;
    const std::string text = "Nomina Periodo 101";
    Lines expected{HeaderLine({.cls = "NM", .reference = Ref(1), .text = text})};
    Groups(1, c.groups, value, rows, &expected);
    if (c.groups == 901) {
      expected.push_back(Balancing(300 - 1202, 901));
      expected.push_back(HeaderLine({.cls = "NM", .reference = Ref(c.next_document ? 5 : 901), .text = text}));
      expected.push_back(Balancing(1202 - 300, 901));
    }
    if (c.next_document) {
      rows.push_back(Row(5, 4.0, "102"));
      expected.push_back(HeaderLine({.cls = "NM", .reference = Ref(5), .text = "Nomina Periodo 102"}));
      expected.push_back(Line(5, 4));
    }
    Insert(rows);
    RunResult r = Run({.type = "N", .trace = false});
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "FIN DEL PROCESO");
    ExpectLines(OutputLines(), expected);
  }
}

// The balancing lines take the account, the text and the project of the
// group that caused the split, with its cost centre blanked to " ": the
// cost-centre lookup fails, and the project value follows that one blank.
TEST_P(SplitTest, BalancingLinesCarryTheProjectOfTheSplittingGroup) {
  AddCostCentre("XC", "X", "D2");
  AddProject("P1", "PV1");
  auto value = [](int i) { return i == 901 ? 5.0 : 0.0; };
  std::vector<Movement> rows;
  Lines expected{HeaderLine({.reference = Ref(1)})};
  Groups(1, 900, value, rows, &expected);
  for (int i = 1; i <= 900; ++i)   // zero groups: credits of 0.0
    expected[static_cast<std::size_t>(i)] = DetailLine({.code = "51", .account = Account(i), .amount = Amount(0),
                              .division = "D1", .ctgasto = "CC01", .nombre = "g" + std::to_string(i)});
  Movement last = Row(901, 5.0);
  last.COSTO = "XC";
  last.PROYECTO = "P1";
  last.TERCERO = "T1";
  rows.push_back(last);
  Insert(rows);
  auto balancing = [](const char* code, long amount) {
    return DetailLine({.code = code, .account = "1320200000", .amount = Amount(amount),
                       .ccopep = " PV1", .nombre = "g901"});
  };
  expected.push_back(DetailLine({.code = "41", .account = Account(901), .amount = Amount(5),
                                 .division = "D2", .ccopep = "CC01PV1", .nombre = "g901"}));
  expected.push_back(balancing("51", -5));
  expected.push_back(HeaderLine({.reference = Ref(901)}));
  expected.push_back(balancing("41", 5));
  Run({.trace = false});
  ExpectLines(OutputLines(), expected);
}

// A balance of half a cent or more is not a residue: the split writes both
// balancing lines and the header, although the amounts show as zero; below
// half a cent the part counts as balanced. Group 1 carries the balance as a
// debit, groups 2 to 901 are zero, group 902 is +1.
TEST_P(SplitTest, SmallBalanceAtTheSplit) {
  struct Case {
    double balance;
    bool balancing_lines;
  } cases[] = {{0.25, true}, {0.005, true}, {0.004, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.balance);
    Exec("DELETE FROM MCN");
    const double balance = c.balance;
    auto value = [balance](int i) { return i == 1 ? balance : i <= 901 ? 0.0 : 1.0; };
    std::vector<Movement> rows;
    Groups(1, 902, value, rows, nullptr);
    Insert(rows);
    Run({.trace = false});
    auto group = [](int i, const char* code, long amount) {
      return DetailLine({.code = code, .account = Account(i), .amount = Amount(amount),
                         .division = "D1", .ctgasto = "CC01", .nombre = "g" + std::to_string(i)});
    };
    Lines expected{HeaderLine({.reference = Ref(1)}), group(1, "41", 0)};
    for (int i = 2; i <= 901; ++i) expected.push_back(group(i, "51", 0));
    if (c.balancing_lines) {
      auto zero = [](const char* code) {
        return DetailLine({.code = code, .account = "1320200000", .amount = Amount(0), .nombre = "g901"});
      };
      expected.push_back(zero("51"));   // closing: C - D is -balance
      expected.push_back(HeaderLine({.reference = Ref(902)}));
      expected.push_back(zero("41"));
    }
    expected.push_back(group(902, "41", 1));
    ExpectLines(OutputLines(), expected);
  }
}

// Totals that agree at the split up to a residue of the arithmetic
// (0.1 + 0.2 against 0.3) give neither balancing line nor header; the
// counter restarts, so the groups after it do not split again.
TEST_P(SplitTest, EqualTotalsGiveNoBalancingLines) {
  auto value = [](int i) { return i == 1 ? 0.1 : i == 2 ? 0.2 : i == 3 ? -0.3 : i <= 901 ? 0.0 : 1.0; };
  std::vector<Movement> rows;
  Groups(1, 905, value, rows, nullptr);
  Insert(rows);
  Run({.trace = false});
  Lines expected{HeaderLine({.reference = Ref(1)})};
  for (int i = 1; i <= 905; ++i) {
    const char* code = i <= 2 || i > 901 ? "41" : "51";
    std::string amount = i > 901 ? Amount(1) : Amount(0);
    expected.push_back(DetailLine({.code = code, .account = Account(i), .amount = amount,
                                   .division = "D1", .ctgasto = "CC01", .nombre = "g" + std::to_string(i)}));
  }
  ExpectLines(OutputLines(), expected);
}

}  // namespace
}  // namespace plema_test

namespace plema_test {
namespace {

// A balancing amount too wide for the file stops the run at that line, as a
// detail amount does: the clearing account named, nothing of the line
// written, no "FIN DEL PROCESO", the old content kept.
TEST_P(SplitTest, BalancingAmountTooWideStopsTheRun) {
  std::vector<Movement> rows;
  Groups(1, 901, [](int) { return 99999999999.0; }, rows, nullptr);   // each fits; their sum does not
  Insert(rows);
  write_file(out_, "old\r\n");
  RunResult r = Run({.trace = false, .sound = false});
  ASSERT_FALSE(r.messages.empty());
  const Message& last = r.messages.back();
  EXPECT_EQ(last.icon, platform::Icon::Stop);
  for (const char* named : {"1320200000", "101", "-90099999999099.00"})
    EXPECT_NE(last.text.find(named), std::string::npos) << named << " in " << last.text;
  for (const Message& m : r.messages) EXPECT_NE(m.text, "FIN DEL PROCESO");
  EXPECT_EQ(read_file(out_), "old\r\n");
}

}  // namespace
}  // namespace plema_test

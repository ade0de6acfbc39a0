// plema in the user's language: the environment's LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG choose Spanish or English for plema's own messages,
// while the module's texts, the interface file, the trace and the JSON read
// the same in every language.
#include <gtest/gtest.h>

#include <locale.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/file_lines.h"
#include "support/run_plema.h"
#include "support/temp_dir.h"

namespace {

using plema_test::PlemaRun;
using plema_test::read_file;
using plema_test::run_plema;
using plema_test::TempDir;
using Variables = std::vector<std::pair<const char*, const char*>>;

// plema run with these variables set, and unset again after it.
PlemaRun run_with(const Variables& variables, const std::vector<std::string>& args) {
  // The variables live in the test's own environment, so plema starts with them, and they are
  // removed once its result is in hand. A name is unset, not given back an earlier value, and the
  // third argument of setenv replaces one that is already there.
  for (const auto& [name, value] : variables) ::setenv(name, value, 1);
  PlemaRun r = run_plema(args);
  for (const auto& [name, value] : variables) ::unsetenv(name);
  return r;
}

// Asks the C library without changing the process's locale: newlocale gives null for a locale that
// is not installed, and a handle it does give has to be freed.
bool have_locale(const char* name) {
  locale_t l = ::newlocale(LC_ALL_MASK, name, nullptr);
  if (l) ::freelocale(l);
  return l != nullptr;
}

// The line feeds are dropped and a final one adds no empty line; empty text gives an empty vector,
// on which back() must not be called.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each test gets its own folder and demo database, so the journal starts without exports and a
// test can count on the rows it makes itself.
class PlemaLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::string(PLEMA_BIN_DIR) + "/../share/locale/es/LC_MESSAGES/plema.mo"))
      GTEST_SKIP() << "plema was built without gettext's tools: no Spanish catalog (scripts/install-deps.sh)";
    // With a locale that is not generated, plema would stay in the C locale and answer in English:
    // the tests would fail for a reason that lies in the machine, so they are skipped.
    for (const char* name : {"es_CO.UTF-8", "es_ES.UTF-8"})
      if (!have_locale(name))
        GTEST_SKIP() << "the locale " << name << " is not generated (scripts/test.sh makes it with localedef)";
    const PlemaRun demo = run_plema({"demo", "--db", db, "--rows", "60"});
    ASSERT_EQ(demo.status, 0) << demo.err;
  }
  // With --erase the same file can be exported to again and again, each run replacing its content.
  std::vector<std::string> export_args(const std::string& file) const {
    return {"export", "--db", db, "--year", "2026", "--month", "11", "--out", file, "--erase"};
  }

  // Members are initialised in the order of their declaration: dir_ has to stand before the two
  // paths made from it.
  TempDir dir_;
  const std::string db = dir_.file("demo.db");
  const std::string out = dir_.file("plema.txt");
};

// LANGUAGE counts only when the locale is not C, so LC_ALL has to name a real one beside it.
const Variables kSpanish = {{"LC_ALL", "es_CO.UTF-8"}, {"LANGUAGE", "es"}};

TEST_F(PlemaLanguage, HistorySpeaksTheLanguageTheEnvironmentChooses) {
  ASSERT_EQ(run_plema(export_args(out)).status, 0);
  const std::vector<std::string> english = {
      "   id  started (UTC)         user@host             company  period   voucher     type     lines"
      "           debits          credits  outcome / file",
      "       export erased and wrote " + out};
  // "voucher" is longer in Spanish and widens its column.
  const std::vector<std::string> spanish = {
      "   id  inicio (UTC)          usuario@equipo        empresa  periodo  comprobante  tipo    líneas"
      "          débitos         créditos  resultado / archivo",
      "       export borró y escribió " + out};
  const struct {
    const char* what;
    Variables variables;
    bool in_spanish;
  } cases[] = {
      {"nothing set", {}, false},
      {"LANGUAGE alone, under the C locale", {{"LANGUAGE", "es"}}, false},
      {"LANG", {{"LANG", "es_CO.UTF-8"}}, true},
      {"LC_MESSAGES", {{"LC_MESSAGES", "es_CO.UTF-8"}}, true},
      {"LC_ALL, of Spain", {{"LC_ALL", "es_ES.UTF-8"}}, true},
      {"LC_ALL=C over LANG", {{"LANG", "es_CO.UTF-8"}, {"LC_ALL", "C"}}, false},
      {"LANGUAGE English over LANG", {{"LANG", "es_CO.UTF-8"}, {"LANGUAGE", "en"}}, false},
      {"LANGUAGE of Spain over English", {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "es_CO.UTF-8"}, {"LANGUAGE", "es_ES:en"}}, true},
  };
  // The locale comes from LC_ALL, else LC_MESSAGES, else LANG; LANGUAGE then picks the catalog,
  // unless the locale is C. In the last case LC_MESSAGES outranks the English LANG, and es_ES,
  // which heads the list es_ES:en, falls back to the catalog es.
  for (const auto& c : cases) {
    const PlemaRun r = run_with(c.variables, {"history", "--db", db});
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << c.what << "\n" << r.out;   // the headings, the row, what it did
    EXPECT_EQ(lines[0], (c.in_spanish ? spanish : english)[0]) << c.what;
    EXPECT_EQ(lines[2], (c.in_spanish ? spanish : english)[1]) << c.what;
  }
  // The JSON's keys and the journal's values are a program's: the same.
  EXPECT_EQ(run_with(kSpanish, {"history", "--db", db, "--json"}).out, run_plema({"history", "--db", db, "--json"}).out);
}

TEST_F(PlemaLanguage, HistorysOtherLinesAndHelpInSpanish) {
  const PlemaRun none = run_with(kSpanish, {"history", "--db", db});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "no hay ninguna exportación registrada\n");
  // Three rows, so that limits 1 and 2 both leave some out: one cut shows the singular of the
  // message, the other its plural.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(run_plema(export_args(out)).status, 0);
  const struct {
    const char* limit;
    std::string last_line;
  } cuts[] = {
      {"1", "la fila más reciente; el diario tiene más: --limit N muestra N, --limit 0 todas"},
      {"2", "las 2 filas más recientes; el diario tiene más: --limit N muestra N, --limit 0 todas"},
  };
  for (const auto& c : cuts) {
    const PlemaRun r = run_with(kSpanish, {"history", "--db", db, "--limit", c.limit});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out).back(), c.last_line) << r.out;
  }
  const PlemaRun help = run_with(kSpanish, {"history", "--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("lista las exportaciones registradas en el diario de la base de datos"), std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("solo las exportaciones de esta empresa"), std::string::npos) << help.out;
  const PlemaRun commands = run_with(kSpanish, {"--help"});
  EXPECT_NE(commands.out.find("la más reciente primero"), std::string::npos) << commands.out;
}

// The module's texts, the interface file and the trace are the system's:
// byte for byte as in the C locale, also under a locale whose numbers are
// written 1.234,56.
TEST_F(PlemaLanguage, TheModulesTextsTheFileAndTheTraceReadTheSame) {
  struct Run {
    PlemaRun r;
    std::string file, trace;
  };
  // Each call writes under its own name, so the second run leaves the first one's files alone. The
  // files are read only after plema has ended.
  auto exported = [&](const Variables& variables, const std::string& name) {
    const std::string file = dir_.file(name + ".txt"), trace = dir_.file(name + ".trace");
    std::vector<std::string> args = export_args(file);
    args.insert(args.end(), {"--trace-file", trace, "--set", "Visualizar DLL PLEMA=1"});
    Run run{run_with(variables, args), "", ""};
    run.file = read_file(file);
    run.trace = read_file(trace);
    return run;
  };
  const Run c = exported({}, "c");
  const Run es = exported({{"LC_ALL", "es_CO.UTF-8"}, {"LANGUAGE", "es"}, {"LC_NUMERIC", "es_CO.UTF-8"}}, "es");
  ASSERT_EQ(c.r.status, 0) << c.r.err;
  ASSERT_EQ(es.r.status, 0) << es.r.err;
  // Two empty files would be equal too, so the content is checked before the comparison means
  // anything; the same goes for the trace.
  ASSERT_FALSE(c.file.empty());
  EXPECT_EQ(es.file, c.file);
  ASSERT_FALSE(c.trace.empty());
  EXPECT_EQ(es.trace, c.trace);
  // The module's lines of standard error, the same in both.
  auto module_lines = [](const std::string& err) {
    std::vector<std::string> found;
    // What remains after plema's own lines and the summary is taken as the module's, so a line
    // with an unexpected start shows up in the comparison.
    for (const std::string& line : lines_of(err))
      if (!line.starts_with("plema ") && !line.starts_with("wrote ")) found.push_back(line);
    return found;
  };
  EXPECT_EQ(module_lines(es.r.err), module_lines(c.r.err));
  // The equality above would also hold for two empty lists; this one pins the text itself.
  EXPECT_EQ(module_lines(es.r.err), std::vector<std::string>{"FIN DEL PROCESO"}) << es.r.err;

  // A refusal of the module's own, with its Spanish reason.
  const std::vector<std::string> no_folder = export_args(dir_.file("nodir/m.txt"));
  const PlemaRun refused = run_with(kSpanish, no_folder);
  EXPECT_NE(refused.status, 0);
  // The line feed put in front lets the message match as a whole line even when it is the first
  // one.
  EXPECT_NE(("\n" + refused.err).find("\nNo se pudo crear el archivo de salida " + dir_.file("nodir/m.txt") +
                                      ": la carpeta " + dir_.file("nodir") + " no existe: créela primero\n"),
            std::string::npos)
      << refused.err;
}

}  // namespace

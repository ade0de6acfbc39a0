// plema export end to end on SQLite files, and what only a database file
// shows: a path that does not exist, a file without the host tables; the
// command line's own errors, the progress bar on a terminal, the help.
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file_names.h"

#include "hostapp/cli/support/cli_export_cases.h"
#include "hostapp/journal/journal.h"

namespace plema_test {
namespace {

INSTANTIATE_TEST_SUITE_P(SQLite, PlemaExport, ::testing::Values(sqlite_database()));

class PlemaExportSqlite : public PlemaExport {
 protected:
  // Starts plema with `extra` while another connection reads the file in
  // rollback mode, holding it at the first of `steps` (its start has given
  // up waiting by then); lets the reader go and the run on.
  std::unique_ptr<PlemaProcess> run_behind_a_reader(const char* steps, std::vector<std::string> extra) {
    auto reader = hostapp::connect(db);
    reader->execute("BEGIN");
    reader->execute("SELECT COUNT(*) FROM MCN");   // holds the file's shared lock
    StopAt stop(steps);
    auto run = std::make_unique<PlemaProcess>(args(std::move(extra)));
    EXPECT_TRUE(run->wait_stopped()) << run->output();
    reader->execute("COMMIT");
    run->signal(SIGCONT);
    return run;
  }
};
INSTANTIATE_TEST_SUITE_P(SQLite, PlemaExportSqlite, ::testing::Values(sqlite_database()));

TEST_P(PlemaExportSqlite, WrongCommandLineIsAUsageErrorAndTouchesNothing) {
  std::string missing_db = dir_.file("none.sqlite");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {args({"--bogus"}), "--bogus"},
      {{"exprot", "--db", db}, "unknown command exprot: did you mean export?"},
      {args({"--yaer", "2026"}), "plema export: unknown option --yaer: did you mean --year?\n"
                                 "usage: plema export [options]   (plema export --help for details)\n"},
      {args({"--voucher"}), "--voucher"},
      // A value without its option is named, not taken for a missing option.
      {{"export", "--db", db, "2026", "3", "--out", out}, "plema export: unexpected 2026: every value follows"},
      {{"export", "--year", "2026", "--month", "3", "--out", out}, "--db is required: give --db DB, or set PLEMA_DB"},
      {{"export", "--db", db, "--month", "3", "--out", out}, "--year"},
      {{"export", "--db", db, "--year", "2026", "--month", "3"}, "--out"},
      {{"export", "--db", db, "--year", "26", "--month", "3", "--out", out}, "four digits"},
      {{"export", "--db", db, "--year", "20x6", "--month", "3", "--out", out}, "four digits"},
      {{"export", "--db", db, "--year", "2026", "--month", "13", "--out", out}, "1 to 12"},
      {{"export", "--db", db, "--year", "2026", "--month", "0", "--out", out}, "1 to 12"},
      {{"export", "--db", db, "--year", "2026", "--month", "ab", "--out", out}, "1 to 12"},
      {{"export", "--db", db, "--year", "2026", "--month", "003", "--out", out}, "1 to 12"},
      {args({"--type", "X"}), "N, L or P"},
      {args({"--set", "NOVALUE"}), "NAME=VALUE"},
      {args({"--erase", "--append"}), "excludes"},
      {{"export", "--db", db, "--year", "2026", "--month", "3", "--out", std::string(255, 'f')},
       "at most 254"},
      {{"export", "--db", missing_db, "--year", "2026", "--month", "3", "--out", out},
       "plema init"},
      {args({"--trace-file", dir_.file("no-such-folder/trace.txt"), "--set", "Visualizar DLL PLEMA=1"}),
       "plema export: cannot open the trace file " + dir_.file("no-such-folder/trace.txt") +
           ": No such file"},
  };
  for (const Case& k : cases) {
    PlemaRun r = run_plema(k.args);
    EXPECT_EQ(r.status, 2) << k.says << "\n" << r.err;
    EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: plema "), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << k.says;
  }
  EXPECT_FALSE(std::filesystem::exists(missing_db));
}

// The output or trace file named as the database file or one of the files
// SQLite keeps beside it (in whatever spelling, through a link, whether they
// exist yet or not, with the trailing blanks the export cuts from the
// output's name) would overwrite the host database or be deleted by it.
// Every line speaks with one voice: plema's own lines start with the
// command's name, the module's are its Spanish texts as they are, and a
// reason ends its sentence in that sentence's language, saying what to do.
TEST_P(PlemaExportSqlite, EveryLineStartsWithTheCommandOrIsTheModulesOwn) {
  std::ofstream(dir_.file("torn.txt"), std::ios::binary) << "AB";
  std::ofstream(dir_.file("linked.txt"), std::ios::binary) << "";
  std::filesystem::create_hard_link(dir_.file("linked.txt"), dir_.file("link2.txt"));
  const struct {
    std::vector<std::string> args;
    std::string line;   // one whole line of standard error
  } cases[] = {
      {args({"--set", "FOO=1"}), "plema export: warning: --set \"FOO\" is no setting this program reads"},
      {{"export", "--db", db, "--year", "2030", "--month", "1", "--out", out},
       "plema export: period 2030-01 not found for company '01' (table CPC)"},
      {{"export", "--db", db, "--year", "2026", "--month", "3", "--out", dir_.file("nodir/m1.txt")},
       "No se pudo crear el archivo de salida " + dir_.file("nodir/m1.txt") + ": la carpeta " +
           dir_.file("nodir") + " no existe: créela primero"},
      {{"export", "--db", db, "--year", "2026", "--month", "3", "--out", dir_.file("torn.txt")},
       "No se pudo abrir el archivo de salida " + dir_.file("torn.txt") +
           ": el archivo no termina en una línea entera (CR LF): exporte de nuevo con --erase"},
      {{"export", "--db", db, "--year", "2026", "--month", "3", "--out", dir_.file("linked.txt")},
       "Aviso: el archivo de salida " + dir_.file("linked.txt") +
           " tiene otros enlaces duros: se escribe en su lugar, no se publica de una vez"},
  };
  const std::vector<std::string> module_texts = {"FIN DEL PROCESO", "No se pudo ", "Aviso: "};
  for (const auto& c : cases) {
    const PlemaRun r = run_plema(c.args);
    EXPECT_NE(("\n" + r.err).find("\n" + c.line), std::string::npos) << c.line << "\n" << r.err;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      const bool module = std::any_of(module_texts.begin(), module_texts.end(),
                                      [&](const std::string& m) { return line.starts_with(m); });
      // The summary of a good run is its last line, as the README shows it.
      EXPECT_TRUE(module || line.starts_with("plema export: ") || line.starts_with("wrote ")) << line;
    }
  }
}

TEST_P(PlemaExportSqlite, OutputOrTraceFileThatIsTheDatabaseIsRefused) {
  const std::filesystem::path path(db);
  const std::string same = (path.parent_path() / "." / path.filename()).string();
  const std::string link = dir_.file("db-link");
  std::filesystem::create_symlink(db + "-journal", link);
  for (const std::string& name : {same, same + "-wal", same + "-shm", db + "-journal", link}) {
    SCOPED_TRACE(name);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"export", "--db", db, "--year", "2026", "--month", "3", "--out", name, "--erase"},
         "the output file " + name + ": it is the host database"},
        {{"export", "--db", db, "--year", "2026", "--month", "3", "--out", name + "  ", "--erase"},
         "the output file " + name + ": it is the host database"},
        {{"export", "--db", db, "--year", "2026", "--month", "3", "--out", name, "--dry-run"},
         "the output file " + name + ": it is the host database"},
        {args({"--trace-file", name, "--set", "Visualizar DLL PLEMA=1"}),
         "the trace file " + name + ": it is the host database"},
    };
    for (const auto& [arguments, says] : cases) {
      PlemaRun r = run_plema(arguments);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
      EXPECT_EQ(count("SELECT COUNT(*) FROM MCN"), 8);
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

// A trace that cannot take a line fails the run as a failed write of the
// interface file does: a stop message naming the trace, no "FIN DEL
// PROCESO", exit status 1, and the file keeps its earlier content.
TEST_P(PlemaExportSqlite, ATraceThatCannotBeWrittenFailsTheRun) {
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  const std::string before = read_file(out);
  const PlemaRun r = run_plema(args({"--erase", "--trace-file", "/dev/full", "--set", "Visualizar DLL PLEMA=1"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("the trace file /dev/full cannot be written: No space left on device"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(kFinished), std::string::npos) << r.err;
  EXPECT_EQ(read_file(out), before);
}

// Standard output that cannot take what a command prints is a failure of
// the command, said on standard error: exit status 1.
TEST_P(PlemaExportSqlite, StandardOutputThatCannotBeWrittenFailsTheCommand) {
  ASSERT_EQ(run_plema(args({"--erase"})).status, 0);
  const std::string batch_dir = dir_.file("batch");
  std::filesystem::create_directory(batch_dir);
  const std::vector<std::string> commands[] = {
      args({"--erase", "--json"}),
      {"verify", out},
      {"history", "--db", db, "--json"},
      {"batch", "--db", db, "--year", "2026", "--month", "3", "--out-dir", batch_dir, "--json"},
      {"report", out, "--db", db, "--json"},
  };
  Launch full;
  full.output_file = "/dev/full";
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    const PlemaRun r = run_plema(command, {}, full);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("plema: cannot write standard output: "), std::string::npos) << r.err;
  }
}

// The trace file named as the interface file, also before it exists: by
// another spelling, through a link that points to where it will be, or as
// the temporary file the export writes before it publishes the file (a
// name of that form is refused as a trace whatever the output).
TEST_P(PlemaExportSqlite, TraceFileThatIsTheInterfaceFileIsRefused) {
  const std::filesystem::path path(out);
  const std::string link = dir_.file("out-link");
  std::filesystem::create_symlink(out, link);
  const std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".plema-tmp")).string();
  const std::pair<std::string, std::string> cases[] = {
      {(path.parent_path() / "." / path.filename()).string(), "the output file " + out + ": it is the trace file "},
      {link, "the output file " + out + ": it is the trace file "},
      {temporary, "the trace file "},
  };
  for (const auto& [trace, says] : cases) {
    SCOPED_TRACE(trace);
    PlemaRun r = run_plema(args({"--trace-file", trace, "--set", "Visualizar DLL PLEMA=1"}));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(says + trace), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(trace));
  }
}

// Names that stand for more than a path in a folder. A path through /proc
// is the file it leads to, published like any other: a new file renamed
// over the old one, whose inode is then gone. Standard output that the
// program was started without is refused, and /dev/tty in a process
// without a terminal is a failed export; both say so.
TEST_P(PlemaExportSqlite, NamesThroughProcAndStreamsThatAreNotThere) {
  auto to = [&](const std::string& name) {
    return std::vector<std::string>{"export", "--db", db, "--year", "2026", "--month", "3", "--out", name, "--erase"};
  };
  write_file(out, "old\r\n");
  struct stat before {}, after {};
  ASSERT_EQ(stat(out.c_str(), &before), 0);
  PlemaRun r = run_plema(to("/proc/self/root" + out));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(out), kWorkedExample);
  ASSERT_EQ(stat(out.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not published";
  EXPECT_FALSE(std::filesystem::exists(platform::temporary_path(out)));

  const struct {
    std::string out;
    Launch launch;
    int status;
    std::string says;
  } cases[] = {
      {"-", [] { Launch l; l.output_closed = true; return l; }(), 1,
       "plema export: cannot write the interface file to standard output: standard output is closed"},
      {"/dev/tty", [] { Launch l; l.without_terminal = true; return l; }(), 1, "el proceso no tiene terminal"},
  };
  for (const auto& c : cases) {
    r = run_plema(to(c.out), {}, c.launch);
    EXPECT_EQ(r.status, c.status) << c.out << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ningún programa está leyendo"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(kFinished), std::string::npos) << r.err;
  }
}

TEST_P(PlemaExportSqlite, DatabaseWithoutHostTablesSaysToRunInit) {
  std::string bare = dir_.file("bare.sqlite");
  hostapp::connect(bare, true)->execute("CREATE TABLE OTHER (X TEXT)");
  PlemaRun r = run_plema({"export", "--db", bare, "--year", "2026", "--month", "3", "--out", out});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("plema init"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A VSV that cannot be read (here it lacks VALOR) is no VSV without
// settings: the run fails naming the setting, the table and SQLite's
// reason, and writes no file; the host's settings and the module's alike.
TEST_P(PlemaExportSqlite, SettingThatCannotBeReadFailsTheRun) {
  db_->execute("DROP TABLE VSV");
  db_->execute("CREATE TABLE VSV (NOMBRE TEXT PRIMARY KEY)");
  const struct {
    std::vector<std::string> extra;
    const char* setting;
  } cases[] = {
      {{"--erase"}, "CIAUSR"},
      {{"--erase", "--company", "01", "--site", "1000"}, "Visualizar DLL PLEMA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    PlemaRun r = run_plema(args(c.extra));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("reading the host setting ") + c.setting + " from table VSV failed"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("no such column: VALOR"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("FIN DEL PROCESO"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_P(PlemaExportSqlite, ProgressBarOnlyOnATerminal) {
  PlemaRun r = run_plema_on_terminal(args({"--erase"}));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\r["), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("%"), std::string::npos) << r.out;
  // The bar is cleared before the message, which stands on a line of its own.
  EXPECT_NE(r.out.find("\r\033[KFIN DEL PROCESO\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(lines_of(out), kWorkedExample);
}

TEST_P(PlemaExportSqlite, HelpListsTheOptions) {
  PlemaRun r = run_plema({"export", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--db", "--year", "--month", "--out", "--voucher", "--type", "--erase",
                             "--append", "--company", "--site", "--trace-file", "--set"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// A value that holds a NUL is reported whole, the NUL shown escaped as the
// other control bytes are: a message cut at it would hide what follows.
TEST_P(PlemaExportSqlite, ValueWithANulIsReportedWhole) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    const char* sql;
    std::string value;
    std::string says;
  } cases[] = {
      {"VALOR", "UPDATE MCN SET VALOR = $1 WHERE NOMBRE = 'Auxilio'", "5000\0 9"s, "VALOR '5000\\x00 9'"},
      {"FECHA", "UPDATE CPC SET FECHA = $1", "2026-03\0-31"s, "FECHA '2026-03\\x00-31'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_->execute(c.sql, {c.value});
    const PlemaRun r = run_plema(args({"--erase"}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\0'), std::string::npos) << "a raw NUL in: " << r.err;
    db_->execute("UPDATE CPC SET FECHA = '2026-03-31'");
    db_->execute("UPDATE MCN SET VALOR = '10' WHERE NOMBRE = 'Auxilio'");
  }
}

// A run whose start could not write its row (another connection read the
// SQLite file in rollback mode for longer than a start waits), killed after
// its file was published: the row was written before the rename, so the
// next run with --once refuses instead of appending the voucher again.
TEST_P(PlemaExportSqlite, ARunWhoseStartWaitedIsRecordedBeforeItPublishes) {
  hostapp::journal::ensure_table(*db_);
  db_->query("PRAGMA journal_mode = DELETE")->next();
  db_->execute("DELETE FROM PLEMA_EXPORTS");
  const std::string old = kWorkedExample[0] + "\r\n";
  write_file(out, old);
  {
    const auto killed = run_behind_a_reader("renaming,published", {"--append", "--once"});
    ASSERT_TRUE(killed->wait_stopped()) << killed->output();   // the file is under its name
    killed->signal(SIGKILL);
    killed->signal(SIGCONT);
    killed->wait();
  }
  ASSERT_EQ(lines_of(out).size(), 8u);
  const PlemaRun again = run_plema(args({"--append", "--once"}));
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_NE(again.err.find("was exported already: export"), std::string::npos) << again.err;
  EXPECT_EQ(lines_of(out).size(), 8u) << "the voucher once after the old line";
  write_file(out, "");
}

// The first export to an SQLite file in rollback mode makes the journal
// while another connection reads the file: the table is made when the
// reader lets go, as a row would be written, and the run is recorded.
TEST_P(PlemaExportSqlite, AJournalMadeAtFirstUseWaitsForAReaderAsARowDoes) {
  db_->query("PRAGMA journal_mode = DELETE")->next();
  db_->execute("DROP TABLE IF EXISTS PLEMA_EXPORTS");
  balance_worked_example();   // no warning of the data: only the journal's could show
  const PlemaRun r = run_behind_a_reader("renaming", {"--erase", "--once"})->finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  const auto rows = hostapp::journal::Journal(db).history({.limit = 0});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].completed()) << rows[0].outcome;
  EXPECT_EQ(rows[0].lines_written, 8);
}

}  // namespace
}  // namespace plema_test

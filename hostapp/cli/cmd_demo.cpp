// plema demo: the host tables plus a sample payroll for each period and
// voucher asked for.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/db_option.h"
#include "hostapp/cli/progress_bar.h"
#include "hostapp/cli/window_option_flags.h"
#include "hostapp/db/connection.h"
#include "hostapp/sample/sample_data.h"
#include "hostapp/db/schema.h"
#include "hostapp/journal/shape.h"

namespace hostapp::cli {
namespace {

// Defaults come from SampleParameters, so an option left out loads what the sample itself would.
struct DemoOptions {
  std::string db;
  // Movements of each sample, not of the whole run: 5000 rows with 2 periods and 3 vouchers ask
  // for 30000.
  std::uint64_t rows = SampleParameters{}.rows;
  std::vector<std::string> periods;    // YYYY-MM; none: the sample's own
  std::vector<std::string> vouchers;   // none: the sample's own
  std::string company = SampleParameters{}.company;
};

// Where the demo suggests the interface file: beside an SQLite database.
std::string suggested_output(const std::string& db, const SampleParameters& s, bool several) {
  // With several samples the period and voucher go into the name, since each suggested command
  // carries --erase and a shared file would keep only the last export. Year 2026, month 11 and
  // voucher X give plema-202611-X.txt.
  const std::string name = several ? fmt::format("plema-{}{}-{}.txt", s.year, s.month, s.voucher) : "plema.txt";
  if (is_server_uri(db)) return name;
  // A bare file name has an empty parent path, and joining that with the name gives just the name,
  // relative to the current folder.
  const std::filesystem::path folder = std::filesystem::path(db).parent_path();
  return (folder / name).string();
}

// One sample for each period and voucher asked for, in the order given.
std::vector<SampleParameters> samples_asked(const DemoOptions& o) {
  std::vector<std::string> periods = o.periods, vouchers = o.vouchers;
  const SampleParameters base;
  if (periods.empty()) periods.push_back(base.year + "-" + base.month);
  if (vouchers.empty()) vouchers.push_back(base.voucher);
  std::vector<SampleParameters> samples;
  // Periods are the outer loop: periods A, B with vouchers 1, 2 give A1, A2, B1, B2.
  for (const std::string& period : periods)
    for (const std::string& voucher : vouchers) {
      SampleParameters s;
      s.rows = o.rows;
      // Relies on the YYYY-MM shape: "2026-11" splits into "2026" and "11", the dash at position 4
      // skipped.
      s.year = period.substr(0, 4);
      s.month = period.substr(5);
      s.voucher = voucher;
      s.company = o.company;
      // A pair given twice is kept once; loaded again it would meet its own movements and be
      // refused, turning the exit status to failure. The company is not compared because all
      // samples share it.
      const bool repeated = std::any_of(samples.begin(), samples.end(), [&](const SampleParameters& t) {
        return t.year == s.year && t.month == s.month && t.voucher == s.voucher;
      });
      if (!repeated) samples.push_back(std::move(s));
    }
  return samples;
}

// The company an export takes when it is not told: the setting CIAUSR.
std::string company_setting(Connection& db) {
  // The text is copied into a string while the result set is still alive; no row gives an empty
  // string.
  auto rows = db.query("SELECT VALOR FROM VSV WHERE NOMBRE = 'CIAUSR'");
  return rows->next() == Rows::Step::Row ? std::string(rows->text(0)) : "";
}

// Loads the samples one after another over one connection, collecting those made and those
// refused, and prints only when all have been tried. Connection and database errors leave as
// exceptions instead of a status.
int run_demo(const DemoOptions& o) {
  const std::vector<SampleParameters> samples = samples_asked(o);
  std::unique_ptr<Connection> conn;
  try {
    conn = connect(o.db, /*create=*/true);
  } catch (const DatabaseMissing& e) {
    // A missing database counts as a wrong command line, while other connection errors end as a
    // command failure.
    throw UsageError(e.what());
  } catch (const DatabaseError& e) {
    throw CommandFailure(fmt::format("{}; give an SQLite file in an existing folder or a postgresql:// URI",
                                     e.what()));
  }
  struct Loaded {
    // Points into samples, which is const and outlives loaded, so the pointer stays good.
    const SampleParameters* sample;
    SampleSummary made;
  };
  std::vector<Loaded> loaded;
  std::vector<std::string> refused;
  std::string company;
  try {
    journal_mode_of_new(*conn);
    ensure_schema(*conn);
    journal::tell_upgrade(journal::ensure_table(*conn));   // the record of exports, as plema init makes it
    // A large load takes seconds: on a terminal a bar shows the movements made.
    ProgressBar bar(stderr);
    // The bar runs over all samples together. With 3 samples of 5000 rows, 2500 written in the
    // second give (5000 + 2500) * 100 / 15000 = 50 percent. A refused sample counts as done when
    // the next one starts.
    const std::uint64_t all = o.rows * samples.size();
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::uint64_t before = o.rows * i;
      try {
        // The entry is added only if load_sample() returns, so a refused sample never reaches the
        // summary.
        loaded.push_back({&samples[i], load_sample(*conn, samples[i], [&](std::uint64_t written) {
                            bar.show(static_cast<int>((before + written) * 100 / all));
                          })});
      } catch (const SampleExists& e) {
        // What is there stays as it is; the rest is loaded all the same.
        bar.clear();
        refused.push_back(e.what());
      }
    }
    bar.clear();
    // Read after the loads, because loading may set CIAUSR where it was missing; the suggested
    // commands below compare against the value as it now stands.
    company = company_setting(*conn);
  } catch (const DatabaseError& e) {
    // Unlike a refused sample, a database error here ends the whole command, with no summary even
    // for samples loaded before it.
    throw CommandFailure(fmt::format("{}: {}", display_name(o.db), e.what()));
  }
  // The suggested command names the database as it may be shown: a URI's
  // password stays out of it.
  const std::string shown = display_name(o.db);
  if (!loaded.empty()) {
    std::cout << fmt::format("Sample payroll loaded into {}:\n", shown);
    for (const Loaded& l : loaded) {
      const SampleParameters& s = *l.sample;
      std::cout << fmt::format(
          "  period     {}-{} (company {}, site {})\n"
          "  voucher    {}\n"
          "  movements  {} in {} groups\n"
          "  documents  {}; document {} has {} groups\n"
          "  expected   {} lines in the interface file; splits past 900 lines: {}\n",
          s.year, s.month, s.company, s.site, s.voucher, l.made.rows, l.made.groups, l.made.documents,
          l.made.largest_document, l.made.largest_document_groups, l.made.expected_lines, l.made.splits);
    }
    std::cout << (loaded.size() == 1 ? "Export it with:\n" : "Export them with:\n");
    for (const Loaded& l : loaded) {
      const SampleParameters& s = *l.sample;
      std::string line = fmt::format("  plema export --db {} --year {} --month {}", shell_word(shown), s.year,
                                     s.month);
      if (s.voucher != SampleParameters{}.voucher) line += " --voucher " + shell_word(s.voucher);
      // Named only when the export would take another company by itself: with CIAUSR at 01, a
      // sample of company 02 gets --company 02.
      if (s.company != company) line += " --company " + shell_word(s.company);
      // The raw o.db is passed here, yet no password can show: for a server URI suggested_output()
      // returns the bare file name.
      std::cout << line << fmt::format(" --out {} --erase\n",
                                       shell_word(suggested_output(o.db, s, loaded.size() > 1)));
    }
    if (shown != o.db)
      std::cout << "  (the password is left out: add it back, or give it through PGPASSWORD or ~/.pgpass)\n";
  }
  for (const std::string& why : refused)
    std::cerr << "plema demo: " << why << "; those movements are left as they are (remove them first to load "
              << "them anew)\n";
  // One refused sample is enough for the failure status, even when the others were loaded.
  return refused.empty() ? kExitOk : kExitFailed;
}

// A code the export can take: not blank, and within the window's width.
CLI::Validator voucher_check() {
  return CLI::Validator(
      [](const std::string& code) -> std::string {
        // An empty code is caught too, since the search finds nothing in it either.
        if (code.find_first_not_of(' ') == std::string::npos) return "a voucher code must not be blank";
        // An empty answer accepts the code. A long one is refused while the line is parsed, before
        // the database is opened.
        return run::voucher_too_long(code);
      },
      "");
}

PLEMA_COMMAND command{
    "demo", "create the host tables where missing and load a sample payroll for each period and voucher",
    Files::None, JsonOption::None,
    [](CLI::App& sub) -> std::function<int()> {
      // Shared because the parser writes into the options after this function has returned; the
      // returned closure holds them until run_demo() reads them.
      auto o = std::make_shared<DemoOptions>();
      add_db_option(sub, o->db);
      sub.add_option("--rows", o->rows, "movements to make for each period and voucher (default 5000)")
          ->check(CLI::Validator(
              [](const std::string& s) -> std::string {
                std::uint64_t n = 0;
                // The order matters: digits only and at most 9 characters are checked before
                // std::stoull, which therefore cannot throw on text or overflow. The length counts
                // leading zeros, so 0000005000 is refused.
                const bool number = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos &&
                                    s.size() <= 9 && (n = std::stoull(s)) >= kMinimumRows && n <= 50'000'000;
                return number ? "" : fmt::format("--rows is a number of movements from {} to 50000000",
                                                 kMinimumRows);
              },
              ""))
          ->option_text("N");
      sub.add_option("--period", o->periods,
                     "an accounting period to load, repeatable (default 2026-11); the company's "
                     "periods of its year and the year before are added where missing")
          ->transform(period_check())
          ->option_text("YYYY-MM");
      sub.add_option("--voucher", o->vouchers,
                     fmt::format("a voucher code to load in each period, repeatable (default {})",
                                 SampleParameters{}.voucher))
          ->check(voucher_check())
          ->option_text("CODE");
      sub.add_option("--company", o->company,
                     fmt::format("the company of the periods (default {}; the setting CIAUSR is set "
                                 "only where missing)",
                                 SampleParameters{}.company))
          ->option_text("CIA");
      sub.footer(
          "A period and voucher that already hold movements are left as they are and named; the "
          "others are loaded all the same. Exit status: 0 when everything asked for was loaded, 1 "
          "when the database refused or already held one of them, 2 for a wrong command line.");
      return [o] { return run_demo(*o); };
    }};

}  // namespace
}  // namespace hostapp::cli

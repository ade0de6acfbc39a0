/*
 * Turns a batch request into settings, planned jobs and warnings, and stops with an exception
 * before any job is handed out if something does not hold. The order matters: the database is
 * opened and made the process's first, the host options are applied next, and only then are the
 * company and site read back for the settings and the file names. The vouchers of the periods
 * decide the jobs, and the checks on files come last, since they need the full list of jobs.
 */
#include "hostapp/run/batch_preparation.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <thread>

#include "host/vordal.h"
#include "hostapp/lib/encoding.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/run/host_database.h"
#include "hostapp/run/host_run.h"
#include "hostapp/run/outcome.h"
#include "hostapp/run/window_options.h"
#include "platform/file_names.h"
#include "platform/text.h"

namespace hostapp::run {
namespace {

// An SQLite database out of WAL mode: a write waits until no one reads.
bool writes_wait_for_readers(Connection& db) {
  // A database that cannot answer counts as one whose readers block writers, so writes_take_turns
  // is set and the batch still goes on.
  try {
    return db.readers_block_writers();
  } catch (const DatabaseError&) {
    return true;
  }
}

// The periods asked for, each with the vouchers to export.
std::vector<PeriodVouchers> periods_of(const BatchRequest& r, Connection& db,
                                       const std::function<void(const std::string&)>& tell) {
  std::vector<PeriodVouchers> periods;
  for (const auto& [year, month] : r.periods) {
    // Starts with the vouchers asked for, in the order given; with all_vouchers the list read from
    // the database replaces them.
    PeriodVouchers p{year, month, r.vouchers};
    if (r.all_vouchers) {
      try {
        p.vouchers = vouchers_with_movements(db, year, month);
      } catch (const DatabaseError& e) {
        throw CommandFailure(std::string("cannot read the vouchers of the period: ") + e.what());
      }
      // Only told, not thrown: the period stays in the list with no vouchers, and the other
      // periods still run.
      if (p.vouchers.empty()) tell(year + "-" + month + ": no voucher has movements in this period");
    } else if (p.vouchers.empty()) {
      p.vouchers = {plema::kDefaultVoucher};
    }
    periods.push_back(std::move(p));
  }
  return periods;
}

// A trace or page of one job that is the interface file of a job, under
// any name of that file: refused before any job runs, as the later job
// would overwrite the earlier one's file.
void refuse_files_on_outputs(const std::vector<BatchJob>& jobs, const BatchRequest& r) {
  // Two indexes of the same files: the path finds an output that does not exist yet, the device
  // and inode find an existing one under another name, such as a hard link. emplace() keeps the
  // first job when two share a key.
  std::map<std::string, const BatchJob*> by_path;
  std::map<std::pair<dev_t, ino_t>, const BatchJob*> by_inode;
  for (const BatchJob& j : jobs) {
    const std::string file(platform::clip(j.file));
    by_path.emplace(platform::resolved_path(file), &j);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) by_inode.emplace(std::pair(st.st_dev, st.st_ino), &j);
  }
  const std::pair<const std::string*, const char*> kinds[] = {{&r.trace_dir, ".trace"}, {&r.report_dir, ".html"}};
  for (const BatchJob& j : jobs) {
    for (const auto& [dir, suffix] : kinds) {
      if (dir->empty()) continue;
      const std::string name = job_file_in(j, *dir, suffix);
      auto at = by_path.find(platform::resolved_path(name));
      const BatchJob* output = at == by_path.end() ? nullptr : at->second;
      struct stat st {};
      // Asked only when the path found nothing. st is read only after stat() succeeds, so a trace
      // or page not yet on disk matches no inode.
      if (!output && ::stat(name.c_str(), &st) == 0)
        if (auto same = by_inode.find(std::pair(st.st_dev, st.st_ino)); same != by_inode.end()) output = same->second;
      if (!output) continue;
      throw UsageError(std::string(suffix == std::string_view(".html") ? "the page " : "the trace file ") + name +
                       " of voucher '" + j.voucher + "' of " + j.year + "-" + j.month + " is the interface file of voucher '" +
                       output->voucher + "' of " + output->year + "-" + output->month +
                       ": give the folder another name, or the files another --name pattern");
    }
  }
}

}  // namespace

PreparedBatch prepare_batch(const BatchRequest& r, const std::function<void(const std::string&)>& tell) {
  auto db = open_host_database(r.db);
  set_database(r.db);
  WindowOptions host;
  host.company = r.company;
  host.site = r.site;
  host.sets = r.sets;
  PreparedBatch b;
  b.warnings = apply_host_options(host);
  BatchSettings& settings = b.settings;
  settings.db = r.db;
  settings.type = r.type;
  settings.erase = r.erase;
  // Read back from GLO and not from the request, whose company and site are optional and may be
  // unset.
  settings.company = to_utf8(platform::clip(vordal::GLO.CIAUSR.get()));
  settings.site = to_utf8(platform::clip(vordal::GLO.IDSEDE.get()));
  if (!r.trace_dir.empty()) {
    // An empty answer means traces can be written; otherwise its text becomes a warning,
    // settings.trace_dir stays empty and the batch goes on.
    if (std::string off = trace_off("--trace-dir", r.trace_dir); off.empty())
      settings.trace_dir = r.trace_dir;
    else
      note_warning(b.warnings, std::move(off));
  }
  settings.settings_read = settings_read();
  settings.writes_take_turns = writes_wait_for_readers(*db);
  settings.once = r.once;
  // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1. With jobs
  // 0 on 8 cores this gives 8 threads; with jobs 3 it gives 3.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  settings.threads = r.jobs ? r.jobs : cores;

  const std::vector<PeriodVouchers> periods = periods_of(r, *db, tell);
  // The vouchers were the last thing read through this connection, so it is let go before the
  // planning and file checks.
  db.reset();
  const NameFields common{"", "", "", r.type, settings.company, settings.site};
  b.jobs = plan_jobs(periods, r.out_dir, r.name_pattern, common);
  if (b.jobs.empty()) throw CommandFailure("no job to run: no voucher has movements in the periods asked for");
  for (const BatchJob& j : b.jobs)
    refuse_unsafe_files(platform::clip(j.file), trace_file_of(j, r.trace_dir));   // as the module cuts it
  refuse_files_on_outputs(b.jobs, r);
  return b;
}

}  // namespace hostapp::run

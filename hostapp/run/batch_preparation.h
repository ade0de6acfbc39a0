#pragma once
// A batch made ready to run: the host set up for it, its jobs planned and
// their files checked, from what plema batch was asked.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostapp/run/batch.h"
#include "procedure/module_interface.h"

namespace hostapp::run {

// What a batch is asked to do, its options read and checked.
struct BatchRequest {
  std::string db;
  std::vector<std::pair<std::string, std::string>> periods;   // year and month, in the order asked
  std::vector<std::string> vouchers;   // none: the default voucher
  bool all_vouchers = false;           // each period's vouchers with movements, in place of `vouchers`
  std::string type = plema::kDefaultTransferType;
  std::optional<std::string> company, site;
  std::vector<std::string> sets;       // NAME=VALUE
  std::string out_dir;
  std::string name_pattern = kDefaultNamePattern;
  std::string trace_dir;               // "": no trace files
  std::string report_dir;              // the close report of each file published, "": none
  unsigned jobs = 0;                   // threads; 0: one a core
  bool erase = false;
  bool once = false;
};

struct PreparedBatch {
  BatchSettings settings;
  std::vector<BatchJob> jobs;
  std::vector<std::string> warnings;   // about the options, as printed
};

// Opens the database (throws as open_host_database() does) and makes it the
// process's, applies the host options (apply_host_options()), reads each
// period's vouchers when all are asked for and plans a job for each voucher
// of each period (plan_jobs()). `tell` is given a line for each period in
// which no voucher has movements. Throws CommandFailure when there is no job
// to run or the vouchers cannot be read, and refuses a job's file that no
// export may write (refuse_unsafe_files()), or a trace or page that is any
// job's interface file.
PreparedBatch prepare_batch(const BatchRequest& request, const std::function<void(const std::string&)>& tell);

}  // namespace hostapp::run

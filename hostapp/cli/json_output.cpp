// The command's one JSON document on standard output.
#include "hostapp/cli/json_output.h"

#include <cmath>
#include <cstdio>
#include <mutex>

namespace hostapp::cli {

namespace {

// Lets one JSON document per process reach standard output: print_json and claim_json test and set
// one flag under one mutex, so the first caller wins, whatever its thread.
std::mutex& json_mutex() {
  static std::mutex mutex;
  return mutex;
}
bool printed = false;   // under json_mutex()

}  // namespace

bool claim_json() {
  std::lock_guard lock(json_mutex());
  if (printed) return false;
  printed = true;
  return true;
}

bool print_json(const Json& document) {
  std::lock_guard lock(json_mutex());
  if (printed) return false;
  printed = true;
  const std::string text = json_dump(document, 1) + "\n";
  // Written and flushed with the lock held, so a later caller is refused only once this text has
  // been handed over.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return true;
}

Json outcome_json(const std::string& outcome, int exit_status, const std::string& message) {
  return Json{{"outcome", outcome}, {"exit_status", exit_status}, {"message", message}};
}

Json interrupted_json(const run::Interruption& i) {
  Json j = outcome_json("interrupted", i.status, i.line);
  j["signal"] = i.name;
  return j;
}

// Rounds in whole milliseconds: 1.23456 becomes 1234.56, then 1235, then 1.235.
Json json_seconds(double seconds) { return std::round(seconds * 1000) / 1000; }

}  // namespace hostapp::cli

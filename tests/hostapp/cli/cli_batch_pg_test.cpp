// plema batch on a PostgreSQL server: the cases of every database, and how
// many jobs run at once, seen from the server's sessions.
#include <algorithm>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "hostapp/cli/support/cli_batch_cases.h"
#include "support/run_plema.h"

namespace plema_test {

INSTANTIATE_TEST_SUITE_P(PostgreSQL, PlemaBatch, ::testing::Values(postgresql_database()));

namespace {

struct Span {
  double started, ended;
};

// The jobs' "started" and "ended" of a batch's JSON document.
std::vector<Span> spans_of(const std::string& json) {
  std::vector<Span> spans;
  const nlohmann::json document = nlohmann::json::parse(json);
  for (const auto& job : document.at("jobs"))
    spans.push_back({job.at("started").get<double>(), job.at("ended").get<double>()});
  return spans;
}

// The most jobs that ran at once: at every job's start, the jobs begun and
// not yet ended.
std::size_t most_at_once(const std::vector<Span>& spans) {
  std::size_t most = 0;
  for (const Span& s : spans) {
    const auto at_once = std::count_if(spans.begin(), spans.end(), [&](const Span& o) {
      return o.started <= s.started && s.started < o.ended;
    });
    most = std::max(most, static_cast<std::size_t>(at_once));
  }
  return most;
}

}  // namespace

// With MCN locked, every job that runs waits on the lock in a session of
// its own at its count: the sessions waiting are the jobs at once. --jobs N
// lets N wait, never more (eight jobs and fifteen cores would let eight);
// once the lock is let go, the jobs' own times in the JSON say the same.
TEST_P(PlemaBatch, JobsOptionBoundsTheJobsThatRunAtOnce) {
  const std::vector<std::string> jobs_args{"--month", "03", "--month", "04", "--voucher", "206",
                                           "--voucher", "207", "--voucher", "A/B", "--voucher", "300",
                                           "--erase", "--json"};
  auto waiting = [&] {
    // Sessions waiting for this test's MCN, not for another test's tables.
    return count("SELECT COUNT(DISTINCT pid) FROM pg_locks WHERE NOT granted AND relation = 'mcn'::regclass");
  };
  for (const long jobs : {1L, 3L}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    auto lock = hostapp::connect(db);
    lock->begin();
    lock->execute("LOCK TABLE MCN IN ACCESS EXCLUSIVE MODE");
    std::vector<std::string> a = jobs_args;
    a.insert(a.end(), {"--jobs", std::to_string(jobs)});
    PlemaProcess batch(args(a));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waiting() < jobs && batch.running() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Past the bound, more would have come by now: all start at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(waiting(), jobs) << batch.output();
    lock->commit();
    lock.reset();
    const PlemaRun r = batch.finish();
    const std::vector<Span> spans = spans_of(r.out);
    ASSERT_EQ(spans.size(), 8u) << r.output;
    EXPECT_EQ(most_at_once(spans), static_cast<std::size_t>(jobs)) << r.out;
  }
}

}  // namespace plema_test

// Several host threads inside the export procedure at once, each exporting
// another voucher or period of one database to its own file: every file is
// byte for byte the one a run alone writes, and the progress global stays
// within 0 to 100 throughout. Two runs that aim at one file at once: one
// writes it, the other is told the file is in use and writes nothing.
// Run on every kind of database (see the files that instantiate them).
#include "reliability/support/concurrency_cases.h"

#include <atomic>
#include <barrier>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/vordal.h"
#include "hostapp/db/connection.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/run/headless_run.h"
#include "hostapp/run/module_loader.h"
#include "platform/scripted_backend.h"
#include "procedure/support/host_fixture.h"
#include "reliability/support/host_data.h"
#include "support/file_lines.h"
#include "support/temp_dir.h"

namespace plema_test {
namespace {

using platform::Action;

constexpr int kThreads = 8;
constexpr int kRepetitions = 25;

// Eight vouchers and periods of different sizes; the largest has documents
// long enough to be split and balanced.
const std::vector<Job>& jobs() {
  static const std::vector<Job> all{
      {{"206", "03", 1900, 950}, kLiquidacion}, {{"206", "04", 300}, kNomina},
      {{"207", "03", 450}, kProvision},         {{"207", "04", 120}, kLiquidacion},
      {{"208", "03", 600, 300}, kNomina},       {{"208", "04", 50}, kProvision},
      {{"209", "03", 800}, kLiquidacion},       {{"209", "04", 1}, kNomina}};
  return all;
}

// The window of one job: what a person types and chooses, then "Aceptar";
// the file name and the erase choice are set under the host's window lock.
std::shared_ptr<hostapp::run::HeadlessWindow> window_for(const Job& job, const std::string& file,
                                                         const std::string& erase) {
  return std::make_shared<hostapp::run::HeadlessWindow>(
      std::vector<Action>{Action::type(kMonth, job.voucher.month), Action::type(kYear, kDataYear),
                          Action::type(kVoucher, job.voucher.code), Action::choose(job.type),
                          Action::press(kAceptar)},
      file, erase == "S");
}

}  // namespace

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Concurrency);

void Concurrency::SetUp() {
  database_ = GetParam().make();
  if (!database_)
    GTEST_SKIP() << GetParam().name << " is not available (PLEMA_TEST_PG names a server)";
  std::vector<Voucher> vouchers;
  for (const Job& j : jobs()) vouchers.push_back(j.voucher);
  make_host_database(database_->db(), vouchers);
  hostapp::set_database(database_->db());
  // Every run traces each step; the lines go to each thread's own trace file.
  hostapp::set_setting("Visualizar DLL PLEMA", "1");
  vordal::GLO.CIAUSR.set(kDataCompany);
  vordal::GLO.IDSEDE.set("CO01");
  module_ = std::make_unique<hostapp::Module>();
  // What each job writes when it runs alone, on a thread of its own.
  for (const Job& j : jobs()) {
    const std::string out = dir_.file("alone.txt");
    std::string last;
    std::thread([&] { last = call(j, out); }).join();
    ASSERT_EQ(last, kFinished) << "voucher " << j.voucher.code << "-" << j.voucher.month;
    alone_.push_back(read_file(out));
  }
}

void Concurrency::TearDown() {
  hostapp::set_readers(0);
  hostapp::clear_settings();
  module_.reset();
  database_.reset();
}

// One call of the procedure on the calling thread; answers its last message.
std::string Concurrency::call(const Job& job, const std::string& out, const std::string& erase,
                              std::function<void()> at_first_row) {
  auto window = window_for(job, out, erase);
  if (at_first_row)
    window->on_redisplay = [&, first = true](platform::Window&, int) mutable {
      if (first && window->busy()) at_first_row();
      first = first && !window->busy();
    };
  hostapp::open_trace_file("/dev/null");
  const std::string last = hostapp::run::run_headless(module_->procedure(), window).last_message;
  hostapp::close_trace_file();
  return last;
}

TEST_P(Concurrency, ThreadsExportingAtOnceWriteWhatARunAloneWrites) {
  std::atomic<bool> done{false};
  std::atomic<long> reads{0}, outside{0}, moving{0};
  std::thread watcher([&] {
    while (!done.load()) {
      const std::int32_t v = vordal::GLO.TREG.load();
      if (v < 0 || v > 100) ++outside;
      if (v > 0) ++moving;
      ++reads;
      std::this_thread::yield();
    }
  });

  std::barrier start(kThreads);
  std::vector<std::vector<std::string>> faults(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Names longer than the 60 characters the name was once cut to.
      const std::string out = dir_.file(std::string(80, 'n') + std::to_string(t) + ".txt");
      for (int rep = 0; rep < kRepetitions; ++rep) {
        const std::size_t j = static_cast<std::size_t>(t + rep) % jobs().size();
        start.arrive_and_wait();
        const std::string last = call(jobs()[j], out);
        if (last != kFinished)
          faults[static_cast<std::size_t>(t)].push_back("repetition " + std::to_string(rep) + " ended with: " + last);
        else if (read_file(out) != alone_[j])
          faults[static_cast<std::size_t>(t)].push_back("repetition " + std::to_string(rep) + ": the file of voucher " +
                              jobs()[j].voucher.code + "-" + jobs()[j].voucher.month +
                              " differs from the one a run alone writes");
      }
    });
  for (auto& t : threads) t.join();
  done = true;
  watcher.join();

  for (int t = 0; t < kThreads; ++t)
    for (const std::string& f : faults[static_cast<std::size_t>(t)]) ADD_FAILURE() << "thread " << t << ", " << f;
  EXPECT_EQ(outside.load(), 0) << "GLO.TREG left 0..100 in " << outside << " of " << reads
                               << " reads";
  EXPECT_GT(moving.load(), 0) << "the watcher never saw the progress move";
  std::printf("%d threads x %d calls; GLO.TREG read %ld times (%ld in mid-run)\n", kThreads,
              kRepetitions, reads.load(), moving.load());
}

// Every run reads its movements on several connections, all the runs at
// once (an SQLite file in WAL mode, where readers share a run's state):
// every file is still the one a run alone writes on one connection.
TEST_P(Concurrency, RunsReadingOnSeveralConnectionsAtOnceWriteWhatARunAloneWrites) {
  if (!hostapp::is_server_uri(database_->db())) hostapp::connect(database_->db())->execute("PRAGMA journal_mode=WAL");
  hostapp::set_readers(3);
  std::barrier start(kThreads);
  std::vector<std::string> faults(kThreads);
  std::atomic<int> parallel{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const auto j = static_cast<std::size_t>(t);
      const std::string out = dir_.file("parallel" + std::to_string(t) + ".txt");
      start.arrive_and_wait();
      const std::string last = call(jobs()[j], out);
      if (hostapp::statement_readers() == 3) ++parallel;
      if (last != kFinished)
        faults[j] = "ended with: " + last;
      else if (read_file(out) != alone_[j])
        faults[j] = "the file differs from the one a run alone writes";
    });
  for (auto& t : threads) t.join();
  // A run that waits too long for another's readers reads on one connection;
  // the first to take the file's lock never waits.
  EXPECT_GT(parallel.load(), 0) << "no run read on several connections";
  for (int t = 0; t < kThreads; ++t)
    if (!faults[static_cast<std::size_t>(t)].empty()) ADD_FAILURE() << "thread " << t << ": " << faults[static_cast<std::size_t>(t)];
}

// The first run holds the file open (it waits at its first row) while the
// second aims at the same file, erasing it first or appending to it.
TEST_P(Concurrency, SecondRunOnAFileInUseIsToldAndWritesNothing) {
  const Job& first = jobs()[0];
  const Job& second = jobs()[2];
  for (const char* erase : {"S", "N"}) {
    SCOPED_TRACE(std::string("second run with GLO.BORRA ") + erase);
    const std::string out = dir_.file("shared.txt");
    std::promise<void> holding, second_done;
    std::shared_future<void> may_go_on = second_done.get_future().share();
    std::string first_last;
    std::thread a([&] {
      first_last = call(first, out, "S", [&] {
        holding.set_value();
        may_go_on.wait();
      });
    });
    holding.get_future().wait();
    std::string second_last;
    std::thread b([&] { second_last = call(second, out, erase); });
    b.join();
    second_done.set_value();
    a.join();

    EXPECT_NE(second_last.find("otra exportación está escribiendo el archivo"), std::string::npos) << second_last;
    EXPECT_NE(second_last.find(out), std::string::npos) << second_last;
    EXPECT_EQ(first_last, kFinished);
    EXPECT_TRUE(read_file(out) == alone_[0]) << "the file is not the first run's alone";
  }
}

}  // namespace plema_test

// The procedure's lifecycle over a real host database: the per-thread
// set-up, the runtime error 411, the trace setting, the right-button key
// code, and two threads inside the procedure at once.
#include <latch>
#include <string>
#include <thread>

#include "export/arc.h"
#include "host/vordal.h"
#include "hostapp/lib/host_setup.h"
#include "platform/window.h"
#include "procedure/procedure.h"
#include "procedure/support/host_fixture.h"

namespace plema_test {
namespace {

using platform::Action;

class Lifecycle : public HostFixture {};

// Runs `f` on a thread of its own, the way a host thread calls the procedure.
template <class F>
void on_new_thread(F f) {
  std::thread t([&] {
    f();
    hostapp::disconnect();
  });
  t.join();
}

TEST_F(Lifecycle, FirstCallInAThreadSetsUpTheOutputFileAndASecondReusesIt) {
  on_new_thread([&] {
    EXPECT_EQ(plema::ThreadSetupFlag(), 0);
    EXPECT_FALSE(plema::ARCIsSetUp());
    Call first = call({Action::press(kCancelar)});
    EXPECT_EQ(plema::ThreadSetupFlag(), 1);
    EXPECT_TRUE(plema::ARCIsSetUp());
    Call second = call(filled(path("out.txt")));
    EXPECT_EQ(plema::ThreadSetupFlag(), 1);
    EXPECT_EQ(second.texts(), std::vector<std::string>{kFinished});
  });
}

TEST_F(Lifecycle, SetUpEnteredAgainIsRuntimeError411) {
  on_new_thread([&] {
    plema::ThreadSetupFlag() = -1;   // a set-up begun in this thread never finished
    vordal::GLOBALRESPONSE() = 1;
    Call c = call(filled(path("out.txt")));
    ASSERT_EQ(c.window->messages().size(), 1u);
    EXPECT_EQ(c.window->messages()[0].text.rfind("runtime error 411: ", 0), 0u);
    EXPECT_EQ(c.window->messages()[0].icon, platform::Icon::Stop);
    EXPECT_EQ(c.response, 2);
    EXPECT_TRUE(c.window->steps().empty());   // no window was opened
    EXPECT_EQ(plema::ThreadSetupFlag(), -1);
  });
}

TEST_F(Lifecycle, TraceSettingKeepsTheLowByteOfItsNumber) {
  struct Case {
    const char* value;
    bool traced;
  } cases[] = {{"1", true}, {" 2.9 ", true}, {"-1", true}, {"256", false},
               {"0", false}, {"abc", false}, {"", false}};
  for (const Case& k : cases) {
    std::string trace = path("trace.txt");
    std::filesystem::remove(trace);
    hostapp::set_setting("Visualizar DLL PLEMA", k.value);
    ASSERT_NO_THROW(hostapp::open_trace_file(trace));
    Call c = call(filled(path("out.txt")));
    hostapp::close_trace_file();
    EXPECT_EQ(c.texts(), std::vector<std::string>{kFinished}) << k.value;
    EXPECT_EQ(!read_file(trace).empty(), k.traced) << '"' << k.value << '"';
  }
}

TEST_F(Lifecycle, RightButtonKeyCodeIsResetAtStartUp) {
  struct Case {
    int before, after;
  } cases[] = {{platform::kRightButtonKey, 0}, {5, 5}, {0, 0}};
  for (const Case& k : cases) {
    platform::set_key_code(k.before);
    call({Action::press(kCancelar)});
    EXPECT_EQ(platform::key_code(), k.after) << k.before;
  }
  platform::set_key_code(0);
}

TEST_F(Lifecycle, TwoThreadsInsideTheProcedureEachHaveTheirOwnInstances) {
  // Both threads hold in their period browser until both are there; each
  // browser answers differently and leaves its own period in its CPC buffer.
  std::latch both_inside(2);
  struct Result {
    int response = -1, setup = 0;
    std::string year;
  } results[2];
  auto run = [&](int i, std::uint8_t answer, const char* year) {
    hostapp::set_period_browser([&, answer, year]() -> std::uint8_t {
      both_inside.arrive_and_wait();
      platform::assign_cstr(vordal::CPC().ANO, year);
      return answer;
    });
    Call c = call({Action::type(kMonth, "03"), Action::type(kYear, "2026"),
                   Action::press(kLookup), Action::close()});
    results[i] = {c.response, plema::ThreadSetupFlag(), std::string(platform::cstr(vordal::CPC().ANO))};
    hostapp::set_period_browser({});
    hostapp::disconnect();
  };
  std::thread a(run, 0, std::uint8_t{1}, "2031");
  std::thread b(run, 1, std::uint8_t{0}, "2032");
  a.join();
  b.join();
  EXPECT_EQ(results[0].response, 1);
  EXPECT_EQ(results[1].response, 2);
  EXPECT_EQ(results[0].year, "2031");
  EXPECT_EQ(results[1].year, "2032");
  EXPECT_EQ(results[0].setup, 1);
  EXPECT_EQ(results[1].setup, 1);
}

}  // namespace
}  // namespace plema_test

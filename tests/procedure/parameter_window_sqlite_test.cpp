// The parameter window's event handling over a real host database: period
// validation, the period browser, the lookup button, the checks of
// "Aceptar", "Cancelar", and what the host finds in GLOBALRESPONSE.
#include <filesystem>
#include <string>
#include <vector>

#include "host/vordal.h"
#include "hostapp/lib/host_setup.h"
#include "procedure/procedure.h"
#include "procedure/support/host_fixture.h"

namespace plema_test {
namespace {

using platform::Action;
using platform::Icon;
using platform::Step;

struct BrowserCall {
  int request;
  std::string company, year, month;
};

class ParameterWindow : public HostFixture {
 protected:
  // A period browser that records how it was called and answers `answer`;
  // with 1 it puts the period `year`-`month` in the CPC buffer.
  void browser(std::uint8_t answer, std::string year = "2025", std::string month = "12") {
    hostapp::set_period_browser([this, answer, year, month]() -> std::uint8_t {
      vordal::CPCRecord& cpc = vordal::CPC();
      browsed.push_back({vordal::GLOBALREQUEST(), cpc.CIA, cpc.ANO, cpc.MES});
      if (answer == 1) {
        platform::assign_cstr(cpc.ANO, year);
        platform::assign_cstr(cpc.MES, month);
      }
      return answer;
    });
  }
  std::vector<BrowserCall> browsed;
};

long count_steps(const Call& c, Step::Kind kind, int value) {
  long n = 0;
  for (const Step& s : c.window->steps())
    if (s.kind == kind && s.value == value) n += s.count;
  return n;
}
long selections(const Call& c, int control) { return count_steps(c, Step::Kind::Select, control); }

TEST_F(ParameterWindow, PeriodFoundDirectlyExportsWithoutTheBrowser) {
  browser(1);
  std::string out = path("out.txt");
  Call c = call(filled(out));
  EXPECT_EQ(c.texts(), std::vector<std::string>{kFinished});
  EXPECT_TRUE(browsed.empty());
  EXPECT_EQ(c.response, 2);   // LocalResponse as start-up left it
  EXPECT_EQ(c.shown[kMonth], "03");
  EXPECT_EQ(c.shown[kType], "L");
  EXPECT_EQ(c.shown[kErase], "S");
  auto lines = lines_of(out);
  ASSERT_FALSE(lines.empty());
  for (const auto& l : lines) EXPECT_EQ(l.size(), 247u);
  // The export ran under the busy cursor, and the window closed itself.
  EXPECT_FALSE(c.progress.empty());
  EXPECT_EQ(vordal::GLO.TREG.load(), 0);
  const auto& steps = c.window->steps();
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps[steps.size() - 3].kind, Step::Kind::Busy);
  EXPECT_EQ(steps[steps.size() - 3].value, 0);
  EXPECT_EQ(steps[steps.size() - 2].kind, Step::Kind::Redisplay);
  EXPECT_EQ(steps.back().kind, Step::Kind::Close);
}

TEST_F(ParameterWindow, BlankYearSkipsTheReadButTakesTheMonthFromTheBuffer) {
  browser(1);
  // 2025-12 is read first, so the CPC buffer holds month 12; a blank year
  // then reads nothing, yet the entered month 05 is overwritten.
  Call c = call({Action::type(kMonth, "12"), Action::type(kYear, "2025"),
                 Action::type(kMonth, "05"), Action::type(kYear, ""),
                 Action::press(kCancelar)});
  EXPECT_TRUE(browsed.empty());
  EXPECT_EQ(c.shown[kMonth], "12");
  EXPECT_EQ(c.shown[kYear], "");
  EXPECT_TRUE(c.texts().empty());
}

TEST_F(ParameterWindow, MissingPeriodOpensTheBrowser) {
  struct Case {
    std::uint8_t answer;
    std::string year, month;   // shown afterwards
    int focus_year;            // focus put back on the year
  } cases[] = {
      {1, "2025", "12", 0},    // chosen in the browser: year and month from the buffer
      {2, "2024", "07", 1},    // left without a choice: entries kept, year focused
  };
  for (const Case& k : cases) {
    browsed.clear();
    browser(k.answer);
    Call c = call({Action::type(kMonth, "07"), Action::type(kYear, "2024"), Action::focus(),
                   Action::press(kCancelar)});
    ASSERT_EQ(browsed.size(), 1u) << int(k.answer);
    EXPECT_EQ(browsed[0].request, 4);
    EXPECT_EQ(browsed[0].company, kCompany);
    EXPECT_EQ(browsed[0].year, "2024");
    EXPECT_EQ(browsed[0].month, "07");
    EXPECT_EQ(c.shown[kYear], k.year) << int(k.answer);
    EXPECT_EQ(c.shown[kMonth], k.month) << int(k.answer);
    // The open event focuses the year once; a refusal focuses it again.
    EXPECT_EQ(selections(c, kYear), 1 + k.focus_year) << int(k.answer);
    EXPECT_EQ(c.response, 2);   // "Cancelar"
  }
}

TEST_F(ParameterWindow, LookupButtonAlwaysOpensTheBrowser) {
  browser(1, "2025", "12");
  Call c = call({Action::type(kMonth, "03"), Action::type(kYear, "2026"),
                 Action::press(kLookup), Action::press(kCancelar)});
  ASSERT_EQ(browsed.size(), 1u);   // the period exists, yet the browser opens
  EXPECT_EQ(browsed[0].request, 4);
  EXPECT_EQ(browsed[0].year, "2026");
  EXPECT_EQ(browsed[0].month, "03");
  EXPECT_EQ(c.shown[kYear], "2025");
  EXPECT_EQ(c.shown[kMonth], "12");
}

TEST_F(ParameterWindow, LookupLeftWithoutChoiceKeepsTheEnteredPeriod) {
  // The month comes back from the CPC buffer, which holds the key filled for
  // the browser: the entered month, not the one of the last read (12).
  browser(2);
  Call c = call({Action::type(kMonth, "12"), Action::type(kYear, "2025"),
                 Action::type(kMonth, "04"), Action::press(kLookup), Action::press(kCancelar)});
  ASSERT_EQ(browsed.size(), 1u);
  EXPECT_EQ(browsed[0].month, "04");
  EXPECT_EQ(c.shown[kYear], "2025");
  EXPECT_EQ(c.shown[kMonth], "04");
}

// After an export, or a window closed through the platform, the host finds
// the browser's last answer (0 handed back as 2), or 2 when it never opened.
TEST_F(ParameterWindow, ResponseFollowsTheBrowsersLastAnswer) {
  struct Case {
    bool lookup;
    std::uint8_t answer;
    bool close_by_platform;
    int response;
  } cases[] = {
      {false, 1, false, 2}, {true, 1, false, 1}, {true, 0, false, 2}, {true, 2, false, 2},
      {false, 1, true, 2},  {true, 1, true, 1},  {true, 0, true, 2},
  };
  for (const Case& k : cases) {
    std::string what = "lookup " + std::to_string(k.lookup) + " answer " +
                       std::to_string(k.answer) + " closed " + std::to_string(k.close_by_platform);
    browser(k.answer, "2026", "03");
    std::vector<Action> a = filled(path("out.txt"), 0);
    if (k.lookup) a.push_back(Action::press(kLookup));
    a.push_back(k.close_by_platform ? Action::close() : Action::press(kAceptar));
    a.push_back(Action::press(kCancelar));   // never reached: the window has closed
    Call c = call(a);
    EXPECT_EQ(c.response, k.response) << what;
    EXPECT_EQ(c.texts().empty(), k.close_by_platform) << what;
  }
}

TEST_F(ParameterWindow, CancelLeavesWithResponse2AndNoExport) {
  vordal::GLOBALREQUEST() = 7;   // the host's request and response are reset at start-up
  vordal::GLOBALRESPONSE() = 9;
  std::string out = path("out.txt");
  Call c = call({Action::type(kMonth, "03"), Action::type(kYear, "2026"),
                 Action::type(kFile, out), Action::press(kCancelar), Action::press(kAceptar)});
  EXPECT_EQ(c.response, 2);
  EXPECT_EQ(vordal::GLOBALREQUEST(), 0);
  EXPECT_TRUE(c.texts().empty());
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ParameterWindow, AceptarWithAFieldMissingKeepsTheWindowOpen) {
  std::string out = path("out.txt");
  struct Case {
    const char* missing;
    Action blank;
  } cases[] = {
      {"month", Action::type(kMonth, " ")},
      {"voucher", Action::type(kVoucher, "")},
      {"file", Action::type(kFile, "   ")},
  };
  for (const Case& k : cases) {
    std::vector<Action> a = filled(out, 0);
    a.push_back(k.blank);
    a.push_back(Action::press(kAceptar));
    a.push_back(Action::press(kCancelar));
    Call c = call(a);
    std::vector<platform::RecordedMessage> expected{
        {"Indique Campos de Pantalla", "", Icon::Exclamation}};
    EXPECT_EQ(c.window->messages(), expected) << k.missing;
    EXPECT_EQ(c.window->focus(), kYear) << k.missing;
    EXPECT_EQ(count_steps(c, Step::Kind::Busy, 1), 0) << k.missing;
    EXPECT_FALSE(std::filesystem::exists(out)) << k.missing;
    EXPECT_EQ(c.response, 2);
  }
  // A blank year reads no period; with an empty CPC buffer the month is
  // blanked too, and "Aceptar" refuses.
  vordal::CPC() = {};
  Call c = call({Action::type(kYear, ""), Action::type(kVoucher, "206"), Action::type(kFile, out),
                 Action::press(kAceptar)});
  EXPECT_EQ(c.texts(), std::vector<std::string>{"Indique Campos de Pantalla"});
}

TEST_F(ParameterWindow, FileThatCannotBeOpenedStopsWithoutTheEndMessage) {
  std::string out = path("no-such-folder/out.txt");
  Call c = call(filled(out));
  ASSERT_EQ(c.window->messages().size(), 1u);
  const auto& m = c.window->messages()[0];
  EXPECT_EQ(m.icon, Icon::Stop);
  EXPECT_NE(m.text.find(out), std::string::npos) << m.text;
  EXPECT_EQ(c.window->steps().back().kind, Step::Kind::Close);
  EXPECT_EQ(c.response, 2);
}

// The file entry shows 50 characters at a time, but holds what GLO.INPUT
// holds: a typed name is cut only past its 254 bytes.
TEST_F(ParameterWindow, TypedFileNameIsHeldWholeUpToItsVariable) {
  std::string dir = dir_->path().string() + "/";
  ASSERT_LT(dir.size(), 40u);
  for (std::size_t length : {80u, 260u}) {
    SCOPED_TRACE(length);
    std::string typed = dir + std::string(length - dir.size(), 'a');
    Call c = call(filled(typed));
    EXPECT_EQ(c.texts(), std::vector<std::string>{kFinished});
    EXPECT_TRUE(std::filesystem::exists(typed.substr(0, 254)));
  }
}

TEST_F(ParameterWindow, PresetFileNameIsKeptWhole) {
  // What the host preset in GLO.INPUT is not cut by the entry's picture.
  std::string dir = dir_->path().string() + "/";
  std::string preset = dir + std::string(254 - dir.size(), 'b');
  vordal::GLO.INPUT.set(preset);
  std::vector<Action> a = filled("", 0);
  a.erase(a.begin() + 4);   // the file name is not typed
  a.push_back(Action::press(kAceptar));
  Call c = call(a);
  EXPECT_EQ(c.texts(), std::vector<std::string>{kFinished});
  EXPECT_TRUE(std::filesystem::exists(preset));
}

TEST_F(ParameterWindow, RejectedEntryBeepsAndRefocusesIt) {
  Call c = call({Action::reject(kVoucher), Action::press(kCancelar)});
  const auto& steps = c.window->steps();
  std::vector<Step> tail;
  for (const Step& s : steps)
    if (s.kind == Step::Kind::Beep || !tail.empty()) tail.push_back(s);
  ASSERT_GE(tail.size(), 3u);
  EXPECT_EQ(tail[0], (Step{Step::Kind::Beep, 150}));
  EXPECT_EQ(tail[1], (Step{Step::Kind::Redisplay, kVoucher}));
  EXPECT_EQ(tail[2], (Step{Step::Kind::Select, kVoucher}));
}

TEST_F(ParameterWindow, OpenPutsTheFocusOnTheYearAndFocusRefreshes) {
  Call c = call({Action::focus(), Action::press(kCancelar)});
  const auto& steps = c.window->steps();
  // Open, the first redisplay, the initialization's redisplay, the focus
  // passed from the prompt to the year, then the refresh of the focus event.
  std::vector<Step> expected{{Step::Kind::Open, 0}, {Step::Kind::Redisplay, 0},
                             {Step::Kind::Select, kYear}, {Step::Kind::Redisplay, 0},
                             {Step::Kind::Close, 0}};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(steps[1].count, 2);
}

// The window the procedure builds, looked at when it opens: a control that
// holds a value (an entry, an option group, the progress bar) is bound, and
// no other is; no two are bound to one variable; an entry's variable holds
// what its picture lets the user type; the radios of a group store letters
// of their own, so that choosing one shows only that one selected.
class WindowBindings : public platform::ScriptedBackend {
 public:
  using ScriptedBackend::ScriptedBackend;
  void open(platform::Window& w) override {
    check(w);
    ScriptedBackend::open(w);
  }
  bool checked = false;

 private:
  static bool holds_value(platform::ControlKind kind) {
    using platform::ControlKind;
    return kind == ControlKind::Entry || kind == ControlKind::Option ||
           kind == ControlKind::Progress;
  }
  static std::string name(int control) { return "control " + std::to_string(control); }

  void check(platform::Window& w) {
    checked = true;
    const auto& controls = w.desc().controls;
    std::vector<int> texts;   // the controls bound to a text
    for (const platform::ControlDesc& c : controls) {
      platform::Binding* b = w.binding(c.number);
      EXPECT_EQ(b != nullptr, holds_value(c.kind))
          << name(c.number) << (b ? " is bound but holds no value" : " holds a value but is bound to nothing");
      if (!b || b->is_number()) continue;
      texts.push_back(c.number);
      if (std::size_t n = platform::picture_length(c.picture); n > 0) {
        EXPECT_GE(b->capacity(), n) << name(c.number) << ": its variable cuts what its picture lets in";
      }
    }
    // A mark written through one binding shows in no other.
    for (int n : texts) {
      std::vector<std::string> before;
      for (int m : texts) before.push_back(w.binding(m)->text());
      w.binding(n)->set_text("#");
      for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] != n) {
          EXPECT_EQ(w.binding(texts[i])->text(), before[i])
              << name(n) << " and " << name(texts[i]) << " are bound to one variable";
        }
      for (std::size_t i = 0; i < texts.size(); ++i) w.binding(texts[i])->set_text(before[i]);
    }
    for (const platform::ControlDesc& radio : controls) {
      if (radio.kind != platform::ControlKind::Radio) continue;
      platform::Binding* group = w.binding(radio.parent);
      ASSERT_NE(group, nullptr) << name(radio.number) << ": its group stores its letter nowhere";
      const std::string before = group->text();
      EXPECT_EQ(w.choose(radio.number), radio.parent) << name(radio.number);
      EXPECT_TRUE(w.selected(radio.number)) << name(radio.number);
      for (const platform::ControlDesc& other : controls)
        if (other.kind == platform::ControlKind::Radio && other.parent == radio.parent &&
            other.number != radio.number) {
          EXPECT_FALSE(w.selected(other.number))
              << name(radio.number) << " and " << name(other.number) << " store one letter";
        }
      group->set_text(before);
    }
  }
};

TEST_F(ParameterWindow, EveryControlThatHoldsAValueHasAVariableOfItsOwn) {
  auto window = std::make_shared<WindowBindings>(std::vector<Action>{Action::press(kCancelar)});
  platform::install_backend(window);
  plema::PLEMA();
  platform::install_backend(nullptr);
  EXPECT_TRUE(window->checked) << "the window never opened";
}

}  // namespace
}  // namespace plema_test

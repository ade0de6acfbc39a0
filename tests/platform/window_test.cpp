// The window system through the scripted backend: bindings cut to pictures,
// radios, the event loop, focus, folded redisplays and message boxes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "host/vordal.h"
#include "platform/scripted_backend.h"
#include "platform/window.h"

namespace platform {
namespace {

// Controls 2, 3, 4, 7 and 9 name a variable and need a binding; the others have none. Entry 7 is
// the odd one, as its picture allows four characters while its variable holds two.
WindowDesc TestWindow() {
  WindowDesc w;
  w.name = "TEST$WINDOW";
  auto add = [&](int n, ControlKind k, std::string text, std::string use, std::string picture,
                 int parent = 0) {
    ControlDesc c;
    c.number = n;
    c.kind = k;
    c.text = std::move(text);
    c.use = std::move(use);
    c.picture = std::move(picture);
    c.parent = parent;
    w.controls.push_back(c);
  };
  add(1, ControlKind::Prompt, "Year :", "", "");
  add(2, ControlKind::Entry, "", "YEAR", "s4");
  add(3, ControlKind::Entry, "", "FILE", "s50");
  add(4, ControlKind::Option, "Erase", "ERASE", "");
  add(5, ControlKind::Radio, "Si", "", "", 4);
  add(6, ControlKind::Radio, "No", "", "", 4);
  add(7, ControlKind::Entry, "", "SHORT", "s4");
  add(8, ControlKind::Button, "OK", "", "");
  add(9, ControlKind::Progress, "", "COUNT", "");
  return w;
}

// The variables live in the fixture and the windows are locals of the tests, so each window is
// gone before what it is bound to.
struct WindowFixture : ::testing::Test {
  WindowDesc desc = TestWindow();
  Text<4> year;
  vordal::SharedText file{255};
  vordal::SharedText erase{2};
  Text<2> shorter;
  std::atomic<std::int32_t> count{0};

  // Installs the script and also hands it back, so that a test can read what the backend recorded.
  std::shared_ptr<ScriptedBackend> play(std::vector<Action> actions) {
    auto b = std::make_shared<ScriptedBackend>(std::move(actions));
    install_backend(b);
    return b;
  }
  // The bindings follow the order of the controls that use them, not their numbers: 2, 3, 4, 7 and
  // 9.
  Window make() { return Window(desc, {year, file, erase, shorter, count}); }
  // The installed backend is shared by the whole program; left in place, it would play into the
  // next test.
  void TearDown() override { install_backend(nullptr); }
};

// Only an s or S followed by nothing but digits has a length; other pictures answer 0.
TEST(Picture, LengthOfTextPictures) {
  struct Case { const char* picture; std::size_t length; } cases[] = {
      {"s4", 4}, {"s50", 50}, {"S2", 2}, {"", 0}, {"n04", 0}, {"s", 0}, {"s4x", 0}};
  for (const Case& c : cases) EXPECT_EQ(picture_length(c.picture), c.length) << c.picture;
}

TEST_F(WindowFixture, TypedTextIsCutToPictureAndVariable) {
  Window w = make();
  const std::string long_name(80, 'f');
  // type() answers the number of the control that took the text, or 0 when the control takes none.
  EXPECT_EQ(w.type(2, "20261"), 2);
  EXPECT_EQ(w.type(3, long_name), 3);
  // The smaller limit wins: the picture would keep abcd, the variable keeps ab.
  EXPECT_EQ(w.type(7, "abcd"), 7);         // picture s4, variable of 2
  EXPECT_EQ(year.view(), "2026");
  EXPECT_EQ(file.get(), std::string(50, 'f'));
  EXPECT_EQ(shorter.view(), "ab");
  EXPECT_EQ(w.type(8, "x"), 0);            // a button takes no text
  EXPECT_EQ(w.type(9, "5"), 0);            // nor a progress bar
}

TEST_F(WindowFixture, RadioStoresItsLetterInTheOption) {
  Window w = make();
  EXPECT_FALSE(w.selected(5) || w.selected(6));
  // The answer is the number of the option, which holds the variable, while the argument is that
  // of the radio.
  EXPECT_EQ(w.choose(5), 4);
  EXPECT_EQ(erase.get(), "S");
  EXPECT_TRUE(w.selected(5));
  EXPECT_EQ(w.choose(6), 4);
  EXPECT_EQ(erase.get(), "N");
  EXPECT_FALSE(w.selected(5));
  EXPECT_TRUE(w.selected(6));
  EXPECT_EQ(w.choose(2), 0);               // not a radio
  erase.set("s");                          // the letter must be equal, case and all
  EXPECT_FALSE(w.selected(5));
}

TEST_F(WindowFixture, BindingsMustMatchTheBoundControls) {
  // Two bindings for five bound controls are refused on construction, before a control could be
  // left without its variable.
  EXPECT_THROW(Window(desc, {year, file}), std::invalid_argument);
}

TEST_F(WindowFixture, ScriptPlaysActionsAsEventsThenCloses) {
  auto b = play({Action::type(2, "2026"), Action::choose(6), Action::press(8),
                 Action::reject(3), Action::focus(), Action::type(8, "ignored")});
  Window w = make();
  w.open();
  std::vector<std::pair<EventKind, int>> seen;
  for (;;) {
    Event e = w.next_event();
    seen.emplace_back(e.kind, e.control);
    // finish() answers true for a CloseWindow whose default handling is not skipped. The script
    // delivers that event once its actions are used up, which ends the loop.
    if (w.finish(e, false)) break;
  }
  // choose(6) appears under its option, 4. The text typed at button 8 leaves no event, since a
  // button takes none.
  std::vector<std::pair<EventKind, int>> expected{
      {EventKind::OpenWindow, 0}, {EventKind::Accepted, 2},   {EventKind::Accepted, 4},
      {EventKind::Accepted, 8},   {EventKind::RejectedEntry, 3}, {EventKind::GainFocus, 0},
      {EventKind::CloseWindow, 0}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(year.view(), "2026");
  EXPECT_EQ(erase.get(), "N");
}

TEST_F(WindowFixture, PostedEventsComeFirstAndASkippedCloseKeepsTheWindow) {
  auto b = play({Action::close(), Action::press(8)});
  Window w = make();
  w.open();
  EXPECT_EQ(w.next_event().kind, EventKind::OpenWindow);
  Event close = w.next_event();
  ASSERT_EQ(close.kind, EventKind::CloseWindow);
  EXPECT_FALSE(w.finish(close, true));     // default handling skipped: stays open
  // The press of button 8 is still waiting in the script, and the posted event has to overtake it.
  w.post(EventKind::Accepted, 3);
  Event posted = w.next_event();
  EXPECT_EQ(posted.control, 3);
  EXPECT_FALSE(w.finish(posted, false));
  EXPECT_EQ(w.next_event().control, 8);
  w.end_loops();
  EXPECT_EQ(w.next_event().kind, EventKind::CloseWindow);
}

TEST_F(WindowFixture, WithoutBackendTheWindowClosesAtOnce) {
  Window w = make();
  w.open();
  EXPECT_EQ(w.next_event().kind, EventKind::OpenWindow);   // posted by open()
  // With no backend there is nobody to wait for, so the window is told to close instead of
  // blocking.
  Event e = w.next_event();
  EXPECT_EQ(e.kind, EventKind::CloseWindow);
  EXPECT_TRUE(w.finish(e, false));
}

TEST_F(WindowFixture, PromptPassesTheFocusOn) {
  auto b = play({});
  Window w = make();
  w.select(1);
  EXPECT_EQ(b->focus(), 2);
  w.select(8);
  EXPECT_EQ(b->focus(), 8);
}

TEST_F(WindowFixture, RedisplaysAreFoldedIntoOneStep) {
  auto b = play({});
  Window w = make();
  w.open();
  // Equal redisplays in a row share one step with a count, which keeps the record small however
  // often a busy loop asks. The redisplay of control 3 differs and starts a step of its own.
  for (int i = 0; i < 1000000; ++i) w.redisplay();
  w.redisplay(3);
  w.close();
  std::vector<Step> expected{{Step::Kind::Open, 0, 1},
                             {Step::Kind::Redisplay, 0, 1000000},
                             {Step::Kind::Redisplay, 3, 1},
                             {Step::Kind::Close, 0, 1}};
  // Asserted, because the loop below indexes steps() up to the expected size.
  ASSERT_EQ(b->steps().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(b->steps()[i], expected[i]) << i;
    EXPECT_EQ(b->steps()[i].count, expected[i].count) << i;
  }
  // Counts redisplays of the whole window only; the one of control 3 is not included.
  EXPECT_EQ(b->redisplays(), 1000000);
}

TEST_F(WindowFixture, MessageBoxesGoToTheInstalledBackend) {
  auto b = play({});
  message("Indique", "", Icon::Exclamation);
  stop("disk full");
  std::vector<RecordedMessage> expected{{"Indique", "", Icon::Exclamation},
                                        {"disk full", "", Icon::Stop}};
  EXPECT_EQ(b->messages(), expected);
  install_backend(nullptr);
  testing::internal::CaptureStderr();
  // With no backend installed the text goes to stderr and a newline is added. The old backend,
  // still held here, must record nothing more.
  message("after", "", Icon::None);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "after\n");
  EXPECT_EQ(b->messages().size(), 2u);
}

TEST(WindowStore, FindsByNameAndNamesTheMissingOne) {
  WindowDesc d;
  d.name = "STORE$ONE";
  d.title = "first";
  store_window(d);
  // Storing under a name that is already taken replaces the earlier description.
  d.title = "second";
  store_window(d);
  EXPECT_EQ(stored_window("STORE$ONE").title, "second");
  // Caught by hand rather than with EXPECT_THROW, as the text of the exception must contain the
  // missing name.
  try {
    stored_window("STORE$NONE");
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("STORE$NONE"), std::string::npos);
  }
}

TEST(KeyCode, IsPerThread) {
  set_key_code(kRightButtonKey);
  int other = -1;
  // A new thread starts at 0 whatever this one has set. Joining at once makes it finish before
  // other is read.
  std::thread([&] { other = key_code(); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(key_code(), kRightButtonKey);
  // The value outlives the test in this thread, so it is put back for those that follow.
  set_key_code(0);
}

}  // namespace
}  // namespace platform

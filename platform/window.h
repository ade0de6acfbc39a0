#pragma once
// The window system: windows built from stored descriptions, controls bound
// to variables, and an event loop fed by the calling thread's backend.
//
// A WindowDesc is data: the window's look and its controls, positions and
// sizes in dialog units. Descriptions are stored by name and looked up when a
// window is created. A Window binds the controls that have a `use` to
// variables, in the order of the controls, and runs on one thread. What the
// user does reaches the window through the thread's Backend (a real dialog, or
// a script of actions), which also renders the window and shows its message
// boxes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message.h"
#include "platform/text.h"

namespace platform {

// ---- Descriptions ------------------------------------------------------

constexpr int kDefaultSize = -1;   // a width or height left to the platform

struct Color {
  int red = 0, green = 0, blue = 0;
};

struct Font {
  std::string name;
  int points = 0;
};

enum class ControlKind { Prompt, Entry, Button, Option, Radio, Sheet, Tab, String, Progress };

struct ControlDesc {
  int number = 0;              // how the event handling tells controls apart
  ControlKind kind = ControlKind::String;
  std::string text;            // label, title or caption; a radio's stored letter
  std::string name;            // the control's own name ("?CALLLOOKCPC")
  std::string use;             // the bound variable's name; empty when unbound
  int parent = 0;              // a radio's option group, a tab's sheet; 0: the window
  int x = 0, y = 0;            // top-left corner, dialog units
  int width = kDefaultSize, height = kDefaultSize;
  std::string picture;         // entries: "s4" holds four characters
  std::string hint;            // tooltip or status-bar text
  std::string icon;            // buttons: the icon's file name
  std::optional<Color> background;
  bool required = false;       // an entry that must not be left blank
  bool path = false;           // an entry holding a file name: the file system's bytes,
                               // never converted, held whole (its picture sets only the
                               // width shown; its variable, the length)
};

struct WindowDesc {
  std::string name;            // the stored description's name
  std::string label;           // the window's own label
  std::string title;
  int width = 0, height = 0;   // dialog units; the platform places the window
  Font font;
  std::optional<Color> background;
  std::string help;            // help keyword
  std::vector<ControlDesc> controls;   // in number order

  const ControlDesc* control(int number) const;   // nullptr when there is none
};

// The characters an entry of this picture holds: "s4" -> 4. 0 when the
// picture sets no length.
std::size_t picture_length(std::string_view picture);

// Stores a description under its name (replacing one of the same name), and
// gives a copy of it back. stored_window throws std::out_of_range naming the
// window when none is stored under that name. Safe from any thread.
void store_window(WindowDesc desc);
WindowDesc stored_window(std::string_view name);

// ---- Bindings ----------------------------------------------------------

// A control's variable, read and written as text; a progress bar's as a
// number. Refers to the variable, which must outlive the window.
class Binding {
 public:
  template <std::size_t N>
  Binding(Text<N>& t)                                  // NOLINT: implicit by design
      : capacity_(N),
        get_([&t] { return std::string(t.clipped()); }),
        set_([&t](std::string_view v) { t.set(v); }) {}

  // A shared text with get(), set(string_view) and size() (NUL included).
  template <class Shared>
    requires requires(Shared& s, std::string_view v) {
      { s.get() } -> std::convertible_to<std::string>;
      s.set(v);
      { s.size() } -> std::convertible_to<std::size_t>;
    }
  Binding(Shared& s)                                   // NOLINT: implicit by design
      : capacity_(s.size() - 1),
        get_([&s] { return std::string(s.get()); }),
        set_([&s](std::string_view v) { s.set(v); }) {}

  Binding(std::atomic<std::int32_t>& n) : number_(&n) {}   // NOLINT: implicit by design

  bool is_number() const { return number_ != nullptr; }
  std::size_t capacity() const { return capacity_; }   // characters a text holds
  std::string text() const;                            // a number in decimal
  void set_text(std::string_view v);                   // cut to capacity()
  std::int32_t number() const;                         // 0 for a text

 private:
  std::size_t capacity_ = 0;
  std::function<std::string()> get_;
  std::function<void(std::string_view)> set_;
  std::atomic<std::int32_t>* number_ = nullptr;
};

// ---- Events ------------------------------------------------------------

enum class EventKind { OpenWindow, GainFocus, RejectedEntry, Accepted, CloseWindow };

struct Event {
  EventKind kind = EventKind::CloseWindow;
  int control = 0;             // the control that raised it; 0 for window events
};

// The key code last recorded by the calling thread's platform; 2 is the
// right mouse button.
constexpr int kRightButtonKey = 2;
int key_code();
void set_key_code(int code);

class Window;

// ---- Backends ----------------------------------------------------------

// Renders windows and delivers what the user does, for the thread that
// installed it. Every call comes from that thread.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void open(Window& w) = 0;                 // shows the window
  virtual void close(Window& w) = 0;                // hides it for good
  // Waits for the next thing the user does and reports it as an event. An
  // entry's new text is in its variable before its Accepted event arrives.
  virtual Event next_event(Window& w) = 0;
  // The event's handling is over; skip_default says whether the window's
  // default handling (closing, for CloseWindow) was skipped.
  virtual void handled(Window& w, const Event& e, bool skip_default) = 0;
  virtual void redisplay(Window& w, int control) = 0;   // 0: all controls
  virtual void select(Window& w, int control) = 0;      // the focus
  virtual void beep(int frequency, int duration) = 0;
  virtual void set_busy(Window& w, bool busy) = 0;      // the busy cursor
  virtual void message(std::string_view text, std::string_view caption, Icon icon) = 0;
};

// Installs the calling thread's backend and makes it the thread's message
// sink; nullptr uninstalls both. Without a backend a window closes as soon as
// its loop asks for an event, and messages go to standard error.
void install_backend(std::shared_ptr<Backend> backend);
Backend* current_backend();

// ---- Windows -----------------------------------------------------------

class Window {
 public:
  // Binds the controls that have a `use`, in control order, to `bindings`.
  // Throws std::invalid_argument when the counts differ.
  Window(const WindowDesc& desc, std::vector<Binding> bindings);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const WindowDesc& desc() const { return desc_; }
  Binding* binding(int control);        // nullptr when the control is unbound

  void open();                          // shows it; the first event is OpenWindow
  void close();
  bool is_open() const { return open_; }

  // The event loop: next_event() brings a posted event first, otherwise the
  // backend's; finish() ends its handling and answers true when the window is
  // closing (a CloseWindow event whose default handling was not skipped).
  Event next_event();
  bool finish(const Event& e, bool skip_default);
  void post(EventKind kind, int control = 0);
  // Ends the window's event loops: next_event() reports CloseWindow from now on.
  void end_loops();

  void select(int control);             // a prompt passes the focus to the next control
  void redisplay(int control = 0);      // 0: all controls
  void set_busy(bool busy);

  // Set while the platform validates all controls at once.
  bool accept_all() const { return accept_all_; }
  void set_accept_all(bool on) { accept_all_ = on; }

  // What a user does to controls, for backends: the entry's text, cut to its
  // picture (a path entry's: not) and to its variable, goes into the variable; a radio stores its
  // letter in its option group's variable. Both answer the control whose
  // Accepted event follows (the entry, or the option group), 0 when the
  // control cannot take it.
  int type(int control, std::string_view text);
  int choose(int radio);
  // A radio is shown selected when its letter equals its option's variable.
  bool selected(int radio);

 private:
  const WindowDesc desc_;               // its own copy: stored ones may be replaced
  std::vector<Binding> bindings_;
  std::vector<int> bound_;              // control number of each binding
  std::deque<Event> posted_;
  bool open_ = false;
  bool ended_ = false;
  bool closing_ = false;
  bool accept_all_ = false;
};

// The platform's beep, through the calling thread's backend.
void beep(int frequency, int duration);

}  // namespace platform

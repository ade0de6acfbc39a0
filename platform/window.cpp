/*
 * Keeps window descriptions in a process-wide store, ties controls to the program's variables, and
 * passes requests to the backend of the calling thread. An event loop alternates next_event() and
 * finish(): posted events come before the backend's, and finish() tells the backend the outcome
 * before it settles whether the window closes. User input reaches the variables through type() and
 * choose(). With no backend installed, requests do nothing and next_event() asks for a close once
 * the posted events are used up.
 */
#include "platform/window.h"

#include <charconv>
#include <map>
#include <mutex>
#include <stdexcept>

namespace platform {

// ---- Descriptions ------------------------------------------------------

const ControlDesc* WindowDesc::control(int number) const {
  for (const ControlDesc& c : controls)
    if (c.number == number) return &c;
  return nullptr;
}

// The digits must run to the end: "s20" gives 20, while "s", "20" and "s20x" give 0, which type()
// takes as no limit.
std::size_t picture_length(std::string_view picture) {
  if (picture.size() < 2 || (picture[0] != 's' && picture[0] != 'S')) return 0;
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(picture.data() + 1, picture.data() + picture.size(), n);
  return ec == std::errc() && end == picture.data() + picture.size() ? n : 0;
}

namespace {

struct Store {
  std::mutex mutex;
  std::map<std::string, WindowDesc, std::less<>> windows;
};

// Built on first use, so a description can be stored even during the static initialization of
// another source file.
Store& store() {
  static Store s;
  return s;
}

}  // namespace

void store_window(WindowDesc desc) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  // The key is copied first because desc itself is moved into the map. A second description under
  // the same name replaces the first.
  std::string name = desc.name;
  s.windows.insert_or_assign(std::move(name), std::move(desc));
}

WindowDesc stored_window(std::string_view name) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(name);
  if (it == s.windows.end())
    throw std::out_of_range("no window description is stored under the name \"" +
                            std::string(name) + "\"");
  // The copy is made while the lock is held, so a later store_window() cannot change what the
  // caller got.
  return it->second;
}

// ---- Bindings ----------------------------------------------------------

std::string Binding::text() const {
  if (number_) return std::to_string(number_->load());
  return get_();
}

void Binding::set_text(std::string_view v) {
  if (number_) {
    // from_chars leaves n at 0 when it cannot read a number or the number does not fit: "12ab"
    // stores 12, "abc" and an empty text store 0.
    std::int32_t n = 0;
    std::from_chars(v.data(), v.data() + v.size(), n);
    number_->store(n);
    return;
  }
  set_(v.substr(0, capacity_));
}

std::int32_t Binding::number() const { return number_ ? number_->load() : 0; }

// ---- Key code and backend, per thread ----------------------------------

namespace {
thread_local int last_key_code = 0;
thread_local std::shared_ptr<Backend> thread_backend;
}  // namespace

int key_code() { return last_key_code; }
void set_key_code(int code) { last_key_code = code; }

void install_backend(std::shared_ptr<Backend> backend) {
  thread_backend = std::move(backend);
  if (!thread_backend) {
    set_message_sink({});
    return;
  }
  Backend* b = thread_backend.get();
  // The sink holds a bare pointer that thread_backend keeps alive, so the sink has to be replaced
  // or cleared whenever the backend changes.
  set_message_sink([b](std::string_view text, std::string_view caption, Icon icon) {
    b->message(text, caption, icon);
  });
}

Backend* current_backend() { return thread_backend.get(); }

void beep(int frequency, int duration) {
  if (Backend* b = current_backend()) b->beep(frequency, duration);
}

// ---- Windows -----------------------------------------------------------

Window::Window(const WindowDesc& desc, std::vector<Binding> bindings)
    : desc_(desc), bindings_(std::move(bindings)) {
  // Bindings are matched by position to the controls that have a use, in description order. If
  // controls 1 and 3 of three have one, bindings 0 and 1 belong to them. Only the number of
  // bindings is checked, not their order.
  for (const ControlDesc& c : desc_.controls)
    if (!c.use.empty()) bound_.push_back(c.number);
  if (bound_.size() != bindings_.size())
    throw std::invalid_argument("window \"" + desc_.name + "\" binds " +
                                std::to_string(bound_.size()) + " controls, given " +
                                std::to_string(bindings_.size()) + " variables");
}

Window::~Window() {
  if (open_) close();
}

Binding* Window::binding(int control) {
  for (std::size_t i = 0; i < bound_.size(); ++i)
    if (bound_[i] == control) return &bindings_[i];
  return nullptr;
}

void Window::open() {
  if (open_) return;
  open_ = true;
  closing_ = false;
  // Posted before the backend opens the window, so that the handler sees it ahead of anything the
  // user does.
  post(EventKind::OpenWindow);
  if (Backend* b = current_backend()) b->open(*this);
}

void Window::close() {
  if (!open_) return;
  open_ = false;
  if (Backend* b = current_backend()) b->close(*this);
}

Event Window::next_event() {
  // Checked before the queue, so events still posted are not handed out once the window is
  // closing.
  if (ended_ || closing_) return {EventKind::CloseWindow, 0};
  if (!posted_.empty()) {
    Event e = posted_.front();
    posted_.pop_front();
    return e;
  }
  Backend* b = current_backend();
  if (!b) return {EventKind::CloseWindow, 0};
  return b->next_event(*this);
}

bool Window::finish(const Event& e, bool skip_default) {
  // The backend hears of every event, skipped or not, since it may have to drop input queued
  // behind a refused one.
  if (Backend* b = current_backend()) b->handled(*this, e, skip_default);
  // A handler keeps the window open by skipping the default handling of the close.
  if (e.kind == EventKind::CloseWindow && !skip_default) closing_ = true;
  return closing_;
}

void Window::post(EventKind kind, int control) { posted_.push_back({kind, control}); }

void Window::end_loops() {
  ended_ = true;
  posted_.clear();
}

void Window::select(int control) {
  // A prompt or a string takes no focus: it passes it on to the next control.
  const auto& cs = desc_.controls;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    if (cs[i].number != control) continue;
    // With prompt 4, string 5 and entry 6, select(4) selects 6. The last control is taken whatever
    // its kind, and a number not in the description goes to the backend unchanged.
    while ((cs[i].kind == ControlKind::Prompt || cs[i].kind == ControlKind::String) &&
           i + 1 < cs.size())
      ++i;
    control = cs[i].number;
    break;
  }
  if (Backend* b = current_backend()) b->select(*this, control);
}

void Window::redisplay(int control) {
  if (Backend* b = current_backend()) b->redisplay(*this, control);
}

void Window::set_busy(bool busy) {
  if (Backend* b = current_backend()) b->set_busy(*this, busy);
}

int Window::type(int control, std::string_view text) {
  const ControlDesc* c = desc_.control(control);
  Binding* bound = binding(control);
  if (!c || c->kind != ControlKind::Entry || !bound || bound->is_number()) return 0;
  // The picture's limit applies first, then set_text() cuts to the variable's capacity: twelve
  // characters under "s10" with a capacity of 8 store eight. A path is cut by the capacity alone.
  if (std::size_t n = picture_length(c->picture); n > 0 && !c->path) text = text.substr(0, n);
  bound->set_text(text);
  return control;
}

namespace {
// A radio's letter: its text cut to what the option's variable holds.
std::string_view letter(const ControlDesc& radio, const Binding& option) {
  return std::string_view(radio.text).substr(0, option.capacity());
}
}  // namespace

// Stores the radio's text, cut to the capacity, in the variable of its parent option, and returns
// the parent because the event is raised for the group. Returns 0 if the control is no radio or
// its parent has no variable.
int Window::choose(int radio) {
  const ControlDesc* c = desc_.control(radio);
  if (!c || c->kind != ControlKind::Radio) return 0;
  Binding* option = binding(c->parent);
  if (!option) return 0;
  option->set_text(letter(*c, *option));
  return c->parent;
}

bool Window::selected(int radio) {
  const ControlDesc* c = desc_.control(radio);
  if (!c || c->kind != ControlKind::Radio) return false;
  Binding* option = binding(c->parent);
  // Cuts the text just as choose() does, so a stored choice is found again: with a capacity of 1,
  // "Monthly" is compared as "M". Trailing blanks in the variable do not matter. Radios of one
  // group need texts that still differ after the cut, or several count as selected.
  return option && equal(letter(*c, *option), option->text());
}

}  // namespace platform

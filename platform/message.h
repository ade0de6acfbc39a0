#pragma once
// Message boxes and the stop facility.
//
// A message box is modal: a text, a caption, an icon and one OK button. Where
// it shows is the calling thread's window backend (platform/window.h): a real
// dialog, a line on standard error, or a record kept by a test.
#include <functional>
#include <string_view>

namespace platform {

enum class Icon { None, Exclamation, Stop };

// Where the calling thread's message boxes go. The window backend installs
// one; without one a message is written as one line on standard error.
using MessageSink = std::function<void(std::string_view text, std::string_view caption, Icon icon)>;
void set_message_sink(MessageSink sink);   // for the calling thread; {} resets

// Shows a message box with one OK button and waits for it.
void message(std::string_view text, std::string_view caption, Icon icon);

// The stop facility: a fatal message (stop icon). It returns; the caller then
// ends what it was doing.
void stop(std::string_view text);

// The runtime error report: "runtime error <code>: <text>", shown like a stop.
void runtime_error(int code, std::string_view text);

}  // namespace platform

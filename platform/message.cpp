/*
 * Hands each message to the sink installed on the calling thread, or writes it to standard error
 * when there is none; stop() and runtime_error() both go through message(), so one sink receives
 * them all.
 */
#include "platform/message.h"

#include <cstdio>
#include <string>

namespace platform {
namespace {
thread_local MessageSink current_sink;
}

void set_message_sink(MessageSink sink) { current_sink = std::move(sink); }

void message(std::string_view text, std::string_view caption, Icon icon) {
  if (current_sink) {
    current_sink(text, caption, icon);
    return;
  }
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void stop(std::string_view text) { message(text, "", Icon::Stop); }

void runtime_error(int code, std::string_view text) {
  std::string line = "runtime error " + std::to_string(code) + ": " + std::string(text);
  stop(line);
}

}  // namespace platform

// The host's trace file RRU: one file per thread, opened for appending, each
// record written as one line (the record and CR LF) by a single write. A
// write that fails fails the thread's run: its line files publish nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/vordal.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/lib/thread_data.h"
#include "platform/file_names.h"
#include "platform/linefile.h"
#include "platform/test_stops.h"
#include "platform/text.h"

namespace hostapp {
namespace {

using platform::stop_here_for_tests;

TraceFile& trace_file() { return thread_data().trace; }

}  // namespace

TraceFile::TraceFile() {
  std::memset(line, ' ', vordal::kRRUWidth);
  line[vordal::kRRUWidth] = '\r';
  line[vordal::kRRUWidth + 1] = '\n';
}

TraceFile::~TraceFile() { close(); }

void TraceFile::close() {
  if (fd >= 0) {
    ::close(fd);
    platform::unguard_file(path);
  }
  fd = -1;
}

void open_trace_file(const std::string& path) {
  TraceFile& file = trace_file();
  file.close();
  platform::fail_line_files("");
  const auto refused = [&](const std::string& why) {
    return std::runtime_error("cannot open the trace file " + path + ": " + why + ": give another file");
  };
  if (const std::string why = platform::trace_refusal(path); !why.empty()) throw refused(why);
  // A pipe is opened without waiting for a reader: with none, the open fails
  // at once instead of hanging; once open, a slow reader is waited for.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK;
  std::string error;
  int err = 0;
  if (platform::follow_links(path).stream) {   // an open file of the process: as given
    stop_here_for_tests("opening");
    file.fd = ::open(path.c_str(), kFlags | O_CLOEXEC, 0644);
    err = errno;
  } else {
    // Opened where the name led when it was looked at; what is opened is
    // looked at again through its descriptor.
    const platform::Place place(path);
    stop_here_for_tests("opening");
    if (!place.refusal().empty()) throw refused(place.refusal());
    struct stat st {};
    file.fd = place.open(kFlags, 0644, st, error);
    err = errno;
    if (file.fd >= 0 && place.exists() && (st.st_dev != place.file_stat().st_dev || st.st_ino != place.file_stat().st_ino)) {
      ::close(file.fd);
      file.fd = -1;
      error = "another file was put in its place while it was opened: nothing is written to it";
    }
  }
  if (file.fd < 0) {
    throw refused(!error.empty() && err != ENXIO ? error
                  : err == ENXIO             ? std::string("no program is reading from the pipe")
                                             : std::string(std::strerror(err)));
  }
  const int flags = fcntl(file.fd, F_GETFL);
  if (flags >= 0) fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
  file.path = path;
  platform::guard_file(path, "the trace file " + path, true);
}

void close_trace_file() { trace_file().close(); }

}  // namespace hostapp

namespace vordal {

char* RRU_RECORD() { return hostapp::trace_file().line; }

void Add_RRU() {
  hostapp::TraceFile& file = hostapp::trace_file();
  if (file.fd < 0) return;
  platform::blank_controls(file.line, vordal::kRRUWidth);
  const char* p = file.line;
  std::size_t left = sizeof file.line;
  while (left > 0) {
    ssize_t n = ::write(file.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      // The part of the line that reached a file is cut off again, so the
      // trace ends with a whole line; and the run fails: its file is not
      // published.
      const std::size_t torn = sizeof file.line - left;
      struct stat st {};
      if (torn > 0 && fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(torn))
        (void)!ftruncate(file.fd, st.st_size - static_cast<off_t>(torn));
      platform::fail_line_files("the trace file " + file.path + " cannot be written: " + std::strerror(err));
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace vordal

// The host's trace file RRU: one file per thread, opened for appending, each
// record written as one line (the record and CR LF) by a single write.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/vordal.h"
#include "hostapp/lib/host_setup.h"
#include "hostapp/lib/thread_data.h"
#include "platform/file_names.h"
#include "platform/text.h"

namespace hostapp {
namespace {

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
  if (const std::string why = platform::trace_refusal(path); !why.empty())
    throw std::runtime_error("cannot open the trace file " + path + ": " + why + ": give another file");
  // A pipe is opened without waiting for a reader: with none, the open fails
  // at once instead of hanging; once open, a slow reader is waited for.
  file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  if (file.fd < 0) {
    const int err = errno;
    throw std::runtime_error("cannot open the trace file " + path + ": " +
                             (err == ENXIO ? std::string("no program is reading from the pipe")
                                           : std::strerror(err)));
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
    if (n <= 0) return;   // the trace is best effort: a lost line is not reported
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace vordal

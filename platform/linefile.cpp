#include "platform/linefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace platform {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr const char* kInUse = "the file is in use by another export";
constexpr const char* kRemoved =
    "the file was removed while lines were written to it: they are lost";

std::string reason(int err) {
  char buf[256];
  return strerror_r(err, buf, sizeof buf);  // GNU form: returns the text
}

bool is_regular(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Opens the file and takes the exclusive lock that every writer of a line
// file holds; -1 with the reason in `error` when either fails. Only a regular
// file is locked: a device or a pipe (/dev/null, /dev/stdout) holds no lines
// that a second writer could interleave with, and sharing one is no conflict.
int open_locked(const std::string& name, int flags, std::string& error) {
  int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = reason(errno);
    return -1;
  }
  if (!is_regular(fd)) return fd;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    error = errno == EWOULDBLOCK ? kInUse : reason(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LineFile::LineFile(std::size_t record_width) : width_(record_width) {
  const std::size_t line = width_ + 2;
  const std::size_t lines = kBufferBytes / line > 0 ? kBufferBytes / line : 1;
  buffer_.reserve(lines * line);
}

LineFile::~LineFile() {
  if (fd_ >= 0) {
    flush();
    ::close(fd_);
  }
}

void LineFile::set_name(std::string name) { name_ = std::move(name); }
const std::string& LineFile::name() const { return name_; }
bool LineFile::is_open() const { return fd_ >= 0; }
const std::string& LineFile::error() const { return error_; }

bool LineFile::create() {
  if (!close()) return false;
  // The file is locked before it is emptied, so that a file another export
  // is writing is never cut under it.
  int fd = open_locked(name_, O_RDWR | O_CREAT | O_APPEND, error_);
  if (fd < 0) return false;
  if (is_regular(fd) && ftruncate(fd, 0) != 0) {   // a device or a pipe holds nothing to cut
    error_ = reason(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool LineFile::open(int mode) {
  if (!close()) return false;
  if (mode != kReadWriteDenyWrite) {
    error_ = "access mode " + std::to_string(mode) + " is not supported";
    return false;
  }
  fd_ = open_locked(name_, O_RDWR | O_APPEND, error_);
  return fd_ >= 0;
}

bool LineFile::append(const char* record) {
  if (fd_ < 0) {
    error_ = "the file is not open";
    return false;
  }
  if (buffer_.size() + width_ + 2 > buffer_.capacity() && !flush()) return false;
  buffer_.insert(buffer_.end(), record, record + width_);
  blank_controls(buffer_.data() + buffer_.size() - width_, width_);
  buffer_.push_back('\r');
  buffer_.push_back('\n');
  return true;
}

// Writes the buffered lines. When the system takes only part of them, the
// part of a line that reached the file is cut off again, so the file ends
// with a whole line; the lines not written stay in the buffer.
bool LineFile::flush() {
  const std::size_t line = width_ + 2;
  std::size_t done = 0;
  int err = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) {  // no progress and no reason given
      err = EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  const std::size_t torn = done % line;
  if (torn != 0) {
    struct stat st;
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::size_t>(st.st_size) >= torn) {
      if (ftruncate(fd_, st.st_size - static_cast<off_t>(torn)) != 0 && err == 0) err = errno;
    }
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(done - torn));
  if (err != 0) {
    error_ = reason(err);
    return false;
  }
  return true;
}

bool LineFile::close() {
  if (fd_ < 0) return true;
  bool ok = flush();
  buffer_.clear();
  // A file removed while it was open took its lines with it: nobody can
  // reach them once it is closed, so the close must not look like success.
  struct stat st;
  if (ok && fstat(fd_, &st) == 0 && st.st_nlink == 0) {
    error_ = kRemoved;
    ok = false;
  }
  if (::close(fd_) != 0 && ok) {
    error_ = reason(errno);
    ok = false;
  }
  fd_ = -1;
  return ok;
}

bool LineFile::remove() {
  if (!close()) return false;
  // Only a plain file is removed. A link, a device or a pipe stays: removing
  // the name would drop the link (its file keeping the old lines) or a
  // device node, not empty anything; create() empties what it names.
  struct stat st {};
  if (lstat(name_.c_str(), &st) != 0) {
    error_ = reason(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error_ = "not a plain file: left in place";
    return false;
  }
  // A file that another export holds open is left alone: removing it would
  // send that export's lines into a file nobody can reach.
  int fd = open_locked(name_, O_RDONLY | O_NONBLOCK, error_);
  if (fd < 0) return false;
  bool ok = ::unlink(name_.c_str()) == 0;
  if (!ok) error_ = reason(errno);
  ::close(fd);
  return ok;
}

}  // namespace platform

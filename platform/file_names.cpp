#include "platform/file_names.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;               // what the system follows before ELOOP
constexpr std::size_t kMaxNameBytes = 255;  // one name in a folder (NAME_MAX)
constexpr const char* kTemporaryEnd = ".plema-tmp";

// A digest of a name, to tell apart the short temporary names of long ones.
std::string digest(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;   // FNV-1a
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  static const char* hex = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = hex[h & 15];
  return out;
}

bool same_file(const std::string& a, const std::string& b) {
  if (resolved_path(a) == resolved_path(b)) return true;
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The standard streams the program was started without (hold_standard_streams).
bool closed_streams[3] = {false, false, false};

constexpr const char* kStreamNames[] = {"standard input", "standard output", "standard error"};

// The standard stream of this process that `p`, in the folder `fd_folder`
// (/proc/PID/fd or /proc/PID/task/TID/fd), stands for; -1 for another file.
int standard_stream(const fs::path& fd_folder, const fs::path& p) {
  const std::string own = "/proc/" + std::to_string(getpid()) + "/";
  if (fd_folder.string().rfind(own, 0) != 0) return -1;
  const std::string n = p.filename().string();
  return n.size() == 1 && n[0] >= '0' && n[0] <= '2' ? n[0] - '0' : -1;
}

std::mutex& guards_mutex() {
  static auto* mutex = new std::mutex;   // a thread's trace may close after static ends
  return *mutex;
}

std::vector<NamedFile>& guards() {
  static auto* files = new std::vector<NamedFile>;   // outlives every thread
  return *files;
}

std::vector<NamedFile> guarded_and(const std::vector<NamedFile>& also) {
  std::lock_guard lock(guards_mutex());
  std::vector<NamedFile> all = guards();
  all.insert(all.end(), also.begin(), also.end());
  return all;
}

}  // namespace

std::string user_name(uid_t uid) {
  struct passwd pw {}, *found = nullptr;
  char buf[1024];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return pw.pw_name;
  return "number " + std::to_string(uid);
}

namespace {

std::string reason(int err) {
  char buf[256];
  return strerror_r(err, buf, sizeof buf);  // GNU form: returns the text
}

std::string folder_text(const fs::path& folder) { return folder.empty() ? std::string(".") : folder.string(); }

// Why this process may not follow the link `link` (`st`) in `folder` (`f`):
// a sticky folder that everybody may write, and the link's owner neither
// this user nor the folder's owner. Empty when it may.
std::string link_refusal(const fs::path& link, const fs::path& folder, const struct stat& st, const struct stat& f) {
  const bool shared = (f.st_mode & S_ISVTX) && (f.st_mode & S_IWOTH);
  if (!shared || st.st_uid == geteuid() || st.st_uid == f.st_uid) return "";
  return link.string() + " is a link of user " + user_name(st.st_uid) + " in " + folder_text(folder) +
         ", a sticky folder that everybody may write: it is not followed";
}

std::string link_refusal(const fs::path& link, const fs::path& folder, const struct stat& st) {
  struct stat f {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &f) != 0) return "";
  return link_refusal(link, folder, st, f);
}

// A sticky folder that others than its owner may write.
bool shared_sticky(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) && (folder.st_mode & (S_IWGRP | S_IWOTH));
}

// What a link holds; empty when it cannot be read.
fs::path link_target(const fs::path& link) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n < 0 ? fs::path() : fs::path(std::string(buf, static_cast<std::size_t>(n)));
}

// Walks the folders of `folder` one name at a time, as the system looks a
// name up, and answers why a link on the way may not be followed (or that
// there are too many); empty when every one may, up to where the folders
// end.
std::string refused_on_the_way(const fs::path& folder) {
  std::error_code ec;
  fs::path at = folder.is_absolute() ? fs::path("/") : fs::current_path(ec);
  std::vector<fs::path> left(folder.begin(), folder.end());   // the next name at the back
  std::reverse(left.begin(), left.end());
  int links = 0;
  while (!left.empty()) {
    const fs::path part = left.back();
    left.pop_back();
    if (part.empty() || part == "." || part == "/") continue;
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    const fs::path next = at / part;
    struct stat st {};
    if (lstat(next.c_str(), &st) != 0) return "";   // no such folder: no link to follow
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    if (++links > kMaxLinks) return std::strerror(ELOOP);
    if (std::string why = link_refusal(next, at, st); !why.empty()) return why;
    const fs::path to = link_target(next);
    if (to.empty()) return "";
    if (to.is_absolute()) at = "/";
    for (auto it = to.end(); it != to.begin();) left.push_back(*--it);
  }
  return "";
}

}  // namespace

namespace {

// Why a name may not be used as it is: a byte below 0x20 or 0x7F (a pasted
// newline or tab) would make a file whose name nobody typed; empty when it
// may. The name is shown with each such byte escaped.
std::string control_byte_refusal(const std::string& name) {
  const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
  const auto first = std::find_if(name.begin(), name.end(), [&](char c) { return control(static_cast<unsigned char>(c)); });
  if (first == name.end()) return "";
  const auto escaped = [](unsigned char c) -> std::string {
    static const char* hex = "0123456789ABCDEF";
    return {'\\', 'x', hex[c >> 4], hex[c & 15]};
  };
  std::string shown;
  for (const char c : name) shown += control(static_cast<unsigned char>(c)) ? escaped(static_cast<unsigned char>(c)) : std::string(1, c);
  return "its name holds the control character " + escaped(static_cast<unsigned char>(*first)) + " (\"" + shown +
         "\"), which no file name may hold";
}

}  // namespace

FollowedName follow_links(const std::string& name) {
  FollowedName out;
  out.refusal = control_byte_refusal(name);
  if (!out.refusal.empty()) return out;
  fs::path p = name;
  for (int links = 0;; ++links) {
    if (p.has_parent_path()) {
      out.refusal = refused_on_the_way(p.parent_path());
      if (!out.refusal.empty()) break;
    }
    std::error_code ec;
    const fs::path folder = p.has_parent_path() ? fs::weakly_canonical(p.parent_path(), ec) : fs::path();
    if (folder.string().rfind("/proc/", 0) == 0 && folder.filename() == "fd") {
      out.path = name;
      out.stream = true;
      if (const int n = standard_stream(folder, p); n >= 0 && closed_streams[n])
        out.refusal = std::string(kStreamNames[n]) + " is closed: the program was started without it";
      return out;
    }
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (links == kMaxLinks) {
      out.refusal = std::strerror(ELOOP);
      break;
    }
    out.refusal = link_refusal(p, folder, st);
    if (!out.refusal.empty()) break;
    const fs::path to = link_target(p);
    if (to.empty()) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  out.path = p.string();
  return out;
}

Place::Place(const std::string& name) {
  const fs::path given(name);
  fs::path shown = given.is_absolute() ? fs::path("/") : fs::path();
  folder_ = ::open(given.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    refusal_ = reason(errno);
    return;
  }
  std::vector<std::string> left;   // the next name at the back
  for (auto it = given.end(); it != given.begin();) left.push_back((--it)->string());
  const auto meaningful = [](const std::string& part) { return !part.empty() && part != "." && part != "/"; };
  // Moves into `next`, a descriptor of a folder.
  const auto enter = [&](int next) {
    ::close(folder_);
    folder_ = next;
  };
  int links = 0;
  while (!left.empty()) {
    const std::string part = left.back();
    left.pop_back();
    if (!meaningful(part)) continue;
    const bool last = std::none_of(left.begin(), left.end(), meaningful);
    if (part == ".." && !last) {
      const int up = openat(folder_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (up < 0) {
        refusal_ = reason(errno);
        return;
      }
      enter(up);
      shown = shown.empty() || shown == "/" ? shown / ".." : shown.parent_path();
      continue;
    }
    const int fd = openat(folder_, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      if (last && err == ENOENT && fstat(folder_, &folder_stat_) == 0) {
        base_ = part;
        path_ = (shown / part).string();
        return;
      }
      refusal_ = reason(err);
      return;
    }
    if (S_ISLNK(st.st_mode)) {
      struct stat f {};
      char buf[PATH_MAX];
      ssize_t n = -1;
      if (++links > kMaxLinks)
        refusal_ = reason(ELOOP);
      else if (fstat(folder_, &f) != 0)
        refusal_ = reason(errno);
      else if (refusal_ = link_refusal(shown / part, shown, st, f); refusal_.empty() &&
               (n = readlinkat(fd, "", buf, sizeof buf - 1)) < 0)
        refusal_ = reason(errno);
      ::close(fd);
      if (!refusal_.empty()) return;
      const fs::path to(std::string(buf, static_cast<std::size_t>(n)));
      if (to.is_absolute()) {
        const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) {
          refusal_ = reason(errno);
          return;
        }
        enter(root);
        shown = "/";
      }
      for (auto it = to.end(); it != to.begin();) left.push_back((--it)->string());
      continue;
    }
    if (last) {
      ::close(fd);
      if (part == ".." || S_ISDIR(st.st_mode) || fstat(folder_, &folder_stat_) != 0) {
        refusal_ = reason(S_ISDIR(st.st_mode) || part == ".." ? EISDIR : errno);
        return;
      }
      exists_ = true;
      stat_ = st;
      base_ = part;
      path_ = (shown / part).string();
      return;
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(fd);
      refusal_ = reason(ENOTDIR);
      return;
    }
    enter(fd);
    shown /= part;
  }
  refusal_ = reason(EISDIR);   // only folders: no file to open
}

Place::~Place() {
  if (folder_ >= 0) ::close(folder_);
}

int Place::open(int flags, mode_t mode, struct stat& st, std::string& error) const {
  const int fd = openat(folder_, base_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    // A link there now: ELOOP, or the system's own refusal of a stranger's
    // link in a sticky folder.
    struct stat now {};
    const bool link = fstatat(folder_, base_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(now.st_mode);
    error = link ? path_ + " was made a link while it was opened: it is not followed" : reason(err);
    errno = err;
    return -1;
  }
  if (fstat(fd, &st) != 0)
    error = reason(errno);
  else
    error = stranger_refusal(path_, folder_stat_, st);
  if (error.empty()) return fd;
  ::close(fd);
  errno = EPERM;
  return -1;
}

std::string stranger_refusal(const std::string& shown, const struct stat& folder, const struct stat& file) {
  if (!shared_sticky(folder) || !(S_ISREG(file.st_mode) || S_ISFIFO(file.st_mode))) return "";
  if (file.st_uid == geteuid() || file.st_uid == folder.st_uid) return "";
  return shown + " is a " + (S_ISFIFO(file.st_mode) ? "pipe" : "file") + " of user " + user_name(file.st_uid) +
         " in a sticky folder that others may write: nothing is written into it, as its owner could read it all";
}

bool sticky_and_not_own(const struct stat& folder, const struct stat& file) {
  return shared_sticky(folder) && file.st_uid != geteuid();
}

void hold_standard_streams() {
  for (int n = 0; n < 3; ++n) {
    if (fcntl(n, F_GETFD) >= 0 || errno != EBADF) continue;
    const int fd = ::open("/dev/null", O_RDWR);
    if (fd < 0) continue;
    if (fd != n) {   // a lower stream was closed too and took it: moved to its own number
      dup2(fd, n);
      ::close(fd);
    }
    closed_streams[n] = true;
  }
}

std::string resolved_path(const std::string& name) {
  const FollowedName followed = follow_links(name);
  std::error_code ec;
  // A stream is named as given: its number's link leads to what the stream
  // is now, under a folder of this process alone.
  if (followed.stream) return fs::absolute(name, ec).lexically_normal().string();
  const fs::path p = followed.path;
  const fs::path base = p.filename();
  if (base.empty() || base == "." || base == "..") {
    fs::path whole = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return whole.string();
  }
  fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  fs::path canonical = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) canonical = fs::absolute(folder, ec).lexically_normal();
  return (canonical / base).string();
}

std::string temporary_name(const std::string& base) {
  const std::size_t end = std::strlen(kTemporaryEnd);
  std::string temp = "." + base + kTemporaryEnd;
  if (temp.size() > kMaxNameBytes) {
    const std::string tag = "~" + digest(base);
    temp = "." + base.substr(0, kMaxNameBytes - 1 - tag.size() - end) + tag + kTemporaryEnd;
  }
  return temp;
}

std::string temporary_path(const std::string& name) {
  const fs::path target = resolved_path(name);
  return (target.parent_path() / temporary_name(target.filename().string())).string();
}

void guard_file(std::string name, std::string what, bool appended) {
  std::lock_guard lock(guards_mutex());
  guards().push_back({std::move(name), std::move(what), appended});
}

void unguard_file(const std::string& name) {
  std::lock_guard lock(guards_mutex());
  auto& all = guards();
  const auto it = std::find_if(all.begin(), all.end(), [&](const NamedFile& f) { return f.name == name; });
  if (it != all.end()) all.erase(it);
}

namespace {

// Why a file that is written may not have the name `path` leads to: one
// named like the temporary file of an export, which another export may be
// writing. Empty when it may.
std::string temporary_form_refusal(const std::string& path) {
  const std::string base = fs::path(path).filename().string();
  const std::size_t end = std::strlen(kTemporaryEnd);
  if (base.size() <= end + 1 || base[0] != '.' || base.compare(base.size() - end, end, kTemporaryEnd) != 0)
    return "";
  return "it is named like the temporary file of an export (.NAME" + std::string(kTemporaryEnd) +
         "), which another export may be writing";
}

}  // namespace

std::string output_refusal(const std::string& name, const std::vector<NamedFile>& also) {
  if (name.empty()) return "";
  const FollowedName f = follow_links(name);
  if (!f.refusal.empty()) return f.refusal;
  if (!f.stream)
    if (std::string why = temporary_form_refusal(f.path); !why.empty()) return why;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "";
  const std::vector<NamedFile> guarded = guarded_and(also);
  for (const NamedFile& g : guarded)
    if (same_file(name, g.name)) return "it is " + g.what;
  const std::string temp = temporary_path(name);
  for (const NamedFile& g : guarded)
    if (same_file(temp, g.name)) return "its temporary file " + temp + " is " + g.what;
  return "";
}

std::string trace_refusal(const std::string& name) {
  if (name.empty()) return "";
  const FollowedName f = follow_links(name);
  if (!f.refusal.empty()) return f.refusal;
  if (!f.stream)
    if (std::string why = temporary_form_refusal(f.path); !why.empty()) return why;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "";
  for (const NamedFile& g : guarded_and({}))
    if (!g.appended && same_file(name, g.name)) return "it is " + g.what;
  return "";
}

}  // namespace platform

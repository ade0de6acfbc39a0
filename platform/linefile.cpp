#include "platform/linefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/test_stops.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
// A reason ends a sentence in the language of whoever writes the file: the
// module's "No se pudo crear el archivo de salida FILE: ..." is Spanish, so
// its reasons are too, and say what to do where something can be done; a
// file the host writes (a page) gets them in English, as the host speaks.
thread_local bool host_voice = false;

struct Text {
  const char* es;
  const char* en;
  std::string str() const { return host_voice ? en : es; }
  operator std::string() const { return str(); }
};

// The voice of the file whose member function runs, on this thread.
class VoiceScope {
 public:
  explicit VoiceScope(bool host) : before_(host_voice) { host_voice = host; }
  ~VoiceScope() { host_voice = before_; }
  VoiceScope(const VoiceScope&) = delete;
  VoiceScope& operator=(const VoiceScope&) = delete;

 private:
  bool before_;
};

std::string say(const std::string& es, const std::string& en) { return host_voice ? en : es; }

constexpr Text kInUse{"otra exportación está escribiendo el archivo: espere a que termine",
                      "the file is in use by another export"};
constexpr Text kRemoved{"el archivo se borró mientras se escribían sus líneas: se perdieron",
                        "the file was removed while lines were written to it: they are lost"};
constexpr Text kTorn{"el archivo no termina en una línea entera (CR LF): exporte de nuevo con --erase",
                     "the file does not end with a whole line (CR LF): export again with --erase"};
constexpr Text kNotRecorded{
    "no se pudo registrar su publicación, que esta exportación necesita: el archivo conserva su contenido "
    "anterior",
    "its publication could not be recorded, which this export needs: the file keeps its earlier content"};
constexpr Text kNotRecordedInPlace{
    "se escribe en su lugar, no se publica de una vez, y una exportación interrumpida lo dejaría a medias sin "
    "que quedara registrado, lo que --once no admite: dé con --out un archivo sin otros enlaces duros en una "
    "carpeta en la que se pueda escribir, o quite --once",
    "it is written in place, not published in one step, and a run stopped midway would leave it half-written "
    "unrecorded, which --once does not allow: name with --out a file with no other hard links in a folder that "
    "may be written, or drop --once"};
constexpr Text kNoReader{"ningún programa está leyendo de la tubería", "no program is reading from the pipe"};
constexpr Text kNoDevice{
    "ningún dispositivo responde a ese nombre (/dev/tty no existe cuando el proceso no tiene terminal)",
    "no device answers to that name (/dev/tty is none when the process has no terminal)"};
constexpr Text kInPlace{"tiene otros enlaces duros: se escribe en su lugar, no se publica de una vez",
                        "has other hard links: it is written in place, not published in one step"};
constexpr Text kStopped{"el proceso está terminando: el archivo no se publicó",
                        "the process is ending: the file was not published"};
constexpr Text kReplaced{
    "se reemplazó mientras se abría (otro archivo se puso en su lugar): no se escribe nada en él",
    "was replaced while it was opened (another file put in its place): nothing is written to it"};

// The system's reason for a failure, in Spanish; one without a text of its
// own is named by its symbol (EXDEV), which reads the same in any language.
std::string reason(int err) {
  if (host_voice) {
    char buf[256];
    return strerror_r(err, buf, sizeof buf);  // GNU form: returns the text
  }
  switch (err) {
    case ENOENT: return "no existe";
    case EACCES: case EPERM: return "permiso denegado: pida permiso de escritura, o dé otro nombre";
    case ENOSPC: return "no queda espacio en el disco: libere espacio y exporte de nuevo";
    case EDQUOT: return "se agotó la cuota de disco del usuario: libere espacio y exporte de nuevo";
    case EFBIG: return "el archivo supera el tamaño permitido";
    case EIO: return "error de entrada/salida del disco";
    case EROFS: return "el sistema de archivos es de solo lectura";
    case EISDIR: return "es una carpeta: dé el nombre de un archivo";
    case ENOTDIR: return "una parte de la ruta no es una carpeta";
    case ELOOP: return "demasiados niveles de enlaces simbólicos";
    case ENAMETOOLONG: return "el nombre es demasiado largo";
    case EBUSY: case ETXTBSY: return "el archivo está ocupado";
    case EMFILE: case ENFILE: return "hay demasiados archivos abiertos";
    case EPIPE: return "el programa que leía de la tubería la cerró";
    case EAGAIN: return "el recurso no está disponible por ahora: exporte de nuevo";
    case ENOMEM: return "no queda memoria";
    case EBADF: return "el archivo no está abierto";
    default: break;
  }
  const char* symbol = strerrorname_np(err);
  return std::string("error del sistema ") + (symbol ? symbol : std::to_string(err));
}

// A folder of `name` that does not exist, named with what to do, in the
// module's voice; "" when the folder is there (or for the host, whose
// sentence takes the system's reason).
std::string missing_folder(const std::string& name) {
  const std::string folder = std::filesystem::path(name).parent_path().string();
  std::error_code ec;
  if (host_voice || folder.empty() || std::filesystem::is_directory(folder, ec)) return "";
  return "la carpeta " + folder + " no existe: créela primero";
}

// Why `name` could not be made.
std::string creation_reason(int err, const std::string& name) {
  const std::string missing = err == ENOENT ? missing_folder(name) : "";
  return missing.empty() ? reason(err) : missing;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The permission bits a file made by open(..., 0666) gets.
unsigned created_mode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return 0666u & ~static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 0644;
}

// Takes the lock that keeps two writers of one file apart; false with the
// reason in `error` when another export holds it.
bool lock(int fd, std::string& error) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    error = errno == EWOULDBLOCK ? kInUse : reason(errno);
    return false;
  }
  return true;
}

// Whether `name` in the folder `folder` is the file `held` is.
bool names(int folder, const std::string& name, int held) {
  struct stat a {}, b {};
  return fstat(held, &a) == 0 && fstatat(folder, name.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 && same_file(a, b);
}

// Makes the temporary file `name` in `folder` (`temp` as a path, for
// messages) anew and locks it: a file that already has that name is never
// opened for writing, as another user could have put it there and kept it
// open. The lock is what keeps two writers of one name apart; the file is
// renamed away at the end, so a lock taken on a file that is no longer under
// that name is let go and tried again. A file left by a killed run of this
// user, which no export holds, is removed first; one of another user, or no
// plain file, is refused, naming it.
// -2: the folder takes no new file (no permission to write in it).
int lock_temporary(int folder, const std::string& name, const std::string& temp, std::string& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat named {};
    if (fd >= 0) {
      if (!lock(fd, error)) {
        ::close(fd);
        return -1;
      }
      if (names(folder, name, fd)) return fd;
      ::close(fd);
      continue;
    }
    const int err = errno;
    // The folder's own reason (a file system that makes no file, as /proc)
    // is told of the temporary file, not of the name given.
    error = creation_reason(err, temp);
    if (error == reason(err))
      error = say("no se puede crear su archivo temporal " + temp + ": ",
                  "its temporary file " + temp + " cannot be made: ") + error;
    if (fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && err == EACCES) return -2;
      if (errno == ENOENT && err == EEXIST) continue;   // removed meanwhile
      return -1;
    }
    if (err != EEXIST) return -1;
    if (!S_ISREG(named.st_mode)) {
      error = say("un archivo temporal de ese nombre no es un archivo común: ",
                  "a temporary file of that name is not a plain file: ") + temp;
      return -1;
    }
    if (named.st_uid != geteuid()) {
      error = say("el archivo temporal " + temp + " es del usuario " + user_name(named.st_uid) +
                      ": no se toma; que su dueño lo borre, o dé otro nombre",
                  "the temporary file " + temp + " belongs to user " + user_name(named.st_uid) +
                      ": it is not taken over; let its owner remove it, or give another name");
      return -1;
    }
    // Left by an earlier run: taken over once no export holds it.
    const int left = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (left < 0) {
      if (errno == ENOENT) continue;
      error = reason(errno);
      return -1;
    }
    const bool free = lock(left, error);
    bool removed = true;
    if (free && names(folder, name, left)) removed = unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
    if (!removed)
      error = say("no se puede borrar el archivo temporal " + temp + " que dejó una ejecución anterior: ",
                  "the temporary file " + temp + " that an earlier run left cannot be removed: ") +
              reason(errno);
    ::close(left);
    if (!free || !removed) return -1;
  }
  error = kInUse;
  return -1;
}

// Copies the first `size` bytes of `from` to `to`, without passing them
// through this process where the file system allows.
bool copy_content(int from, int to, off_t size, std::string& error) {
  off_t in = 0, out = 0;
  while (in < size) {
    ssize_t n = copy_file_range(from, &in, to, &out, static_cast<std::size_t>(size - in), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
      break;   // copied by hand below
    if (n < 0) {
      error = reason(errno);
      return false;
    }
    if (n == 0) break;   // the file got shorter: what is left is copied by hand
  }
  std::vector<char> buf(1 << 20);
  while (in < size) {
    ssize_t n = pread(from, buf.data(), std::min(buf.size(), static_cast<std::size_t>(size - in)), in);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? reason(errno)
                    : say("el archivo se acortó mientras se copiaba", "the file got shorter while it was copied");
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = pwrite(to, buf.data() + done, static_cast<std::size_t>(n - done), out);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error = w < 0 ? reason(errno) : reason(EIO);
        return false;
      }
      done += w;
      out += w;
    }
    in += n;
  }
  if (lseek(to, out, SEEK_SET) < 0) {
    error = reason(errno);
    return false;
  }
  return true;
}

// Whether the file is empty or ends with CR LF.
bool ends_with_whole_line(int fd, off_t size, std::string& error) {
  if (size == 0) return true;
  char tail[2] = {0, 0};
  if (size < 2 || pread(fd, tail, 2, size - 2) != 2) {
    error = size < 2 ? kTorn : reason(errno);
    return false;
  }
  if (tail[0] == '\r' && tail[1] == '\n') return true;
  error = kTorn;
  return false;
}

bool sync_folder(int folder, std::string& error) {
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENOENT ? kRemoved : reason(errno);
    return false;
  }
  const bool ok = fsync(fd) == 0 || errno == EINVAL;   // some file systems sync no folders
  if (!ok) error = reason(errno);
  ::close(fd);
  return ok;
}

// Starts writing to disk what the file holds beyond `*from`, without waiting,
// once that is more than a few megabytes: the flush before the rename then
// finds little left to do.
void start_writeback(int fd, off_t& from) {
  constexpr off_t kEvery = 8 << 20;
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < 0 || end - from < kEvery) return;
  sync_file_range(fd, from, end - from, SYNC_FILE_RANGE_WRITE);
  from = end;
}

// Each thread's own: threads that export at once sum up their own lines.
thread_local WrittenObserver written_observer = nullptr;
thread_local void* written_context = nullptr;
thread_local PublishObserver publish_observer = nullptr;
thread_local void* publish_context = nullptr;
thread_local std::string failed_files;   // fail_line_files()

}  // namespace

void fail_line_files(std::string reason) { failed_files = std::move(reason); }

void observe_publication(PublishObserver observer, void* context) {
  publish_observer = observer;
  publish_context = context;
}

void observe_written_lines(WrittenObserver observer, void* context) {
  written_observer = observer;
  written_context = context;
}

// The line files being written in this process, for a process that must end
// at once (drop_line_files). Publication takes the same lock, so a file is
// either renamed in full before the process ends or not at all.
struct LineFileRegistry {
  struct Entry {
    LineFile* file;
    bool published;
  };
  std::mutex mutex;
  std::vector<Entry> entries;
  std::vector<std::string> published;   // names published by this process
  bool stopped = false;

  static LineFileRegistry& get() {
    static LineFileRegistry* registry = new LineFileRegistry;   // outlives every thread
    return *registry;
  }
  void remove(LineFile* f) {
    std::lock_guard lock(mutex);
    std::erase_if(entries, [f](const Entry& e) { return e.file == f; });
  }
};

std::vector<DroppedFile> drop_line_files() {
  LineFileRegistry& r = LineFileRegistry::get();
  r.mutex.lock();   // never let go: the process ends with no publication after this
  r.stopped = true;
  std::vector<DroppedFile> dropped;
  for (const auto& e : r.entries) {
    using State = DroppedFile::State;
    const LineFile& f = *e.file;
    if (!f.temp_.empty() && !e.published) unlinkat(f.folder_, f.temp_name_.c_str(), 0);
    dropped.push_back({f.name_, e.published ? State::Published
                                            : f.temp_.empty() ? State::InPlace : State::Kept});
  }
  for (const std::string& name : r.published)
    if (std::none_of(dropped.begin(), dropped.end(), [&](const DroppedFile& d) { return d.name == name; }))
      dropped.push_back({name, DroppedFile::State::Published});
  return dropped;
}

LineFile::LineFile(std::size_t record_width, Voice voice)
    : width_(record_width), host_voice_(voice == Voice::Host) {
  const std::size_t line = width_ + 2;
  const std::size_t lines = kBufferBytes / line > 0 ? kBufferBytes / line : 1;
  buffer_.reserve(lines * line);
}

LineFile::~LineFile() { discard(); }

void LineFile::set_name(std::string name) { name_ = std::move(name); }
const std::string& LineFile::name() const { return name_; }
bool LineFile::is_open() const { return fd_ >= 0; }
const std::string& LineFile::error() const { return error_; }
const std::string& LineFile::warning() const { return warning_; }

bool LineFile::create() {
  const VoiceScope voice(host_voice_);
  return begin(false);
}

bool LineFile::open(int mode) {
  const VoiceScope voice(host_voice_);
  if (mode != kReadWriteDenyWrite) {
    discard();
    error_ = say("el modo de acceso " + std::to_string(mode) + " no se admite",
                 "access mode " + std::to_string(mode) + " is not supported");
    return false;
  }
  return begin(true);
}

bool LineFile::begin(bool keep_old) {
  if (!close()) return false;
  warning_.clear();
  if (!failed_files.empty()) {
    error_ = failed_files;
    return false;
  }
  if (name_.empty() || name_.back() == '/') {   // no file name: what open() would say
    error_ = reason(name_.empty() ? ENOENT : EISDIR);
    return false;
  }
  const FollowedName followed = follow_links(name_);
  if (!followed.refusal.empty()) {
    error_ = followed.refusal;
    return false;
  }
  if (const std::string why = output_refusal(name_); !why.empty()) {
    error_ = why + ": give another name";
    return false;
  }
  target_ = followed.path;
  // An open file of the process (standard output sent to a file) is the
  // caller's stream: written where it stands.
  if (followed.stream) {
    stop_here_for_tests("opening");
    struct stat st {};
    if (::stat(target_.c_str(), &st) != 0) {
      error_ = reason(errno);
      return false;
    }
    return begin_in_place(nullptr, keep_old, S_ISREG(st.st_mode));
  }
  // The file is opened where the name led when it was looked at, and what
  // is opened is looked at again through its descriptor.
  const Place place(name_);
  stop_here_for_tests("opening");
  if (!place.refusal().empty()) {
    const std::string missing = missing_folder(name_);
    error_ = missing.empty() ? place.refusal() : missing;
    return false;
  }
  const struct stat& st = place.file_stat();
  if (!place.exists() && keep_old) {
    error_ = reason(ENOENT);
    return false;
  }
  if (place.exists() && !S_ISREG(st.st_mode)) return begin_in_place(&place, keep_old, false);
  if (place.exists() && st.st_nlink > 1) {
    warning_ = say("Aviso: el archivo de salida ", "the output file ") + name_ + " " + kInPlace.str();
    return begin_in_place(&place, keep_old, true);
  }
  return begin_published(place, keep_old);
}

// A device or a pipe, opened without waiting for a reader; or a regular file
// with other hard links, locked and emptied in place. Opened in `place`, the
// file it reached, or, without one, under the name (a stream).
bool LineFile::begin_in_place(const Place* place, bool keep_old, bool regular) {
  const int flags = regular ? O_RDWR | O_APPEND : O_WRONLY | O_APPEND | O_NONBLOCK;
  int fd;
  struct stat st {};
  if (!place) {
    fd = ::open(target_.c_str(), flags | O_CLOEXEC);
    if (fd < 0) error_ = reason(errno);
  } else {
    fd = place->open(flags, 0, st, error_);
    if (fd >= 0 && !same_file(st, place->file_stat())) {
      ::close(fd);
      fd = -1;
      error_ = name_ + " " + kReplaced.str();
    }
  }
  if (fd < 0 && errno == ENXIO)
    error_ = place && S_ISFIFO(place->file_stat().st_mode) ? kNoReader.str() : kNoDevice.str();
  if (fd < 0) return false;
  if (regular) {
    // A run that needs its publication recorded may refuse, before the file
    // is touched, a file that has no step to record.
    const auto refused = [&] {
      if (!publish_observer || width_ == 0 || publish_observer(publish_context, PublishStep::InPlace, fd, st.st_size))
        return false;
      error_ = kNotRecordedInPlace;
      return true;
    };
    if (!lock(fd, error_) || fstat(fd, &st) != 0 || refused() ||
        (keep_old ? !ends_with_whole_line(fd, st.st_size, error_) : ftruncate(fd, 0) != 0)) {
      if (error_.empty()) error_ = reason(errno);
      ::close(fd);
      return false;
    }
  } else {
    // Once open, a pipe whose reader is slow is waited for like a disk.
    const int now = fcntl(fd, F_GETFL);
    if (now >= 0) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  }
  LineFileRegistry& r = LineFileRegistry::get();
  std::lock_guard lock(r.mutex);
  temp_.clear();
  fd_ = fd;
  r.entries.push_back({this, false});
  return true;
}

bool LineFile::begin_published(const Place& place, bool keep_old) {
  const struct stat& st = place.file_stat();
  // Another user's file where that user may see what replaces it: never
  // taken over, before anything is written.
  if (place.exists() && sticky_and_not_own(place.folder_stat(), st)) {
    error_ = say("el archivo de salida " + name_ + " es del usuario " + user_name(st.st_uid) +
                     ", en una carpeta con sticky bit en la que otros pueden escribir: no se reemplaza; que su "
                     "dueño lo borre, o dé otro nombre",
                 "the output file " + name_ + " belongs to user " + user_name(st.st_uid) +
                     ", in a sticky folder that others may write: it is not replaced; let its owner remove it, "
                     "or give another name");
    return false;
  }
  // The name is taken first: the old content read below is then the last
  // one published, never one that a writer still busy is about to replace.
  const std::string temp = temporary_path(target_);
  const std::string temp_name = temporary_name(place.base());
  const int folder = fcntl(place.folder(), F_DUPFD_CLOEXEC, 0);
  if (folder < 0) {
    error_ = reason(errno);
    return false;
  }
  LineFileRegistry& r = LineFileRegistry::get();
  int fd;
  {
    std::lock_guard lock(r.mutex);
    fd = r.stopped ? -1 : lock_temporary(folder, temp_name, temp, error_);
    if (r.stopped) error_ = kStopped;
    if (fd >= 0) {
      fd_ = fd;
      folder_ = folder;
      temp_ = temp;
      temp_name_ = temp_name;
      base_ = place.base();
      written_ = size_ = 0;
      r.entries.push_back({this, false});
    }
  }
  if (fd < 0) ::close(folder);
  if (fd == -2 && place.exists()) {
    // A file that may be written in a folder that takes no new file.
    warning_ = say("Aviso: la carpeta del archivo de salida " + name_ +
                       " no admite un archivo temporal: se escribe en su lugar, no se publica de una vez",
                   "the folder of the output file " + name_ +
                       " takes no temporary file: it is written in place, not published in one step");
    return begin_in_place(&place, keep_old, true);
  }
  if (fd < 0) return false;
  // The old file is opened as the in-place writers open it: a file this
  // process may not write is not replaced either. What is opened is judged
  // again as the name was: a file that took the name meanwhile too.
  struct stat old_st {};
  const int old = place.open(O_RDWR | O_NONBLOCK, 0, old_st, error_);
  bool ok = old >= 0;
  if (!ok && errno == ENOENT && !keep_old) {   // no file yet
    final_mode_ = created_mode();
    owner_ = group_ = -1;
    ok = true;
    error_.clear();
  } else if (!ok) {
  } else if (!S_ISREG(old_st.st_mode) || old_st.st_nlink > 1) {
    error_ = name_ + " " + kReplaced.str();
    ok = false;
  } else if (sticky_and_not_own(place.folder_stat(), old_st)) {
    error_ = say("el archivo de salida " + name_ + " pasó a ser del usuario " + user_name(old_st.st_uid) +
                     " mientras se abría, en una carpeta con sticky bit en la que otros pueden escribir: no se "
                     "reemplaza",
                 "the output file " + name_ + " became a file of user " + user_name(old_st.st_uid) +
                     " while it was opened, in a sticky folder that others may write: it is not replaced");
    ok = false;
  } else if (!lock(old, error_)) {   // written in place by another export (its standard output)
    ok = false;
  } else {
    // The mode and group of this user's own file; another user's says
    // nothing about who may read this user's lines.
    const bool own = old_st.st_uid == geteuid();
    final_mode_ = own ? old_st.st_mode & 07777u : created_mode();
    owner_ = own ? static_cast<int>(old_st.st_uid) : -1;
    group_ = own ? static_cast<int>(old_st.st_gid) : -1;
    if (keep_old)
      ok = ends_with_whole_line(old, old_st.st_size, error_) && copy_content(old, fd_, old_st.st_size, error_);
    if (ok) {
      size_ = keep_old ? old_st.st_size : 0;
      start_writeback(fd_, written_);
    }
  }
  held_ = old;
  if (!ok) drop_failed();
  return ok;
}

bool LineFile::append(const char* record) {
  if (fd_ < 0 || !failed_files.empty()) {
    const VoiceScope voice(host_voice_);
    error_ = fd_ < 0 ? say("el archivo no está abierto", "the file is not open") : failed_files;
    return false;
  }
  if (buffer_.size() + width_ + 2 > buffer_.capacity() && !flush()) return false;
  buffer_.insert(buffer_.end(), record, record + width_);
  blank_controls(buffer_.data() + buffer_.size() - width_, width_);
  buffer_.push_back('\r');
  buffer_.push_back('\n');
  return true;
}

bool LineFile::write(std::string_view bytes) {
  if (fd_ < 0 || !failed_files.empty()) {
    error_ = fd_ < 0 ? "the file is not open" : failed_files;
    return false;
  }
  while (!bytes.empty()) {
    if (buffer_.size() == buffer_.capacity() && !flush()) return false;
    const std::size_t n = std::min(bytes.size(), buffer_.capacity() - buffer_.size());
    buffer_.insert(buffer_.end(), bytes.data(), bytes.data() + n);
    bytes.remove_prefix(n);
  }
  return true;
}

// Writes the buffered lines. When the system takes only part of them, the
// part of a line that reached the file is cut off again, so the file ends
// with a whole line; the lines not written stay in the buffer.
bool LineFile::flush() {
  const VoiceScope voice(host_voice_);   // here, not in every write(): only a flush says why it failed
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
  const std::size_t torn = width_ > 0 ? done % line : 0;
  if (torn != 0) {
    struct stat st;
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::size_t>(st.st_size) >= torn) {
      if (ftruncate(fd_, st.st_size - static_cast<off_t>(torn)) != 0 && err == 0) err = errno;
    }
  }
  if (written_observer && width_ > 0 && done > torn) written_observer(written_context, buffer_.data(), done - torn);
  size_ += static_cast<off_t>(done - torn);
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(done - torn));
  if (!temp_.empty()) start_writeback(fd_, written_);
  if (err != 0) {
    error_ = reason(err);
    return false;
  }
  return true;
}

void LineFile::release() {
  LineFileRegistry::get().remove(this);
  buffer_.clear();
  if (fd_ >= 0) ::close(fd_);
  if (held_ >= 0) ::close(held_);
  if (folder_ >= 0) ::close(folder_);
  fd_ = held_ = folder_ = -1;
  temp_.clear();
}

bool LineFile::close() {
  const VoiceScope voice(host_voice_);
  if (fd_ < 0) return true;
  warning_.clear();
  bool ok = failed_files.empty() && flush();
  if (!failed_files.empty()) error_ = failed_files;
  struct stat held {};
  if (temp_.empty()) {
    // A file removed while it was open took its lines with it: nobody can
    // reach them once it is closed, so the close must not look like success.
    if (ok && fstat(fd_, &held) == 0 && S_ISREG(held.st_mode) && held.st_nlink == 0) {
      error_ = kRemoved;
      ok = false;
    }
    if (::close(fd_) != 0 && ok) {
      error_ = reason(errno);
      ok = false;
    }
    fd_ = -1;
    release();
    return ok;
  }
  if (!ok) return drop_failed();
  // The owner first: changing it clears the set-user-ID bits the mode sets.
  if (owner_ >= 0 && fchown(fd_, static_cast<uid_t>(owner_), static_cast<gid_t>(group_)) != 0)
    (void)!fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(group_));   // the group where permitted
  if (fchmod(fd_, final_mode_) != 0 || fsync(fd_) != 0) {
    error_ = reason(errno);
    ok = false;
  }
  ok = ok && sync_folder(folder_, error_);
  if (ok && (fstat(fd_, &held) != 0 || !names(folder_, temp_name_, fd_))) {
    error_ = kRemoved;
    ok = false;
  }
  if (!ok) return drop_failed();
  const bool observed = publish_observer && width_ > 0;
  if (observed && !publish_observer(publish_context, PublishStep::Renaming, fd_, held.st_size)) {
    error_ = kNotRecorded;
    return drop_failed();
  }
  {
    LineFileRegistry& r = LineFileRegistry::get();
    std::lock_guard lock(r.mutex);
    // Bytes that this file did not write (another program's, appending to
    // the temporary file) are never published as its own: looked at last,
    // right before the rename.
    if (fstat(fd_, &held) != 0 || held.st_size != size_) {
      error_ = say("su archivo temporal " + temp_ + " tiene " + std::to_string(held.st_size) + " bytes, no los " +
                       std::to_string(size_) + " que esta exportación puso: otro programa escribió en él",
                   "its temporary file " + temp_ + " holds " + std::to_string(held.st_size) + " bytes, not the " +
                       std::to_string(size_) + " this export put there: another program wrote to it");
      ok = false;
    } else if (renameat(folder_, temp_name_.c_str(), folder_, base_.c_str()) != 0) {
      error_ = errno == ENOENT ? kRemoved : reason(errno);
      ok = false;
    } else if (!names(folder_, base_, fd_)) {
      // Another file took the temporary name after it was looked at: the
      // name holds that one, never to be taken for this export's.
      error_ = say("su archivo temporal " + temp_ +
                       " fue reemplazado por otro archivo antes de renombrarse: el nombre tiene ahora ese "
                       "archivo, no estas líneas",
                   "its temporary file " + temp_ +
                       " was replaced by another file before it was renamed: the name now holds that file, "
                       "not these lines");
      ok = false;
    } else {
      for (auto& e : r.entries)
        if (e.file == this) e.published = true;
      r.published.push_back(name_);
    }
  }
  if (!ok) return drop_failed();
  temp_.clear();   // published: nothing to remove any more
  if (observed) publish_observer(publish_context, PublishStep::Renamed, fd_, held.st_size);
  // The name holds the new file now: what fails after the rename leaves it
  // published, and is a warning, never a failure of the file.
  std::string why;
  if (!sync_folder(folder_, why))
    warning_ = published_but(say("no se pudo asegurar en el disco su cambio de nombre",
                                 "its rename could not be synced to disk"),
                             why);
  if (::close(fd_) != 0 && warning_.empty())
    warning_ = published_but(say("no se pudo cerrar", "it could not be closed"), reason(errno));
  fd_ = -1;
  release();
  return true;
}

std::string LineFile::published_but(const std::string& what, const std::string& why) const {
  return say("Aviso: el archivo de salida ", "the output file ") + name_ +
         say(" se publicó, pero ", " was published, but ") + what + ": " + why;
}

bool LineFile::drop_failed() {
  const std::string why = error_;   // discard() may meet failures of its own
  discard();
  error_ = why;
  return false;
}

void LineFile::discard() {
  const VoiceScope voice(host_voice_);
  if (fd_ < 0) return;
  if (temp_.empty()) {
    flush();   // in place: the whole lines written so far stay, as they would on a failed write
  } else if (names(folder_, temp_name_, fd_)) {
    unlinkat(folder_, temp_name_.c_str(), 0);
  }
  release();
}

}  // namespace platform

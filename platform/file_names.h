#pragma once
// What a file name stands for, and the files that an export must never write.
//
// A name is followed link by link as the system would, also when its last
// link dangles or the file does not exist yet, so that every spelling of one
// file gives one answer. Two rules of the system's own are kept on the way:
// at most 40 links (more is ELOOP's "Too many levels of symbolic links"), and
// in a sticky folder that everybody may write (/tmp) a link is followed only
// when it belongs to the user following it or to the folder's owner: another
// user's link there could point anywhere this process may write. A name
// holding a byte below 0x20 or the byte 0x7F (a pasted newline or tab) is
// refused, with the byte shown escaped: every way a name reaches a file
// passes here.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct FollowedName {
  std::string path;      // the file itself; the name as given when `stream`
  // The name leads to an open file of a process (/dev/stdout, /dev/fd/N,
  // /proc/self/fd/N): it stands for that stream, not for a path, and is
  // opened as given.
  bool stream = false;
  // Why the name is not followed any further, or stands for nothing that can
  // be written (a standard stream the program was started without); else empty.
  std::string refusal;
};
FollowedName follow_links(const std::string& name);

// The place of a file, for opening it: reached name by name from the root
// or the working folder, as the system looks a name up, each link under the
// rule above, and each looked at through a descriptor of its own, so that a
// name that another user swaps after the look cannot lead anywhere else. It
// holds the folder of the last name (opened, O_PATH) and that name, which
// was no link when it was reached. Not for a name that follow_links() calls
// a stream.
class Place {
 public:
  explicit Place(const std::string& name);
  ~Place();
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  // Why the name reaches no place (a link refused, too many links, a folder
  // that is missing or no folder); empty when it does.
  const std::string& refusal() const { return refusal_; }
  int folder() const { return folder_; }
  const struct stat& folder_stat() const { return folder_stat_; }
  const std::string& base() const { return base_; }
  // The last name as a path: the name given, its links replaced by where
  // they lead. For messages.
  const std::string& path() const { return path_; }
  // What the last name was when reached: a file (not a link), or nothing.
  bool exists() const { return exists_; }
  const struct stat& file_stat() const { return stat_; }

  // Opens the last name with `flags` and O_NOFOLLOW, and fills `st` from
  // the descriptor: -1 with the reason in `error` when that fails (a link
  // put in its place meanwhile is told so), or when stranger_refusal()
  // refuses the file opened. No byte is written before that.
  int open(int flags, mode_t mode, struct stat& st, std::string& error) const;

 private:
  int folder_ = -1;
  struct stat folder_stat_ {};
  std::string base_, path_, refusal_;
  bool exists_ = false;
  struct stat stat_ {};
};

// The kernel's rule for files in a sticky folder that others than its owner
// may write (protected_regular, protected_fifos), applied whatever the
// system is set to: a regular file or a FIFO there that belongs neither to
// this user nor to the folder's owner is not written into, whatever its
// mode allows, since its owner may read all that reaches it. Why, naming
// `shown`; empty when it may.
std::string stranger_refusal(const std::string& shown, const struct stat& folder, const struct stat& file);

// Whether a file in a sticky folder that others than its owner may write
// belongs to another user: such a file is never replaced by this user's (a
// rename there would not be allowed, or would hand this user's file over).
bool sticky_and_not_own(const struct stat& folder, const struct stat& file);

// For a program's start, before it opens any file: a standard stream (0, 1,
// 2) it was started without is held on /dev/null, so that no file opened
// later takes its number and gets what was meant for the stream; a name that
// leads to it (/dev/stdout) is then refused as a closed stream.
void hold_standard_streams();

// The login name of a user, or "number N" when the system knows none.
std::string user_name(uid_t uid);

// The file a name stands for: links followed (a dangling link to the name it
// points to), the folder resolved to its absolute form, also for a name that
// does not exist yet. Two names of one file give the same text. A stream
// (/dev/fd/5) is named as given, made absolute.
std::string resolved_path(const std::string& name);

// The temporary file that a line file named `name` writes before it
// publishes: ".NAME.plema-tmp" beside the file; for a name too long for
// that, its first bytes and a digest of the whole name in place of NAME, so
// that it still fits and still belongs to that name alone.
std::string temporary_path(const std::string& name);
// The same name within its folder, for a file named `base` there.
std::string temporary_name(const std::string& base);

// Files guarded while the process holds them (the host's database and the
// files beside it, a trace file being written): no output may be one of them.
// `what` says in words what the file is ("the host database pay.db").
// `appended` marks a file that writers append to in place (a trace file,
// which threads may share); an output still may not be one. Safe from any
// thread; a name guarded twice is guarded until unguarded twice.
void guard_file(std::string name, std::string what, bool appended = false);
void unguard_file(const std::string& name);

struct NamedFile {
  std::string name;
  std::string what;
  bool appended = false;
};

// Why an export may not write its output under `name`, in words ("it is the
// host database pay.db", "its temporary file DIR/.x.plema-tmp is the trace
// file x", "it is named like the temporary file of an export", or why
// follow_links() stopped); empty when it may. The name, its temporary file and the guarded
// files (and `also`) are compared as resolved_path() gives them and, for
// files that exist, as one file under two hard links. A device or a pipe is
// never refused: it holds no content that writing could destroy. The same
// answer as the export's own check when it opens the file, for a caller
// that must refuse a name earlier (an option, a window's entry).
std::string output_refusal(const std::string& name, const std::vector<NamedFile>& also = {});

// The same for a file that is appended to in place under its own name (a
// trace file): the name alone is compared with the guarded files that are
// not appended to, and a link that follow_links() does not follow, or a
// name like an export's temporary file, is refused too.
std::string trace_refusal(const std::string& name);

}  // namespace platform

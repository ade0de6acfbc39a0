#pragma once
// Line files: text files of fixed-length records, one record a line.
//
// Every record reaches the file at its full width, trailing blanks kept,
// followed by CR LF; a control byte in a record (below 0x20, or 0x7F) is
// written as a blank, so no record ever ends a line early. Appends are
// buffered and only whole lines ever reach the file. Every operation answers whether it worked; error() then holds the
// system's reason ("No such file or directory", ...), for the caller to report.
// One LineFile is used by one thread at a time.
//
// A regular file is published in one step: the lines go into a temporary
// file in the same folder (".NAME.plema-tmp", mode 0600 while written), which
// close() flushes to disk and renames over the name. Until then the name
// holds its old content; a run that fails or is dropped leaves it as it was.
// The temporary file is always made anew, so nobody else can hold it open; one
// left by a killed run of the same user is removed first, one of another user
// is refused. A link is followed as follow_links() says and the file it names
// is replaced. A file with other hard links, a device, a pipe and an open
// stream of the process (standard output) are written in place (a rename
// would split the links, and the others have no content to replace); a
// regular file written in place is locked like a published one. A name that
// output_refusal() refuses is never opened.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_names.h"

namespace platform {

// Access mode 22h: read and write for this opener, writing denied to every
// other opener, reading allowed to them. A second opener of the same name in
// this mode, while the first writes, fails with "the file is in use by
// another export" (error()), whether it was to create or to open it.
constexpr int kReadWriteDenyWrite = 0x22;

// Sees every byte that reaches a line file, whole lines as written, on the
// writing thread: for a program that sums up what it wrote without reading
// it back. One observer for each thread, of the line files that thread
// writes; none by default.
using WrittenObserver = void (*)(void* context, const char* bytes, std::size_t size);
void observe_written_lines(WrittenObserver observer, void* context);

// The two steps of a publication, told on the publishing thread: Renaming
// once the new file is whole on disk, right before the rename (`fd` reads
// it, `size` is its size: what the name is about to hold), and Renamed right
// after the rename. For a program that records a publication so that it can
// tell afterwards whether it happened: an observer that answers false at
// Renaming (it could not record it, and needs it recorded) keeps the name's
// earlier content, and close() fails. The answer at Renamed is not read.
// InPlace is told instead, by create() or open(), for a regular file that
// is to be written in place (`fd` and `size`: the file as it is), which has
// no publication to record: an observer that answers false leaves the file
// untouched, and create() or open() fails saying why.
// One observer for each thread, of the line files that thread publishes;
// none by default.
enum class PublishStep { InPlace, Renaming, Renamed };
using PublishObserver = bool (*)(void* context, PublishStep step, int fd, off_t size);
void observe_publication(PublishObserver observer, void* context);

// For a program whose run also writes another file that must be whole for
// the run to count (a trace): after fail_line_files(reason), every line file
// of the calling thread fails at its next create, open, append or close
// with `reason` as error(), and publishes nothing; fail_line_files("") ends
// that for the thread.
void fail_line_files(std::string reason);

class LineFile {
 public:
  // Whose sentence error() and warning() end: the module's (Spanish, as its
  // messages about the output file are) or the host's (English).
  enum class Voice { Module, Host };
  explicit LineFile(std::size_t record_width, Voice voice = Voice::Module);
  ~LineFile();                        // discard(): an unpublished file is dropped
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  void set_name(std::string name);    // the path, held whole, passed as bytes
  const std::string& name() const;

  // Starts a file that replaces the old one, if any, when close() publishes it.
  bool create();
  // Existing file only, mode 22h: the lines follow its content. A file that
  // does not end with a whole line (CR LF) is refused.
  bool open(int mode);
  bool append(const char* record);    // one record of record_width bytes
  // For a file of bytes, not of records (record width 0: a page): the bytes
  // as they are, with no CR LF added and no observer told.
  bool write(std::string_view bytes);
  // Flushes the lines to disk and publishes them under the name; false when
  // a write failed or the file was removed while it was written, and then the
  // name keeps its old content. Once renamed the file is published: what
  // fails after that (the folder's sync, the close) is a warning(), and
  // close() answers true.
  bool close();
  // Ends the file without publishing it: the name keeps its old content. A
  // file written in place keeps the whole lines written to it.
  void discard();
  bool is_open() const;

  const std::string& error() const;   // the reason of the last failure
  // Set by create() or open() when the file could not be published in one
  // step and is written in place (a file with other hard links); by close()
  // when the file was published but what followed the rename failed, naming
  // the file and what failed; else empty. Each of them clears it first.
  const std::string& warning() const;

 private:
  bool begin(bool keep_old);
  bool begin_in_place(const Place* place, bool keep_old, bool regular);
  bool begin_published(const Place& place, bool keep_old);
  bool flush();
  // After a failure: discards the file and keeps the failure's reason in
  // error(). Answers false.
  bool drop_failed();
  // The warning of a file published, after which `what` failed for `why`.
  std::string published_but(const std::string& what, const std::string& why) const;
  void release();
  friend struct LineFileRegistry;
  friend std::vector<struct DroppedFile> drop_line_files();

  std::size_t width_;
  bool host_voice_;
  std::string name_;
  std::string target_;                // the file the name stands for
  std::string temp_;                  // empty when written in place
  // Published: the folder of the file (O_PATH), the file's name and its
  // temporary file's in it.
  int folder_ = -1;
  std::string base_, temp_name_;
  int fd_ = -1;
  int held_ = -1;                     // the file being replaced, locked until then
  off_t written_ = 0;                // where the writing to disk was last started
  off_t size_ = 0;                   // what the temporary file holds: copied and written
  unsigned final_mode_ = 0;
  int owner_ = -1, group_ = -1;       // -1: leave as created
  std::vector<char> buffer_;
  std::string error_, warning_;
};

// What became of a line file that was being written when the process had to
// end at once.
struct DroppedFile {
  enum class State { Kept, InPlace, Published };
  std::string name;   // as given
  State state;        // Kept: the name holds its old content
};

// For a process that ends on a signal: every line file being written is
// dropped (its temporary file removed), and no close() publishes after this.
// The answer names those and, as Published, the files the process published
// before.
// Call it from an ordinary thread, never from a signal handler, and end the
// process right after it.
std::vector<DroppedFile> drop_line_files();

}  // namespace platform

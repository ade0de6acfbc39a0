#pragma once
// Line files: text files of fixed-length records, one record a line.
//
// Every record reaches the file at its full width, trailing blanks kept,
// followed by CR LF; a control byte in a record (below 0x20, or 0x7F) is
// written as a blank, so no record ever ends a line early. Appends are
// buffered and only whole lines ever reach the file. Every operation answers whether it worked; error() then holds the
// system's reason ("No such file or directory", ...), for the caller to report.
// One LineFile is used by one thread at a time.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Access mode 22h: read and write for this opener, writing denied to every
// other opener, reading allowed to them. On Linux the denial is an exclusive
// lock on the open file that every opener in this mode takes; a second such
// opener fails with "the file is in use by another export" (error()).
constexpr int kReadWriteDenyWrite = 0x22;

class LineFile {
 public:
  explicit LineFile(std::size_t record_width);
  ~LineFile();                        // closes without reporting
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  void set_name(std::string name);    // the path, held whole, passed as bytes
  const std::string& name() const;

  // create() and remove() take the same lock first, so neither empties nor
  // removes a file that another opener holds in mode 22h. create() leaves the
  // file open for appending.
  bool create();                      // makes the file empty, creating it
  bool open(int mode);                // existing file only, mode 22h; appends go at its end
  bool append(const char* record);    // one record of record_width bytes
  bool close();                       // flushes; false when a write failed, or
                                      // when the file was removed while open
  // Removes a plain file only: a link, a device or a pipe is left in place
  // (false), and create() then empties what it names.
  bool remove();                      // false when there was nothing to remove
  bool is_open() const;

  const std::string& error() const;   // the reason of the last failure

 private:
  bool flush();
  std::size_t width_;
  std::string name_;
  int fd_ = -1;
  std::vector<char> buffer_;
  std::string error_;
};

}  // namespace platform

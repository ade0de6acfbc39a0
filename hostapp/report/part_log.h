#pragma once
// The file's side of the reconciliation, kept while the file is read: each
// document part's identity and the nets of its detail lines per account,
// written to a temporary file as the parts end, so that memory does not grow
// with the file and the reconciliation can run once the journal has told
// which export left which lines.
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "hostapp/report/reconciliation.h"

namespace hostapp::report {

struct LoggedPart {
  bool continuation = false;   // it continues the document of the part before
  FileDocument part;           // the part alone: its own lines and accounts
};

class PartLog {
 public:
  PartLog();   // throws std::runtime_error when no temporary file can be made
  ~PartLog();
  PartLog(const PartLog&) = delete;
  PartLog& operator=(const PartLog&) = delete;

  void write(const LoggedPart& p);
  // Reading from the first part again; next() answers them in order.
  void rewind();
  std::optional<LoggedPart> next();

 private:
  std::FILE* file_;
};

}  // namespace hostapp::report

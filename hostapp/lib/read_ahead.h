#pragma once
// The movements' statement read ahead: a thread of its own steps its rows and
// fills each one into a copy of the MCN row, handing them over in blocks, so
// that the database's stepping and the module's work on the rows before run
// at once. The rows come as the statement gives them, and a failed read comes
// after the rows before it. The thread shares the connection with the run's
// thread, which takes it back (pause) before any other use of it and gives
// it back at its next read. Internal to the host library.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/vordal.h"
#include "hostapp/db/connection.h"

namespace hostapp {

class ReadAhead {
 public:
  // Fills the row from the statement's current row; answers what makes the
  // row unreadable, or nothing.
  using Fill = std::function<std::optional<std::string>(vordal::MCNRecord&)>;

  // Starts reading `rows`, each row filled into a copy of `row` as it stands.
  ReadAhead(Rows& rows, Fill fill, const vordal::MCNRecord& row);
  ~ReadAhead();   // stops the thread; the statement is the caller's again
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  enum class Read {
    Row,      // the row's columns are in `row`
    BadRow,   // so are those filled before the one in `what`, which cannot be read
    End,      // no more rows
    Error,    // the read failed, the driver's message in `what`; so does every read after
  };
  // The next row's columns into `row` (the rest of it is left as it is).
  Read next(vordal::MCNRecord& row, std::string& what);

  // Returns once the thread is out of the connection; it stays out until the
  // next next().
  void pause();

 private:
  // The columns of rows as the thread filled them, in order; the last one may
  // be unreadable (BadRow), or after them the statement ended or failed.
  struct Block {
    std::vector<char> columns;
    std::size_t rows = 0;
    Read last = Read::Row;
    std::string what;
  };

  void run();
  void read_block(Block& block);
  void resume();

  Rows& rows_;
  Fill fill_;
  vordal::MCNRecord row_;   // the thread's copy, filled as the caller's would be

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> ready_;                  // filled, in order
  std::vector<std::vector<char>> spare_;     // storage to fill again
  bool may_read_ = true;   // the caller does not hold the connection
  bool reading_ = false;   // the thread is in the connection
  bool stop_ = false;
  bool ended_ = false;     // the statement ended or failed
  std::atomic<bool> pause_wanted_{false};

  // The caller's side.
  Block current_;
  std::size_t at_ = 0;
  bool paused_ = false;

  std::thread thread_;
};

}  // namespace hostapp

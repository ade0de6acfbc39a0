#pragma once
// The movements' statement read ahead: a thread of its own steps its rows and
// packs each one (its values as the statement gives them), handing them over
// in blocks, so that the database's stepping and the module's work on the
// rows before run at once. The rows come in the statement's order, and a
// failed read comes after the rows before it. The thread shares the
// connection with the run's thread, which takes it back (pause) before any
// other use of it and gives it back at its next read. Internal to the host
// library.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hostapp/db/connection.h"

namespace hostapp {

class ReadAhead {
 public:
  // Packs the statement's current row at the end of `out`; answers what
  // makes the row unreadable (packed up to there), or nothing.
  using Pack = std::function<std::optional<std::string>(std::string& out)>;

  // Starts reading `rows`.
  ReadAhead(Rows& rows, Pack pack);
  ~ReadAhead();   // stops the thread; the statement is the caller's again
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  enum class Read {
    Row,      // the row, packed, is in `row`
    BadRow,   // so is this one, up to what `what` names, which cannot be read
    End,      // no more rows
    Error,    // the read failed, the driver's message in `what`; so does every read after
  };
  // The next row; `row` holds until the next call.
  Read next(std::string_view& row, std::string& what);

  // Returns once the thread is out of the connection; it stays out until the
  // next next().
  void pause();

 private:
  // Rows as the thread packed them, in order; the last one may be
  // unreadable (BadRow), or after them the statement ended or failed.
  struct Block {
    std::string bytes;
    std::vector<std::size_t> ends;   // of each row in `bytes`
    Read last = Read::Row;
    std::string what;
  };

  void run();
  void read_block(Block& block);
  void resume();

  Rows& rows_;
  Pack pack_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> ready_;                  // filled, in order
  std::vector<Block> spare_;                 // storage to fill again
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

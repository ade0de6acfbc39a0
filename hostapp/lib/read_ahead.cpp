/*
 * A thread fills blocks with packed rows, and next() hands them to the caller one row at a time,
 * returning used storage for refilling. One mutex guards the two queues and the flags, and one
 * condition variable signals changes in both directions. The thread steps rows with the mutex
 * released and reading_ set, which is how pause() knows when it has left the connection. The
 * caller's position and paused_ belong to the caller's side and need no lock.
 */
#include "hostapp/lib/read_ahead.h"

#include <exception>
#include <utility>

namespace hostapp {
namespace {

// Rows a block holds, and blocks read ahead: enough for the thread to run
// ahead of the run's pauses on the connection, in little memory (a block of
// the movements is some 50 KiB).
constexpr std::size_t kBlockRows = 256;
constexpr std::size_t kBlocksAhead = 4;

}  // namespace

// thread_ is the last member declared, so everything run() touches is constructed before the
// thread starts.
ReadAhead::ReadAhead(Rows& rows, Pack pack) : rows_(rows), pack_(std::move(pack)), thread_(&ReadAhead::run, this) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // Lets read_block() leave after the row in hand, so the join does not wait for a full block.
    pause_wanted_.store(true, std::memory_order_relaxed);
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || (may_read_ && !ended_ && ready_.size() < kBlocksAhead); });
    if (stop_) return;
    Block block;
    if (!spare_.empty()) {
      block = std::move(spare_.back());
      spare_.pop_back();
    }
    reading_ = true;
    lock.unlock();
    read_block(block);
    lock.lock();
    reading_ = false;
    if (block.last == Read::End || block.last == Read::Error) ended_ = true;
    // A pause before the first row leaves an empty block with nothing to tell; it goes back to the
    // spares instead of taking a place in ready_.
    if (!block.ends.empty() || block.last != Read::Row) ready_.push_back(std::move(block));
    else spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

// Steps up to a block of rows, fewer when the caller wants the connection.
void ReadAhead::read_block(Block& block) {
  block.bytes.clear();
  block.ends.clear();
  block.last = Read::Row;
  block.what.clear();
  try {
    // The flag only asks for an early end, so relaxed order is enough; the handover itself goes
    // through mutex_ and reading_.
    while (block.ends.size() < kBlockRows && !pause_wanted_.load(std::memory_order_relaxed)) {
      switch (rows_.next()) {
        case Rows::Step::Row: {
          std::optional<std::string> unreadable = pack_(block.bytes);
          block.ends.push_back(block.bytes.size());
          if (unreadable) {
            block.last = Read::BadRow;
            block.what = std::move(*unreadable);
            return;
          }
          break;
        }
        case Rows::Step::End:
          block.last = Read::End;
          return;
        case Rows::Step::Error:
          block.last = Read::Error;
          block.what = rows_.error();
          return;
      }
    }
  } catch (const std::exception& e) {
    // An exception leaving the thread would terminate the process. Rows packed before it keep
    // their ends and are still delivered first.
    block.last = Read::Error;
    block.what = e.what();
  }
}

ReadAhead::Read ReadAhead::next(std::string_view& row, std::string& what) {
  if (paused_) resume();
  for (;;) {
    if (at_ < current_.ends.size()) {
      // With ends {5, 12}, row 0 is bytes 0 to 4 and row 1 starts at 5 with length 7.
      const std::size_t begin = at_ ? current_.ends[at_ - 1] : 0;
      row = std::string_view(current_.bytes).substr(begin, current_.ends[at_] - begin);
      ++at_;
      if (at_ < current_.ends.size() || current_.last != Read::BadRow) return Read::Row;
      what = current_.what;
      return Read::BadRow;
    }
    // The block stays current, so each later call gives the same answer.
    if (current_.last == Read::End || current_.last == Read::Error) {
      what = current_.what;
      return current_.last;
    }
    {
      std::unique_lock lock(mutex_);
      if (current_.bytes.capacity()) spare_.push_back(std::move(current_));
      changed_.wait(lock, [this] { return !ready_.empty(); });
      current_ = std::move(ready_.front());
      ready_.pop_front();
    }
    changed_.notify_all();   // room for another block
    at_ = 0;
  }
}

void ReadAhead::pause() {
  if (paused_) return;
  paused_ = true;
  pause_wanted_.store(true, std::memory_order_relaxed);
  std::unique_lock lock(mutex_);
  may_read_ = false;
  changed_.wait(lock, [this] { return !reading_; });
}

void ReadAhead::resume() {
  paused_ = false;
  {
    std::lock_guard lock(mutex_);
    may_read_ = true;
    pause_wanted_.store(false, std::memory_order_relaxed);
  }
  changed_.notify_all();
}

}  // namespace hostapp

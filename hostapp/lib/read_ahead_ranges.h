#pragma once
// The movements' statement read on several connections at once: its rows
// cut into contiguous ranges of the voucher's documents, each read by a
// statement of its own, so that the ranges' rows one after another are the
// statement's rows in its order. A statement is cut only when its form
// proves that: SELECT * FROM MCN WHERE a conjunction of columns compared
// with literals ORDER BY plain columns, the first of which is DOCUMENTO or
// follows columns the WHERE sets equal to one literal each. Internal to the
// host library.
//
// One connection plans the ranges: it reads the documents' row counts from
// the index, in order, and a range ends at the first document past some
// hundred rows (a document is never cut). The others, all in the state of
// the run's snapshot, each take the next range planned and read it, while
// the run takes the rows in order, block by block: a range is read at most
// a few blocks ahead of the run, and only the next few ranges are read at
// all, so the memory held is bounded whatever the voucher. A failed read
// comes after every row before it, and so does every read after.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hostapp/db/connection.h"
#include "hostapp/lib/read_ahead.h"

namespace hostapp {

// A statement that may be cut: its text before the ORDER BY, its WHERE's
// conditions and its ORDER BY to the end.
struct CuttableStatement {
  std::string head, where, order;
};

// The statement's parts, or nothing when its form does not prove that
// ranges of DOCUMENTO keep its order.
std::optional<CuttableStatement> cuttable(std::string_view sql);

// The statement with its columns and no row.
std::string without_rows(const CuttableStatement& s);

// True when the statement has at least `least` rows, counted on `db` up to
// there. Throws DatabaseError.
bool has_rows(Connection& db, const CuttableStatement& s, std::uint64_t least);

// The rows of a voucher below which reading it on one connection is as
// fast as starting others, when the readers follow the cores.
constexpr std::uint64_t kParallelRows = 20'000;

class ParallelRead {
 public:
  // Makes the packer of one range's rows (ReadAhead::Pack of those rows).
  using Packer = std::function<ReadAhead::Pack(const Rows&)>;
  // Starts reading the statement: connections[0] plans, the others (at
  // least one) read. Each connection is used by one thread of its own.
  ParallelRead(std::vector<std::unique_ptr<Connection>> connections, CuttableStatement s, Packer packer);
  ~ParallelRead();   // stops the threads
  ParallelRead(const ParallelRead&) = delete;
  ParallelRead& operator=(const ParallelRead&) = delete;

  // The next row, as ReadAhead::next() gives it.
  ReadAhead::Read next(std::string_view& row, std::string& what);

 private:
  // Rows of one range, in order; `last` End: the range ends with them.
  struct Block {
    std::string bytes;
    std::vector<std::size_t> ends;
    ReadAhead::Read last = ReadAhead::Read::Row;
    std::string what;
  };
  struct Range {
    std::string sql;
    std::deque<Block> blocks;   // read, not yet handed over
    std::size_t reader;         // the one that took it
  };

  void plan(Connection& db);
  void add_range(const std::string* from, const std::string* to);
  void read(Connection& db, std::size_t reader);
  void read_range(Connection& db, std::size_t reader, std::size_t index, const std::string& sql);
  bool push(std::size_t reader, std::size_t index, Block& block);
  Range& range(std::size_t index) { return ranges_[index - first_]; }

  CuttableStatement s_;
  Packer packer_;
  std::vector<std::unique_ptr<Connection>> connections_;
  const std::size_t ranges_ahead_;   // ranges read at once

  // Each side waits on its own condition, and is woken only when what it
  // waits for may have come: the run for a block of the range it reads,
  // each reader for room in its range, the readers without a range for
  // one, the planner for room to plan.
  std::mutex mutex_;
  std::condition_variable run_, takers_, planner_;
  std::vector<std::condition_variable> room_;   // of each reader
  std::deque<Range> ranges_;   // planned, from the one the run reads now
  std::size_t first_ = 0;      // the number of ranges_.front()
  std::size_t planned_ = 0;    // ranges planned so far
  std::size_t taken_ = 0;      // ranges a reader has taken
  bool all_planned_ = false;
  bool waiting_ = false;       // the run waits for a block
  bool stop_ = false;
  std::atomic<bool> stopping_{false};
  std::vector<Block> spare_;

  // The run's side.
  Block current_;
  std::size_t at_ = 0;
  bool ended_ = false;

  std::vector<std::thread> threads_;
};

}  // namespace hostapp

#include "hostapp/cli/support/journal_hold.h"

#include <unistd.h>

namespace plema_test {

JournalHold::JournalHold(const std::string& db) : db_(db), session_(hostapp::connect(db)) {
  server_ = session_->kind() == "postgresql";
  session_->begin();
  if (server_) {
    session_->execute("LOCK TABLE PLEMA_EXPORTS IN ACCESS EXCLUSIVE MODE");
    return;
  }
  auto rows = session_->query("SELECT COUNT(*) FROM PLEMA_EXPORTS");
  while (rows->next() == hostapp::Rows::Step::Row) {
  }
}

JournalHold::~JournalHold() { session_->commit(); }

bool JournalHold::waited_for_by(PlemaProcess& run) {
  if (!server_) return true;
  auto waiting = hostapp::connect(db_);
  for (int i = 0; i < 3000 && run.running(); ++i) {
    auto rows = waiting->query(
        "SELECT COUNT(*) FROM pg_locks WHERE NOT granted AND relation = 'plema_exports'::regclass");
    if (rows->next() == hostapp::Rows::Step::Row && rows->real(0) > 0) return true;
    usleep(10000);
  }
  return false;
}

bool ends_by_itself(PlemaProcess& run) {
  for (int i = 0; i < 1000; ++i) {
    if (!run.running()) return true;
    usleep(10000);
  }
  return false;
}

}  // namespace plema_test

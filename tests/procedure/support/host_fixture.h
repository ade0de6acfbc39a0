#pragma once
// A real host for the procedure: an SQLite host database in a temporary
// folder, named as the host's database, with one company's period and a
// few movements of voucher 206; and a way to call the procedure with a
// script of user actions.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostapp/db/connection.h"
#include "support/host_db.h"
#include "platform/scripted_backend.h"
#include "support/file_lines.h"
#include "support/host_words.h"

namespace plema_test {

// The parameter window's controls.
enum Control {
  kYear = 2, kLookup = 3, kType = 4, kNomina = 5, kLiquidacion = 6, kProvision = 7, kMonth = 8,
  kVoucher = 12, kFile = 14, kErase = 15, kEraseYes = 16, kAceptar = 18, kCancelar = 19,
};

constexpr const char* kCompany = "01";

// What one call of the procedure did, seen from the host and the window.
struct Call {
  std::shared_ptr<platform::ScriptedBackend> window;
  int response = -1;                    // GLOBALRESPONSE after the call
  std::map<int, std::string> shown;     // bound values at the last full redisplay
  std::vector<std::int32_t> progress;   // GLO.TREG at redisplays under the busy cursor
  std::vector<std::string> texts() const;   // the message boxes' texts
};

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const;   // a file in the temporary folder

  // The actions of a person who fills every field (period 2026-03, voucher
  // 206, Liquidacion, the file, erase) and then presses `last` (none: 0).
  std::vector<platform::Action> filled(const std::string& file, int last = kAceptar) const;

  // Calls the procedure on this thread with the script.
  Call call(std::vector<platform::Action> actions);

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<hostapp::Connection> db_;
};

}  // namespace plema_test

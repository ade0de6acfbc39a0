// Loading a module and finding its procedure by name and symbol version.
#include "hostapp/run/module_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/vordal.h"

namespace {

// The tests load this module, look up procedures by a name@version text and read the called
// procedure's answer from GLOBALRESPONSE, which module and test share. A failed load or lookup
// must throw ModuleError naming what was sought.
const std::string kTestModule = std::string(PLEMA_BIN_DIR) + "/libplema_test_module.so";

TEST(ModuleLoader, FindsTheProcedureByNameAndVersionAndCallsIt) {
  hostapp::Module module(kTestModule);
  // Cleared so that the 7 can only come from the call.
  vordal::GLOBALRESPONSE() = 0;
  module.procedure("PLEMA@F")();
  EXPECT_EQ(vordal::GLOBALRESPONSE(), 7);
}

TEST(ModuleLoader, ProcedureMissingUnderThatNameOrVersionIsAnError) {
  hostapp::Module module(kTestModule);
  // The first has the right name but another version, the second the reverse; each must fail
  // alone.
  for (const char* name : {"PLEMA@G", "OTHER@F"}) {
    try {
      module.procedure(name);
      ADD_FAILURE() << name << " was found";
    } catch (const hostapp::ModuleError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST(ModuleLoader, MissingModuleNamesTheFileAndTheReason) {
  std::string path = std::string(PLEMA_BIN_DIR) + "/no-such-module.so";
  try {
    hostapp::Module module(path);
    FAIL() << "a missing module loaded";
  } catch (const hostapp::ModuleError& e) {
    std::string what = e.what();
    EXPECT_NE(what.find(path), std::string::npos) << what;
    EXPECT_NE(what.find("No such file"), std::string::npos) << what;
  }
}

TEST(ModuleLoader, DefaultPathIsBesideTheProgramUnlessTheEnvironmentNamesOne) {
  // A value inherited from the shell would hide the default.
  unsetenv("PLEMA_MODULE");
  EXPECT_EQ(hostapp::default_module_path(), std::string(PLEMA_BIN_DIR) + "/libplema_module.so");
  setenv("PLEMA_MODULE", "/opt/x/mod.so", 1);
  EXPECT_EQ(hostapp::default_module_path(), "/opt/x/mod.so");
  // The environment belongs to the whole process, so later tests would otherwise see
  // /opt/x/mod.so.
  unsetenv("PLEMA_MODULE");
}

}  // namespace

#pragma once
// A temporary folder shared by the tests of one suite (a test's own folder is
// plema_test::TempDir): made in SetUpTestSuite, removed in TearDownTestSuite.
#include <string>

namespace reliability {

// A new folder /tmp/plema-<name>-XXXXXX. Throws std::runtime_error.
std::string make_suite_folder(const std::string& name);

// Removes the folder and everything in it; nothing when it is gone.
void remove_suite_folder(const std::string& path);

}  // namespace reliability

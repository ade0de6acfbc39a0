#pragma once
// Loads the export module (a shared library) and finds its procedure.
#include <stdexcept>
#include <string>
#include <string_view>

namespace hostapp {

// The module cannot be loaded, or lacks the procedure; what() says which
// file and why.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the module is looked for: $PLEMA_MODULE when set, otherwise
// libplema_module.so in the folder of the running program.
std::string default_module_path();

class Module {
 public:
  using Procedure = void (*)();

  // Loads the module at `path`. Throws ModuleError.
  explicit Module(const std::string& path = default_module_path());
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The procedure exported under `name` ("PLEMA@F": name@version). Throws
  // ModuleError when the module has none.
  Procedure procedure(std::string_view name = "PLEMA@F") const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  void* handle_;
};

}  // namespace hostapp

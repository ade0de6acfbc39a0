#pragma once
// Loads the host's plug-ins, shared libraries found beside the program: the
// export module and its procedure, and the window plug-in.
#include <stdexcept>
#include <string>
#include <string_view>

#include "procedure/module_interface.h"

namespace hostapp {

// A plug-in cannot be loaded, or lacks what is looked for in it; what() says
// which file and why.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file `name` in the folder of the running program.
std::string beside_program(std::string_view name);

// Where the plug-in `name` is: beside the program, as in the build folder;
// else, when the program is installed (PREFIX/bin/plema), in
// PREFIX/lib/plema/.
std::string plugin_path(std::string_view name);

// Where the module is looked for: $PLEMA_MODULE when set, otherwise
// libplema_module.so where plugin_path finds it.
std::string default_module_path();

// A shared library loaded with the dynamic loader, closed when destroyed.
class SharedLibrary {
 public:
  // Loads `path`; `what` names it in messages ("the export module"). Throws
  // ModuleError.
  SharedLibrary(const std::string& path, std::string what);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address exported under `name`, or under NAME@VERSION by name and
  // symbol version. Throws ModuleError when there is none.
  void* symbol(std::string_view name) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_, what_;
  void* handle_;
};

class Module {
 public:
  using Procedure = void (*)();

  // Loads the module at `path`. Throws ModuleError.
  explicit Module(const std::string& path = default_module_path()) : library_(path, "the export module") {}

  // The procedure exported under `name` ("PLEMA@F": name@version). Throws
  // ModuleError when the module has none.
  Procedure procedure(std::string_view name = plema::kProcedureName) const {
    return reinterpret_cast<Procedure>(library_.symbol(name));
  }

  const std::string& path() const { return library_.path(); }

 private:
  SharedLibrary library_;
};

}  // namespace hostapp

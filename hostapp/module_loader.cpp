// Loading the module with the dynamic loader.
#include "hostapp/module_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace hostapp {

std::string default_module_path() {
  if (const char* path = std::getenv("PLEMA_MODULE"); path && *path) return path;
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (program.parent_path() / "libplema_module.so").string();
}

Module::Module(const std::string& path) : path_(path), handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) throw ModuleError("cannot load the export module " + path + ": " + dlerror());
}

Module::~Module() { dlclose(handle_); }

Module::Procedure Module::procedure(std::string_view name) const {
  // The procedure's name has the form NAME@VERSION. An ELF symbol name cannot
  // carry the "@": the loader reads it as a symbol version. So the module
  // exports the symbol NAME in the version node VERSION (its linker version
  // script), and it is found here by name and version together.
  std::string symbol(name.substr(0, name.find('@')));
  std::string version(name.find('@') == std::string_view::npos ? "" : name.substr(name.find('@') + 1));
  dlerror();
  void* address = version.empty() ? dlsym(handle_, symbol.c_str())
                                  : dlvsym(handle_, symbol.c_str(), version.c_str());
  if (!address) {
    const char* why = dlerror();
    throw ModuleError("the export module " + path_ + " has no procedure " + std::string(name) +
                      (why ? std::string(": ") + why : std::string()));
  }
  return reinterpret_cast<Procedure>(address);
}

}  // namespace hostapp

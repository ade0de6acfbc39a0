// Loading plug-ins with the dynamic loader.
#include "hostapp/run/module_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace hostapp {

std::string beside_program(std::string_view name) {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (program.parent_path() / name).string();
}

std::string plugin_path(std::string_view name) {
  namespace fs = std::filesystem;
  const fs::path beside = beside_program(name);
  std::error_code ec;
  const fs::path installed = beside.parent_path().parent_path() / "lib" / "plema";
  if (!fs::exists(beside, ec) && fs::is_directory(installed, ec)) return (installed / name).string();
  return beside.string();
}

std::string default_module_path() {
  if (const char* path = std::getenv("PLEMA_MODULE"); path && *path) return path;
  return plugin_path("libplema_module.so");
}

// RTLD_NODELETE: a plug-in stays mapped until the process ends, also after
// its handle is closed. The libraries it brings (Qt under the window
// plug-in) keep state that outlives an unload: their exit handlers and the
// memory their globals hold would point into code that is gone.
SharedLibrary::SharedLibrary(const std::string& path, std::string what)
    : path_(path), what_(std::move(what)),
      handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
  if (!handle_) throw ModuleError("cannot load " + what_ + " " + path + ": " + dlerror());
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::symbol(std::string_view name) const {
  // A name of the form NAME@VERSION: an ELF symbol name cannot carry the "@",
  // which the loader reads as a symbol version. So the library exports the
  // symbol NAME in the version node VERSION (its linker version script), and
  // it is found here by name and version together.
  const auto at = name.find('@');
  const std::string symbol(name.substr(0, at));
  const std::string version(at == std::string_view::npos ? "" : name.substr(at + 1));
  dlerror();
  void* address = version.empty() ? dlsym(handle_, symbol.c_str())
                                  : dlvsym(handle_, symbol.c_str(), version.c_str());
  if (!address) {
    const char* why = dlerror();
    throw ModuleError(what_ + " " + path_ + " has no procedure " + std::string(name) +
                      (why ? std::string(": ") + why : std::string()));
  }
  return address;
}

}  // namespace hostapp

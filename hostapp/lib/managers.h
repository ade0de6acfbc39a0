#pragma once
// What the tables' managers share. Internal to the host library.
#include <cstdint>

namespace hostapp {

// A table's open (or use-file) operation: connects the calling thread to the
// host database when needed. 0, or kReadFailed with the error state set.
std::uint8_t open_table();

// The calling thread's instance of a manager.
template <class Manager>
Manager& thread_instance() {
  thread_local Manager manager;
  return manager;
}

}  // namespace hostapp

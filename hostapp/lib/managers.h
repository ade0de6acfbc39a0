#pragma once
// What the tables' managers share. Internal to the host library.
#include <cstdint>
#include <memory>

namespace hostapp {

// A table's open (or use-file) operation: connects the calling thread to the
// host database when needed. 0, or kReadFailed with the error state set.
std::uint8_t open_table();

// The calling thread's instance of a manager, kept in its slot of the
// thread's ThreadData and made on first use.
template <class Manager, class Base>
Manager& thread_instance(std::unique_ptr<Base>& slot) {
  if (!slot) slot = std::make_unique<Manager>();
  return static_cast<Manager&>(*slot);
}

}  // namespace hostapp

// Preloaded into plema by a test (LD_PRELOAD): raises the signal that
// PLEMA_TEST_EARLY_SIGNAL names while the libraries start, before plema's
// main() and its watcher of signals run: the first moment of the process.
#include <csignal>
#include <cstdlib>

namespace {

[[gnu::constructor]] void raise_early() {
  if (const char* sig = std::getenv("PLEMA_TEST_EARLY_SIGNAL")) std::raise(std::atoi(sig));
}

}  // namespace

#pragma once
// What the host shows that tests look for.
#include <string>

namespace plema_test {

// The message of a run that went through.
constexpr const char* kFinished = "FIN DEL PROCESO";
// The line plema prints for it.
inline const std::string kFinishedLine = std::string(kFinished) + "\n";

}  // namespace plema_test

#pragma once
// The message that ends a run that went through: the module shows it last,
// and a host tells a run that went through by it (procedure/module_interface.h
// publishes it with the rest of what a host knows of the module).
namespace plema {

// The last message of a run that wrote every line and closed its file.
constexpr const char* kEndMessage = "FIN DEL PROCESO";

}  // namespace plema

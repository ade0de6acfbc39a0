#pragma once
// The voucher and the transfer type the parameter window starts with: what
// an export takes unless told otherwise. A host's own defaults are these
// (procedure/module_interface.h publishes them with the rest of what a host
// knows of the module).
namespace plema {

constexpr const char* kDefaultVoucher = "206";
constexpr const char* kDefaultTransferType = "L";   // "N", "L" or "P"

}  // namespace plema

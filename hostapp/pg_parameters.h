#pragma once
// Statement parameters in the server's own form. The data library's shared
// statements may number their parameters ?1, ?2 ... (or write a bare ?, the
// next number); the server takes $1, $2 ... Quoted texts, quoted names,
// dollar-quoted texts and comments are left as written.
#include <string>
#include <string_view>

namespace hostapp::pg {

std::string numbered_parameters(std::string_view sql);

}  // namespace hostapp::pg

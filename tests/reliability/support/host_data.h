#pragma once
// A host database for whole export runs: the host tables, the period
// 2024-03 of company "EMP" and a voucher 206 of generated movements in which
// every movement is a detail line of its own and a new document starts every
// 400 movements.
#include <string>

namespace reliability {

constexpr const char* kCompany = "EMP";
constexpr const char* kYear = "2024";
constexpr const char* kFinished = "FIN DEL PROCESO";
constexpr std::size_t kLineBytes = 249;   // 247 characters and CR LF

// Creates the SQLite file `path` with `movements` movements of voucher 206 in
// period 2024-03, and a few of other vouchers and periods.
void make_host_database(const std::string& path, int movements);

}  // namespace reliability

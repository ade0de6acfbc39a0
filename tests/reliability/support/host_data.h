#pragma once
// Host databases for whole export runs: the host tables, the periods 2024-03
// and 2024-04 of company "EMP", a few cost centres and project codes, and
// generated vouchers of movements in which every movement is a detail line of
// its own.
#include <string>
#include <vector>

#include "support/host_words.h"

namespace plema_test {

constexpr const char* kDataCompany = "EMP";
constexpr const char* kDataYear = "2024";
constexpr std::size_t kLineBytes = 249;  // 247 characters and CR LF

// One voucher of one month of 2024.
struct Voucher {
  std::string code = "206";
  std::string month = "03";
  int movements = 0;
  int per_document = 400;  // above 900 a document is split and balanced
};

// Creates the SQLite file `path` with the vouchers.
void make_host_database(const std::string& path, const std::vector<Voucher>& vouchers);

}  // namespace plema_test

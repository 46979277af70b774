// The balance chain of a statement's rows: where the balance a row states is
// not the one before it plus its amount, a warning names the row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parser/parser.h"

namespace orvex::parser {

// The check a row at a time, as rows are parsed: it keeps only the balance
// of the last row that stated one. Rows without a balance are left out.
class BalanceChain {
 public:
  explicit BalanceChain(int digits) : digits_(digits) {}
  void See(const RawTxn& row);
  // The warnings so far, in row order.
  std::vector<std::string>& Warnings() { return warnings_; }

 private:
  int digits_;
  std::optional<int64_t> last_;
  std::vector<std::string> warnings_;
};

// The warnings of a parsed file's rows, in row order, amounts written with
// the account's digits.
std::vector<std::string> CheckBalances(const std::vector<RawTxn>& rows, int digits);

}  // namespace orvex::parser

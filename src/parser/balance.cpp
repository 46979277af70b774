/*
 * Checks a statement's running balances: each stated balance should equal the previous stated one
 * plus the row's own amount. Rows must come in statement order, as the chain carries the last
 * balance from row to row. A break adds a warning and does not stop the pass.
 */
#include "parser/balance.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "base/utf8.h"
#include "model/model.h"

namespace orvex::parser {

namespace {

// The code points of a description a warning shows.
constexpr std::size_t kWarningDescription = 40;

}  // namespace

void BalanceChain::See(const RawTxn& row) {
  if (!row.BalanceMinor)
    return;
  if (last_) {
    int64_t expected = 0;
    // On overflow the sum has wrapped, so it is neither compared nor shown.
    const bool beyond = __builtin_add_overflow(*last_, row.AmountMinor, &expected);
    if (beyond || expected != *row.BalanceMinor) {
      const std::string sum = beyond ? "exceeds the representable range"
                                     : "is " + model::FormatMinor(expected, digits_);
      warnings_.push_back(fmt::format(
          "balance chain breaks at {} {}: statement says {}, previous balance plus amount {}",
          row.Date, Quote(ClipRunes(row.Description, kWarningDescription)),
          model::FormatMinor(*row.BalanceMinor, digits_), sum));
    }
  }
  // Carries on from the stated balance, not the expected one, so one wrong figure is not repeated
  // down the file: after 100, a row of +50 stating 140 warns, and a following -10 stating 130 does
  // not.
  last_ = row.BalanceMinor;
}

std::vector<std::string> CheckBalances(const std::vector<RawTxn>& rows, int digits) {
  BalanceChain chain(digits);
  for (const auto& row : rows)
    chain.See(row);
  return std::move(chain.Warnings());
}

}  // namespace orvex::parser

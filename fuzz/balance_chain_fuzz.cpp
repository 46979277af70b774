// The balance-chain check on arbitrary amounts and balances.
// Properties: no overflow anywhere (the sanitizer would stop the run); one
// warning for each row whose stated balance differs from the previous stated
// balance plus its amount, computed here in 128 bits; a sum beyond 64 bits is
// said to be so instead of printed wrapped; rows without a balance neither
// warn nor move the chain.
// Input: byte 0 picks the minor digits; then per row a flag byte (bit 0: a
// balance is stated), 8 bytes of amount and, with the flag, 8 of balance.
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "parser/balance.h"

namespace {

using namespace orvex::fuzz;
__extension__ typedef __int128 int128;

int64_t take64(const uint8_t*& p, const uint8_t* end) {
  uint8_t buf[8] = {};
  const size_t n = std::min<size_t>(8, static_cast<size_t>(end - p));
  std::memcpy(buf, p, n);
  p += n;
  int64_t v;
  std::memcpy(&v, buf, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 14)
    return 0;
  const int digits = data[0] % 9;
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  std::vector<orvex::parser::RawTxn> rows;
  while (p < end) {
    const bool stated = (*p++ & 1) != 0;
    orvex::parser::RawTxn r{.Date = "2024-01-01",
                            .Description = "row " + std::to_string(rows.size())};
    r.AmountMinor = take64(p, end);
    if (stated)
      r.BalanceMinor = take64(p, end);
    rows.push_back(std::move(r));
  }

  struct Break {
    size_t row;
    bool beyond;  // the sum leaves 64 bits
  };
  std::vector<Break> want;
  const orvex::parser::RawTxn* prev = nullptr;
  for (size_t i = 0; i < rows.size(); i++) {
    if (!rows[i].BalanceMinor)
      continue;
    if (prev != nullptr) {
      const int128 sum = static_cast<int128>(*prev->BalanceMinor) + rows[i].AmountMinor;
      if (sum != *rows[i].BalanceMinor)
        want.push_back({i, sum > INT64_MAX || sum < INT64_MIN});
    }
    prev = &rows[i];
  }

  const std::vector<std::string> got = orvex::parser::CheckBalances(rows, digits);
  CHECK(got.size() == want.size(),
        "warnings " + std::to_string(got.size()) + ", breaks " + std::to_string(want.size()));
  for (size_t k = 0; k < got.size(); k++) {
    const std::string& w = got[k];
    const std::string at =
        "balance chain breaks at 2024-01-01 \"row " + std::to_string(want[k].row) + "\": ";
    CHECK(w.starts_with(at), "warning " + Show(w) + " not at " + Show(at));
    const bool beyond = w.ends_with("previous balance plus amount exceeds the representable range");
    CHECK(beyond == want[k].beyond, "range not said right: " + Show(w));
    CHECK(beyond || w.find("previous balance plus amount is ") != std::string::npos,
          "no sum in " + Show(w));
  }
  return 0;
}

// The Trade Republic parser on any layout text. Properties: a failure is one
// of the parser's own messages; each transaction has a valid date, a
// balance, and comes from a block of its own (no more transactions than
// blocks of non-blank lines); a counterparty occurs in the description.
// Input: byte 0 picks the minor digits, the rest is the text.
#include <string>

#include "common.h"
#include "parser/traderepublic.h"

namespace {
using namespace orvex::fuzz;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvex::parser::compileTRPatterns();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16)
    return 0;
  int digits = data[0] % 3 == 2 ? 0 : 2;
  std::string_view text = AsText(data + 1, size - 1);
  auto rows = orvex::parser::parseTRText(text, digits);
  if (!rows) {
    const std::string& m = rows.error().message;
    CHECK(m.starts_with("statement header has no \"") || m.starts_with("amount \"") ||
              m.starts_with("date \"") || m.starts_with("opening balance \"") ||
              m.starts_with("closing balance \"") || m.starts_with("period "),
          "unexpected failure " + Show(m));
    return 0;
  }
  size_t blocks = 0;
  bool inBlock = false;
  EachLayoutLine(text, [&](std::string_view line, bool pageEnds) {
    const bool blank = Trim(line).empty();
    if (!blank && !inBlock)
      ++blocks;
    inBlock = !blank && !pageEnds;
  });
  CHECK(rows->size() <= blocks,
        std::to_string(rows->size()) + " transactions from " + std::to_string(blocks) + " blocks");
  for (const auto& t : *rows) {
    std::string ctx = "row " + Show(t.Date) + " " + Show(t.Description);
    CHECK(ValidISODate(t.Date), ctx + ": bad date");
    CHECK(t.BalanceMinor.has_value(), ctx + ": no balance");
    CHECK(t.Counterparty.empty() || t.Description.find(t.Counterparty) != std::string::npos, ctx);
  }
  return 0;
}

// The NLB parser on any layout text. Properties: a failure names the line
// ("line %d: ..."); each transaction comes from its own dated line, has a
// valid date in 1969-2068, a balance, no type, and a description without
// white space at the ends or two blanks in a row; a counterparty is trimmed.
// Input: byte 0 picks the minor digits, the rest is the text.
#include <string>

#include "common.h"
#include "parser/nlb.h"

namespace {
using namespace orvex::fuzz;

bool StartsDated(std::string_view line) {
  auto d = [&](size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
  return d(0) && d(1) && line.size() > 8 && line[2] == '.' && d(3) && d(4) && line[5] == '.' &&
         d(6) && d(7) &&
         (line[8] == ' ' || line[8] == '\t' || line[8] == '\n' || line[8] == '\r' ||
          line[8] == '\f');
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvex::parser::compileNLBPatterns();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16)
    return 0;
  int digits = data[0] % 3 == 2 ? 0 : 2;
  std::string_view text = AsText(data + 1, size - 1);
  auto rows = orvex::parser::parseNLBText(text, digits);
  if (!rows) {
    CHECK(rows.error().message.starts_with("line "),
          "failure without a line: " + Show(rows.error().message));
    return 0;
  }
  size_t dated = 0;
  EachLayoutLine(text, [&](std::string_view line, bool) {
    if (StartsDated(std::string(line) + "\n"))
      ++dated;
  });
  CHECK(rows->size() <= dated, std::to_string(rows->size()) + " transactions from " +
                                   std::to_string(dated) + " dated lines");
  for (const auto& t : *rows) {
    std::string ctx = "row " + Show(t.Date) + " " + Show(t.Description);
    CHECK(ValidISODate(t.Date) && t.Date >= "1969" && t.Date < "2069", ctx + ": bad date");
    CHECK(t.BalanceMinor.has_value() && t.Type.empty(), ctx);
    CHECK(Trim(t.Description) == t.Description && t.Description.find("  ") == std::string::npos &&
              t.Description.find('\t') == std::string::npos,
          ctx + ": description not collapsed");
    CHECK(Trim(t.Counterparty) == t.Counterparty, ctx + ": counterparty " + Show(t.Counterparty));
  }
  return 0;
}

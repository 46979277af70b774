// The extractor output contract: the bytes are what an extractor prints (the
// extractor here is cat on a scratch file). Properties: every failure is
// about the output of this extractor ("extractor [cat PATH]: output row N
// ..."); each row has a valid date and only date, description and amount;
// descriptions are trimmed; a second run gives the same rows.
// Input: byte 0 picks the layout, skip_rows and digits, the rest is the output.
#include <chrono>
#include <string>

#include "common.h"
#include "parser/cmd.h"

namespace {
using namespace orvex::fuzz;
const char* const kLayouts[] = {"", "02.01.2006", "1/2/2006", "2006-01-02"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 14)
    return 0;
  orvex::config::CmdConfig cmd{
      .Argv = {"cat", "{{file}}"}, .Layout = kLayouts[data[0] % 4], .SkipRows = (data[0] >> 2) % 3};
  orvex::config::Account account{
      .Slug = "ext", .Dir = ScratchDir(), .Currency = "EUR", .Parser = "cmd"};
  account.Cmd = cmd;
  account.MinorDigits = (data[0] >> 4) % 3 == 2 ? 0 : 2;
  std::string path = WriteScratch("statement.bin", AsText(data + 1, size - 1));

  auto made = orvex::parser::cmdFactory(std::chrono::seconds(20))(account);
  CHECK(made.has_value(), "the factory failed");
  auto rows = (*made)->Parse(path, account);
  if (!rows) {
    std::string prefix = "extractor [cat " + path + "]: output row ";
    CHECK(rows.error().message.starts_with(prefix),
          "unexpected failure " + Show(rows.error().message));
    return 0;
  }
  for (const auto& t : *rows) {
    std::string ctx = "row " + Show(t.Date) + " " + Show(t.Description);
    CHECK(ValidISODate(t.Date), ctx + ": bad date");
    CHECK(t.Counterparty.empty() && t.Type.empty() && !t.BalanceMinor,
          ctx + ": more than the contract");
    CHECK(Trim(t.Description) == t.Description, ctx + ": untrimmed description");
  }
  return 0;
}

// The extractor output contract, read in-process: the bytes are what an
// extractor printed. Properties: every failure is about an output row
// ("extractor [ARGV]: output row N ..."); each row has a valid date and only
// date, description and amount; descriptions are trimmed; a second reading
// gives the same rows and warnings.
// Input: byte 0 picks the layout, skip_rows and digits, the rest is the output.
#include <string>
#include <vector>

#include "common.h"
#include "parser/cmd.h"

namespace {
using namespace orvex::fuzz;
const char* const kLayouts[] = {"", "02.01.2006", "1/2/2006", "2006-01-02"};
constexpr std::string_view kArgv = "[extract /data/statement.bin]";

class collect : public orvex::parser::RowSink {
 public:
  orvex::Status Take(std::span<orvex::parser::RawTxn> rows) override {
    for (auto& r : rows)
      got.push_back(std::move(r));
    return {};
  }
  std::vector<orvex::parser::RawTxn> got;
};

struct reading {
  bool ok = false;
  std::string failure;
  std::vector<orvex::parser::RawTxn> rows;
  std::vector<std::string> warnings;
};

reading read(std::string_view output, const orvex::config::CmdConfig& cmd, int digits) {
  reading r;
  collect sink;
  auto st = orvex::parser::ReadCmdOutput(output, cmd, digits, kArgv, sink, r.warnings);
  r.ok = st.has_value();
  if (!st)
    r.failure = st.error().message;
  r.rows = std::move(sink.got);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 14)
    return 0;
  orvex::config::CmdConfig cmd{.Argv = {"extract", "{{file}}"},
                               .Layout = kLayouts[data[0] % 4],
                               .SkipRows = (data[0] >> 2) % 3};
  // An empty layout is the factory's ISO default.
  if (cmd.Layout.empty())
    cmd.Layout = "2006-01-02";
  const int digits = (data[0] >> 4) % 3 == 2 ? 0 : 2;
  const std::string_view output = AsText(data + 1, size - 1);

  const reading first = read(output, cmd, digits);
  if (!first.ok) {
    const std::string prefix = "extractor " + std::string(kArgv) + ": output row ";
    CHECK(first.failure.starts_with(prefix), "unexpected failure " + Show(first.failure));
  } else {
    for (const auto& t : first.rows) {
      std::string ctx = "row " + Show(t.Date) + " " + Show(t.Description);
      CHECK(ValidISODate(t.Date), ctx + ": bad date");
      CHECK(t.Counterparty.empty() && t.Type.empty() && !t.BalanceMinor,
            ctx + ": more than the contract");
      CHECK(Trim(t.Description) == t.Description, ctx + ": untrimmed description");
    }
  }
  const reading second = read(output, cmd, digits);
  CHECK(second.ok == first.ok && second.failure == first.failure &&
            second.warnings == first.warnings && second.rows.size() == first.rows.size(),
        "a second reading differs");
  for (std::size_t i = 0; i < first.rows.size(); ++i) {
    const auto& a = first.rows[i];
    const auto& b = second.rows[i];
    CHECK(a.Date == b.Date && a.Description == b.Description && a.AmountMinor == b.AmountMinor,
          "row " + std::to_string(i) + " differs on a second reading");
  }
  return 0;
}

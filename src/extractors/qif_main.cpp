// orvex-qif: prints the booked transactions of one QIF statement as the
// CSV records orvex reads from an extractor (parser = "cmd").
#include "extractors/qif.h"
#include "extractors/tool.h"

int main(int argc, char** argv) {
  static constexpr orvex::extractors::Tool kTool{
      "orvex-qif", "usage: orvex-qif [--date-order dmy|mdy] [--account NAME] FILE", true,
      orvex::extractors::ParseQIF, orvex::extractors::ProvenDateOrder};
  return orvex::extractors::RunTool(kTool, {argv + 1, argv + argc});
}

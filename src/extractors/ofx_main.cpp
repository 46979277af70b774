// orvex-ofx: prints the booked transactions of one OFX or QFX statement as the
// CSV records orvex reads from an extractor (parser = "cmd").
#include "extractors/ofx.h"
#include "extractors/tool.h"

int main(int argc, char** argv) {
  static constexpr orvex::extractors::Tool kTool{
      "orvex-ofx", "usage: orvex-ofx [--account ID] FILE", false, orvex::extractors::ParseOFX};
  return orvex::extractors::RunTool(kTool, {argv + 1, argv + argc});
}

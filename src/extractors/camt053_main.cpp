// orvex-camt053: prints the booked transactions of one CAMT.053 statement as the
// CSV records orvex reads from an extractor (parser = "cmd").
#include "extractors/camt053.h"
#include "extractors/tool.h"

int main(int argc, char** argv) {
  static constexpr orvex::extractors::Tool kTool{"orvex-camt053",
                                                 "usage: orvex-camt053 [--account IBAN] FILE",
                                                 false, orvex::extractors::ParseCAMT053};
  return orvex::extractors::RunTool(kTool, {argv + 1, argv + argc});
}

#include "base/quote.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex {
namespace {

TEST(Quote, ConformanceVectors) {
  const auto cases = testutil::LoadJSON("conformance/quote.json");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string input = c.contains("input_hex")
                                  ? testutil::FromHex(c["input_hex"].get<std::string>())
                                  : c["input"].get<std::string>();
    SCOPED_TRACE(c.value("group", "") + ": " + c.value("note", ""));
    EXPECT_EQ(Quote(input), c["quoted"].get<std::string>());
  }
}

TEST(FormatList, Forms) {
  EXPECT_EQ(FormatList(std::vector<std::string>{}), "[]");
  EXPECT_EQ(FormatList(std::vector<std::string>{"cmd", "csv", "nlb"}), "[cmd csv nlb]");
  EXPECT_EQ(FormatList(std::vector<std::string>{"a b", ""}), "[a b ]");
}

}  // namespace
}  // namespace orvex

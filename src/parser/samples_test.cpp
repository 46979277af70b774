// The bank's sample statements, as layout text and as real PDFs read back
// through pdftotext, against the transactions they must give.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "config/config.h"
#include "parser/layout_testing.h"
#include "parser/nlb.h"
#include "parser/traderepublic.h"
#include "testutil/testutil.h"

namespace orvex::parser {
namespace {

// Checks each sample statement along two routes against one list of transactions read from JSON.
// The layout text goes straight to the bank's text parser, while the PDF goes through a parser
// built by the factory. Both results pass through the same comparison, so the routes must agree
// with each other as well as with the JSON. The stated period and balances are compared on the
// text route only.
struct Sample {
  const char* expected;  // the JSON under tests/data/samples
  std::function<Result<std::vector<RawTxn>>(const std::string&, int, Stated*)> parseText;
  Factory factory;
  Stated stated;  // what the statement states of itself
};

// The sizes are asserted first because the loop indexes `want` by the positions of `got`. A failed
// ASSERT leaves only this helper, so the calling test still goes on to its next check.
void expectTransactions(const std::vector<RawTxn>& got, const nlohmann::json& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& w = want[i];
    EXPECT_EQ(got[i].Date, w["date"].get<std::string>());
    EXPECT_EQ(got[i].Description, w["description"].get<std::string>());
    EXPECT_EQ(got[i].AmountMinor, w["amount_minor"].get<int64_t>());
    EXPECT_EQ(got[i].Counterparty, w["counterparty"].get<std::string>());
    EXPECT_EQ(got[i].Type, w["type"].get<std::string>());
    // Must hold before the next line dereferences the optional; a transaction without a balance
    // ends the comparison here.
    ASSERT_TRUE(got[i].BalanceMinor);
    EXPECT_EQ(*got[i].BalanceMinor, w["balance_minor"].get<int64_t>());
  }
}

TEST(Samples, TextAndPdfGiveTheExpectedTransactions) {
  const Sample samples[] = {
      {"samples/nlb-sample.expected.json",
       parseNLBText,
       newNLBParser,
       {"2023-12-28", "2024-01-15", 131990, 240456}},
      {"samples/traderepublic-sample.expected.json",
       parseTRText,
       newTRParser,
       {"2024-01-01", "2024-01-31", 123864, 123478522}},
  };
  for (const auto& s : samples) {
    SCOPED_TRACE(s.expected);
    const auto want = testutil::LoadJSON(s.expected);
    const std::string dir = std::string(ORVEX_TEST_DATA) + "/samples/";

    Stated stated;
    auto fromText = s.parseText(testutil::ReadFile(dir + std::string(want["text"])),
                                want["minor_digits"], &stated);
    ASSERT_TRUE(fromText) << fromText.error().message;
    expectTransactions(*fromText, want["transactions"]);
    EXPECT_EQ(stated, s.stated);

    // Both routes take the same digits from the JSON, so their minor units are comparable.
    config::Account account{.Slug = "bank", .MinorDigits = want["minor_digits"]};
    auto parser = s.factory(account);
    ASSERT_TRUE(parser) << parser.error().message;
    auto fromPdf = (*parser)->Parse(dir + std::string(want["statement"]), account);
    ASSERT_TRUE(fromPdf) << fromPdf.error().message;
    expectTransactions(*fromPdf, want["transactions"]);
  }
}

}  // namespace
}  // namespace orvex::parser

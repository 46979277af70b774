// Proposing a rule's pattern from a description and what the stored rows
// hold: the words that repeat, not the numbers that change.
#include "rules/propose.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model.h"

namespace orvex::rules {
namespace {

// Counts the descriptions that hold a text, as a search of the index would.
RowCounter counterOver(const std::vector<std::string>& descriptions) {
  return [descriptions](std::string_view text) {
    int64_t n = 0;
    for (const std::string& d : descriptions)
      n += model::NormalizeDescription(d).find(text) != std::string::npos ? 1 : 0;
    return n;
  };
}

TEST(ProposePattern, StableWordsOfTheRowsLikeIt) {
  const std::vector<std::string> stored = {
      "CARD PAYMENT REWE MARKT 4411 2024-01-03",
      "CARD PAYMENT REWE MARKT 9920 2024-01-17",
      "Card payment rewe markt 1234 2024-02-01",
      "CARD PAYMENT SHELL 1182 STATION",
      "CARD PAYMENT SHELL 7781 STATION",
      "SEPA TRANSFER RENT 2024/01",
      "SEPA TRANSFER RENT 2024/02",
      "NETFLIX.COM 866-579-7172",
      "ONE OFF GALLERY SHOP",
      "12345 6789",
      "AMAZON [MKTPLACE] 4411",
      "AMAZON [MKTPLACE] 9920",
  };
  struct Case {
    std::string description;
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      // The merchant, not the card payment that every card row holds, nor the
      // card number and the date.
      {"CARD PAYMENT REWE MARKT 4411 2024-01-03", "*REWE MARKT*"},
      {"card  payment rewe markt 9920",           "*REWE MARKT*"},
      // A word after a number still joins when it repeats with the anchor.
      {"CARD PAYMENT SHELL 1182 STATION",         "*SHELL*"},
      {"SEPA TRANSFER RENT 2024/01",              "*SEPA TRANSFER RENT*"},
      {"NETFLIX.COM 866-579-7172",                "*NETFLIX.COM*"},
      // Nothing repeats: the first run of words.
      {"ONE OFF GALLERY SHOP",                    "*ONE OFF GALLERY SHOP*"},
      // No word can name anything: the whole text.
      {"12345 6789",                              "12345 6789"},
      // What check takes for a regular expression parts words, and in a
      // whole text stands as ?.
      {"AMAZON [MKTPLACE] 4411",                  "*AMAZON*MKTPLACE*"},
      {"[12] | 34",                               "?12? ? 34"},
      {"",                                        ""},
  };
  // clang-format on
  const RowCounter rows = counterOver(stored);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(ProposePattern(c.description, rows), c.want);
  }
}

TEST(ProposePattern, WordsAndWhetherTheyAreStable) {
  // The wildcards and what check takes for a regular expression part words
  // as spaces do.
  const std::string text = model::NormalizeDescription("  Café 12 ÜBER-EATS  a1 [x]|pay*pal^$\\? ");
  std::vector<std::string> words;
  std::vector<bool> stable;
  for (const Word& w : WordsOf(text)) {
    EXPECT_EQ(text.substr(w.Start, w.End - w.Start), w.Text);
    words.emplace_back(w.Text);
    stable.push_back(Stable(w.Text));
  }
  EXPECT_EQ(words, (std::vector<std::string>{"CAFÉ", "12", "ÜBER-EATS", "A1", "X", "PAY", "PAL"}));
  EXPECT_EQ(stable, (std::vector<bool>{true, false, true, false, true, true, true}));
}

}  // namespace
}  // namespace orvex::rules

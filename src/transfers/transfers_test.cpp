// Pairing on small sets of rows (which side pairs with which, what is left
// ambiguous or unpaired, which unmarked rows are listed), and reading the
// marked and the unmarked rows from an index.
#include "transfers/transfers.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "store/store_testing.h"
#include "transfers/internal.h"

namespace orvex::transfers {
namespace {

// A row of account slug (its id the slug's first letter), in EUR unless the
// slug starts with "u"; the description names it in the expectations.
struct plantedRow {
  std::string slug;
  std::string date;
  // Signed minor units: a negative amount leaves the account, a positive one enters it, so the two
  // sides of a pair carry the same number with opposite signs.
  int64_t amount = 0;
  std::string description;
  // Usually left empty; the IBAN case puts the other account's number here rather than in the
  // description.
  std::string counterparty;
  // Scale of the amount: 500 is 5.00 with two digits but 0.500 with three, so equal numbers need
  // not be equal amounts.
  int digits = 2;
};

model::Transaction txn(const plantedRow& s, int64_t id) {
  model::Transaction t;
  t.ID = id;
  // The character's code serves as the account id, so slugs used in one case must differ in their
  // first letter; two that share it would count as one account, whose own rows do not pair.
  t.AccountID = s.slug[0];
  t.AccountSlug = s.slug;
  t.Currency = s.slug[0] == 'u' ? "USD" : "EUR";
  t.MinorDigits = s.digits;
  t.Date = s.date;
  t.AmountMinor = s.amount;
  t.Description = s.description;
  t.Counterparty = s.counterparty;
  return t;
}

// Each listed row by description: its state and, for a pair or an unmarked
// row, the other side's description.
std::map<std::string, std::string> outcome(const Pairing& p) {
  // Keyed by description, so descriptions must be unique within a case: a repeated one would
  // overwrite the earlier row's state and hide it.
  std::map<std::string, std::string> out;
  for (const Row& r : p.Rows) {
    std::string what(StateName(r.Status));
    // Tests whether an index is present, not its value: 0 is a valid index into p.Rows, namely the
    // first listed row.
    if (r.Other)
      what += " " + p.Rows[*r.Other].Txn.Description;
    out[r.Txn.Description] = what;
  }
  return out;
}

// "Rainy day" and "Visa" share no word with their slugs, so a case can match by name alone. The
// IBAN is spaced here and unspaced in the row that cites it, so the match has to ignore spacing.
const std::vector<AccountNames> kNames = {
    {.Slug = "main", .Name = "Main account"},
    {.Slug = "savings", .Name = "Rainy day"},
    {.Slug = "card", .Name = "Visa", .IBAN = "SI56 0110 0100 0000 123"},
    {.Slug = "usd", .Name = "Dollars"},
};

// Each case runs Pair once on its own rows and compares the complete outcome, so a row listed
// without being expected fails just like one that is missing.
TEST(Pair, Cases) {
  struct Case {
    std::string name;
    std::vector<plantedRow> marked;
    std::vector<plantedRow> unmarked;
    std::map<std::string, std::string> want;
    // Last, so that a case may omit it. With 5, March 1 pairs with March 6, but April 1 does not
    // pair with April 7, which is six days away.
    int64_t days = 5;
  };
  // clang-format off
  const Case cases[] = {
      {"a clear pair a day apart",
       {{"main", "2024-03-01", -50000, "out"}, {"savings", "2024-03-02", 50000, "in"}}, {},
       {{"out", "paired in"}, {"in", "paired out"}}},
      {"across a month's end",
       {{"main", "2024-02-28", -100, "out"}, {"savings", "2024-03-02", 100, "in"}}, {},
       {{"out", "paired in"}, {"in", "paired out"}}},
      {"the nearest date wins; the farther side is left",
       {{"main", "2024-03-01", -100, "out"}, {"savings", "2024-03-04", 100, "late"}, {"savings", "2024-03-02", 100, "near"}}, {},
       {{"out", "paired near"}, {"near", "paired out"}, {"late", "unpaired"}}},
      {"equal amounts on one day are ambiguous",
       {{"main", "2024-03-01", -5000, "out 1"}, {"main", "2024-03-01", -5000, "out 2"},
        {"savings", "2024-03-01", 5000, "in 1"}, {"savings", "2024-03-01", 5000, "in 2"}}, {},
       {{"out 1", "ambiguous"}, {"out 2", "ambiguous"}, {"in 1", "ambiguous"}, {"in 2", "ambiguous"}}},
      {"a side between two equally near ones is ambiguous, and so are they",
       {{"main", "2024-03-02", -100, "out"}, {"savings", "2024-03-01", 100, "before"}, {"card", "2024-03-03", 100, "after"}}, {},
       {{"out", "ambiguous"}, {"before", "ambiguous"}, {"after", "ambiguous"}}},
      {"names of the other account settle equal amounts on one day",
       {{"main", "2024-03-01", -5000, "TO RAINY DAY"}, {"main", "2024-03-01", -5000, "PAYMENT VISA"},
        {"savings", "2024-03-01", 5000, "FROM MAIN ACCOUNT"}, {"card", "2024-03-01", 5000, "THANK YOU, main"}}, {},
       {{"TO RAINY DAY", "paired FROM MAIN ACCOUNT"}, {"FROM MAIN ACCOUNT", "paired TO RAINY DAY"},
        {"PAYMENT VISA", "paired THANK YOU, main"}, {"THANK YOU, main", "paired PAYMENT VISA"}}},
      {"a named side beats a nearer one",
       {{"main", "2024-03-01", -100, "to savings"}, {"card", "2024-03-01", 100, "card in"}, {"savings", "2024-03-03", 100, "savings in"}}, {},
       {{"to savings", "paired savings in"}, {"savings in", "paired to savings"}, {"card in", "unpaired"}}},
      {"an IBAN written with other spacing names its account",
       {{"main", "2024-03-01", -100, "out", "SI56011001000000123"}, {"savings", "2024-03-01", 100, "savings in"},
        {"card", "2024-03-02", 100, "card in"}}, {},
       {{"out", "paired card in"}, {"card in", "paired out"}, {"savings in", "unpaired"}}},
      {"a slug inside a longer word names nothing",
       {{"main", "2024-03-01", -100, "MAINTENANCE"}, {"savings", "2024-03-01", 100, "s in"}, {"card", "2024-03-01", 100, "c in"}}, {},
       {{"MAINTENANCE", "ambiguous"}, {"s in", "ambiguous"}, {"c in", "ambiguous"}}},
      {"a fee makes the amounts differ",
       {{"main", "2024-03-01", -100250, "out"}, {"savings", "2024-03-01", 100000, "in"}}, {},
       {{"out", "unpaired"}, {"in", "unpaired"}}},
      {"one account's own rows do not pair",
       {{"main", "2024-03-01", -100, "out"}, {"main", "2024-03-01", 100, "back"}}, {},
       {{"out", "unpaired"}, {"back", "unpaired"}}},
      {"the same sign does not pair",
       {{"main", "2024-03-01", -100, "out"}, {"savings", "2024-03-01", -100, "out too"}}, {},
       {{"out", "unpaired"}, {"out too", "unpaired"}}},
      {"minor units of other digits are other amounts",
       {{"main", "2024-03-01", -500, "out", "", 2}, {"savings", "2024-03-01", 500, "in", "", 3}}, {{"card", "2024-03-01", 500, "near", "", 3}},
       {{"out", "unpaired"}, {"in", "unpaired"}}},
      {"other currencies do not pair by amount",
       {{"main", "2024-03-01", -100, "out"}, {"usd", "2024-03-01", 100, "in"}}, {},
       {{"out", "unpaired"}, {"in", "unpaired"}}},
      {"the window's last day pairs, the day after does not",
       {{"main", "2024-03-01", -100, "out"}, {"savings", "2024-03-06", 100, "in"},
        {"main", "2024-04-01", -200, "out 2"}, {"savings", "2024-04-07", 200, "in 2"}}, {},
       {{"out", "paired in"}, {"in", "paired out"}, {"out 2", "unpaired"}, {"in 2", "unpaired"}}},
      {"a window of no days pairs only one day",
       {{"main", "2024-03-01", -100, "out"}, {"savings", "2024-03-02", 100, "in"}}, {},
       {{"out", "unpaired"}, {"in", "unpaired"}}, 0},
      {"a settled pair leaves a third side unpaired",
       {{"main", "2024-03-01", -100, "out"}, {"savings", "2024-03-01", 100, "in"}, {"card", "2024-03-03", 100, "late"}}, {},
       {{"out", "paired in"}, {"in", "paired out"}, {"late", "unpaired"}}},
      {"an unmarked other side is listed with its mark",
       {{"main", "2024-03-01", -30000, "out"}}, {{"savings", "2024-03-02", 30000, "in"}},
       {{"out", "unpaired"}, {"in", "unmarked out"}}},
      {"an unmarked row of two open marks is not listed",
       {{"main", "2024-03-01", -300, "out 1"}, {"card", "2024-03-01", -300, "out 2"}}, {{"savings", "2024-03-01", 300, "in"}},
       {{"out 1", "unpaired"}, {"out 2", "unpaired"}}},
      {"an unmarked row of a paired mark is not listed",
       {{"main", "2024-03-01", -300, "out"}, {"savings", "2024-03-01", 300, "in"}}, {{"card", "2024-03-01", 300, "coincidence"}},
       {{"out", "paired in"}, {"in", "paired out"}}},
      {"unmarked rows of the mark's own account, far away or of another amount are not listed",
       {{"main", "2024-03-01", -300, "out"}},
       {{"main", "2024-03-01", 300, "own"}, {"savings", "2024-03-20", 300, "far"}, {"card", "2024-03-01", 301, "other"}},
       {{"out", "unpaired"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<model::Transaction> marked, unmarked;
    // Numbering runs on from the marked rows into the unmarked ones, so ids are unique within a
    // case and start at 1.
    int64_t id = 0;
    for (const plantedRow& s : c.marked)
      marked.push_back(txn(s, ++id));
    for (const plantedRow& s : c.unmarked)
      unmarked.push_back(txn(s, ++id));
    const Pairing p = Pair(marked, unmarked, kNames, c.days);
    // An unmarked row that is not listed has no key in the map, so the cases that expect one to be
    // dropped simply leave it out of want.
    EXPECT_EQ(outcome(p), c.want);
  }
}

TEST(Pair, DayNumbers) {
  EXPECT_EQ(DayNumber("1970-01-01"), 0);
  // 2024 is a leap year, so February 29 lies between these dates and the difference is 2; the same
  // dates in 2023 differ by 1.
  EXPECT_EQ(DayNumber("2024-03-01").value() - DayNumber("2024-02-28").value(), 2);
  EXPECT_EQ(DayNumber("2023-03-01").value() - DayNumber("2023-02-28").value(), 1);
  // A day its month lacks, a thirteenth month, a one-digit month, a two-digit year, other
  // separators and empty text all give no number instead of a nearby date.
  for (const char* bad : {"2024-02-30", "2024-13-01", "2024-1-01", "24-01-01", "2024/01/01", ""})
    EXPECT_EQ(DayNumber(bad), std::nullopt) << bad;
}

// From an index: the rules' and the hand's marks, and the rows answering
// an open mark read whole.
class LoadTest : public store::testing::StoreTest {
 protected:
  // The text fp is passed twice, and the expectations find the row by it as its description, so
  // each row needs its own. The returned id is what SetManualTransfer takes afterwards.
  int64_t add(int64_t acct, std::string fp, std::string date, int64_t amount, bool rule) {
    auto t = store::testing::Txn(acct, file, fp, date, fp, amount);
    // Sets the rule's mark alone; a mark made or removed by hand is stored separately, once the
    // row exists.
    t.RuleTransfer = rule;
    return Insert(t);
  }
};

TEST_F(LoadTest, MarksFromRulesAndHand) {
  auto savings = db.UpsertAccount({.Slug = "savings", .Name = "Savings", .Currency = "EUR"});
  // Must stop the test on failure, since *savings is read for the rows below.
  ASSERT_TRUE(savings.has_value());
  add(account, "rule out", "2024-03-01", -500, true);
  add(*savings, "rule in", "2024-03-02", 500, true);
  // Marked by the rule and then unmarked by hand: the hand wins, so the row appears in neither
  // run.
  const int64_t unmarkedByHand = add(account, "unmarked by hand", "2024-04-01", -700, true);
  ASSERT_TRUE(db.SetManualTransfer(unmarkedByHand, false));
  // Same day and opposite amount, so it would answer the row above if that mark still stood;
  // without an open mark it is not listed.
  add(*savings, "answers nothing", "2024-04-01", 700, false);
  // The reverse case: no rule marks it, the hand does. Its possible other sides carry no mark, so
  // it stays unpaired.
  const int64_t byHand = add(account, "hand out", "2024-05-01", -900, false);
  ASSERT_TRUE(db.SetManualTransfer(byHand, true));
  add(*savings, "likely in", "2024-05-03", 900, false);
  // Three days after the mark and of the right amount, so it would be a second candidate, but a
  // row the hand declined is not considered.
  const int64_t declined = add(*savings, "declined in", "2024-05-04", 900, false);
  ASSERT_TRUE(db.SetManualTransfer(declined, false));
  // One minor unit off on the same day as the likely row: amounts must be exactly opposite,
  // without tolerance.
  add(*savings, "noise", "2024-05-03", 901, false);

  // Both runs read the same index, and asking for the unmarked rows may add an entry but must not
  // change the state of a marked one.
  for (bool unmarked : {false, true}) {
    SCOPED_TRACE(unmarked ? "with the unmarked rows" : "marked rows only");
    // No names are given, so here the pairs follow from amount, date and account.
    auto p = Load(db, {}, {.Days = 5, .Unmarked = unmarked});
    ASSERT_TRUE(p.has_value()) << p.error().message;
    std::map<std::string, std::string> want = {
        {"rule out", "paired rule in"}, {"rule in", "paired rule out"}, {"hand out", "unpaired"}};
    if (unmarked)
      want["likely in"] = "unmarked hand out";
    EXPECT_EQ(outcome(*p), want);
    // The earliest marked row, "rule out", comes first; its slug and currency show that the
    // account's details are read along with the row.
    EXPECT_EQ(p->Rows.front().Txn.AccountSlug, "main");
    EXPECT_EQ(p->Rows.front().Txn.Currency, "EUR");
    // Holds in both runs: "likely in" counts as Unmarked, and finding it does not turn "hand out"
    // into a paired row.
    EXPECT_EQ(p->Count(State::Unpaired), 1);
  }
  // The marked rows' texts come from their partial index.
  auto keys = Load(db, {}, {.Days = 5});
  ASSERT_TRUE(keys.has_value()) << keys.error().message;
  // A list, unlike the map above, keeps the order of the rows, so this also checks that they come
  // by date.
  std::vector<std::string> states;
  for (const Row& r : keys->Rows) {
    states.push_back(fmt::format("{} {} {} {}", r.Txn.Date, r.Txn.AmountMinor, r.Txn.Description,
                                 StateName(r.Status)));
  }
  // The parentheses around the vector are needed: without them the macro would take the commas
  // between the braces as separating its own arguments.
  EXPECT_EQ(states, (std::vector<std::string>{"2024-03-01 -500 rule out paired",
                                              "2024-03-02 500 rule in paired",
                                              "2024-05-01 -900 hand out unpaired"}));
}

}  // namespace
}  // namespace orvex::transfers

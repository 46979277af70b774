// The search corpus against the listing's own pass (TransactionIDs) on many
// rows of mixed case, spacing and runes outside ASCII, with every filter it
// serves: after it is read, after rows are added here and by another
// connection, and after tags change under it.
#include "store/corpus.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "store/store.h"
#include "store/store_testing.h"

namespace orvex::store {
namespace {

using testing::StoreTest;
using testing::Txn;
using IDs = std::vector<int64_t>;

// Pieces of descriptions: one word in several cases and spellings, runes
// whose upper case is longer or shorter in bytes (ß stays, ı and ſ become
// ASCII), white space of several kinds, an invalid byte.
// clang-format off
const std::vector<std::string> kPieces = {
    "coffee", "Coffee", "COFFEE", "cof", "fee", "café", "CAFÉ", "Café", "straße", "STRASSE",
    "ı", "ſ", "Ünïcödé", "ünïcödé", "日本", "shop", "Shop", "42", "-", "\xff", "a", "A",
};
const std::vector<std::string> kGaps = {"", " ", "  ", "\t", "\n", " \r\n ", "\xC2\xA0", "\xE3\x80\x80"};
const std::vector<std::string> kSearches = {
    "coffee", "COFFEE ", "  caf", "café", "CAFÉ", "straße", "ss", "ß", "i", "I", "s", "\xff",
    "ünï", "日本 shop", "co ff", "e", "fee  shop", "42 -", "a a", " \t", "", "nothing holds this",
};
// clang-format on

class CorpusTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    for (const char* slug : {"card", "cash"}) {
      auto id = db.UpsertAccount({.Slug = slug, .Name = slug, .Currency = "EUR"});
      ASSERT_TRUE(id.has_value()) << id.error().message;
      accounts.push_back(*id);
    }
    accounts.push_back(account);
  }

  // Rows of random pieces on a few dates in no order, a third of them
  // tagged by a rule, through db or another connection.
  void AddRows(DB& to, int n) {
    std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
    std::uniform_int_distribution<std::size_t> gap(0, kGaps.size() - 1);
    std::uniform_int_distribution<int> words(0, 4), day(1, 12), pick(0, 2);
    auto tx = to.Begin();
    ASSERT_TRUE(tx.has_value()) << tx.error().message;
    for (int i = 0; i < n; ++i) {
      std::string description = kGaps[gap(rng)];
      for (int w = words(rng); w >= 0; --w)
        description += kPieces[piece(rng)] + kGaps[gap(rng)];
      model::Transaction t =
          Txn(accounts[static_cast<std::size_t>(pick(rng))], file, fmt::format("fp{}", ++seq),
              fmt::format("2024-0{}-{:02}", pick(rng) + 1, day(rng)), description, -100);
      t.RuleTag = pick(rng) == 0 ? "food" : "";
      auto added = to.InsertTransaction(t);
      ASSERT_TRUE(added.has_value()) << added.error().message;
    }
    ASSERT_TRUE(tx->Commit().has_value());
  }

  // Every filter the corpus serves gives the pass's ids.
  void ExpectSameAsThePass(SearchCorpus& corpus) {
    for (const std::string slug : {"", "main", "card", "nobody"}) {
      for (const bool untagged : {false, true}) {
        for (const std::string& search : kSearches) {
          const Filter filter{.AccountSlug = slug, .Untagged = untagged, .Search = search};
          SCOPED_TRACE(
              fmt::format("account {:?}, untagged {}, search {:?}", slug, untagged, search));
          auto want = db.TransactionIDs(filter);
          ASSERT_TRUE(want.has_value()) << want.error().message;
          auto got = corpus.Find(db, filter);
          ASSERT_TRUE(got.has_value()) << got.error().message;
          ASSERT_TRUE(got->has_value());
          EXPECT_EQ(**got, *want);
        }
      }
    }
    const Filter oldest{.Search = "coffee", .OldestFirst = true};
    auto want = db.TransactionIDs(oldest);
    auto got = corpus.Find(db, oldest);
    ASSERT_TRUE(want.has_value() && got.has_value() && got->has_value());
    EXPECT_EQ(**got, *want) << "oldest first";
  }

  std::mt19937 rng{20241222};
  std::vector<int64_t> accounts;
  int seq = 0;
};

TEST_F(CorpusTest, FindsWhatThePassFinds) {
  AddRows(db, 1500);
  SearchCorpus corpus;
  ASSERT_TRUE(corpus.Extend(db).has_value());
  EXPECT_EQ(corpus.Size(), 1500u);
  ExpectSameAsThePass(corpus);
}

TEST_F(CorpusTest, ReadInPartsAndJoined) {
  AddRows(db, 900);
  // clang-format off
  const std::vector<std::pair<std::string, std::vector<int64_t>>> cases = {
      {"two halves",             {450}},
      {"three, one of no rows",  {300, 300, 700}},
      {"the first of no rows",   {0, 900}},
  };
  // clang-format on
  for (const auto& [name, bounds] : cases) {
    SCOPED_TRACE(name);
    SearchCorpus corpus;
    ASSERT_TRUE(corpus.Extend(db, {}, {.UpTo = bounds.front()}).has_value());
    for (std::size_t i = 0; i < bounds.size(); ++i) {
      SearchCorpus part;
      const IDRange range{
          .After = bounds[i],
          .UpTo = i + 1 < bounds.size() ? std::optional(bounds[i + 1]) : std::nullopt};
      ASSERT_TRUE(part.Extend(db, {}, range).has_value());
      corpus.Append(std::move(part));
    }
    EXPECT_EQ(corpus.Size(), 900u);
    ExpectSameAsThePass(corpus);
  }
}

TEST_F(CorpusTest, RowsStoredLaterAreAdded) {
  AddRows(db, 300);
  SearchCorpus corpus;
  ASSERT_TRUE(corpus.Extend(db).has_value());
  const int64_t read = corpus.LastID();
  AddRows(db, 200);
  ExpectSameAsThePass(corpus);
  EXPECT_EQ(corpus.Size(), 500u);
  EXPECT_GT(corpus.LastID(), read);

  // Another process: its own connection to the same file.
  auto other = Open(path());
  ASSERT_TRUE(other.has_value()) << other.error().message;
  AddRows(*other, 200);
  ExpectSameAsThePass(corpus);
  EXPECT_EQ(corpus.Size(), 700u);
}

TEST_F(CorpusTest, UntaggedIsTheIndexsOfNow) {
  AddRows(db, 400);
  SearchCorpus corpus;
  ASSERT_TRUE(corpus.Extend(db).has_value());
  for (int64_t id = 1; id <= 400; id += 7)
    ASSERT_TRUE(db.SetManualTag(id, id % 2 == 0 ? "x" : "").has_value());
  ASSERT_TRUE(db.Exec("UPDATE transactions SET rule_tag = NULL WHERE id % 5 = 0").has_value());
  ExpectSameAsThePass(corpus);
}

TEST_F(CorpusTest, IdsWithGaps) {
  AddRows(db, 100);
  ASSERT_TRUE(db.Exec("UPDATE sqlite_sequence SET seq = seq + 1000 WHERE name = 'transactions'")
                  .has_value());
  AddRows(db, 100);
  SearchCorpus corpus;
  ASSERT_TRUE(corpus.Extend(db).has_value());
  ExpectSameAsThePass(corpus);
}

TEST_F(CorpusTest, SaysWhenItCannotAnswer) {
  AddRows(db, 50);
  SearchCorpus corpus;
  ASSERT_TRUE(corpus.Extend(db).has_value());
  // clang-format off
  const std::vector<std::pair<std::string, Filter>> cases = {
      {"a month",      {.Month = "2024-01"}},
      {"from a date",  {.From = "2024-01-01"}},
      {"to a date",    {.To = "2024-01-01"}},
      {"up to an id",  {.MaxID = 3}},
      {"above an id",  {.MinID = 3}},
  };
  // clang-format on
  for (const auto& [name, filter] : cases) {
    SCOPED_TRACE(name);
    auto found = corpus.Find(db, filter);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_FALSE(found->has_value());
  }

  testutil::TempDir elsewhere;
  auto fewer = Open((elsewhere.path / "index.db").string());
  ASSERT_TRUE(fewer.has_value()) << fewer.error().message;
  auto found = corpus.Find(*fewer, {.Search = "coffee"});
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_FALSE(found->has_value()) << "an index with fewer rows is another one";
}

TEST_F(CorpusTest, StopsWhenAskedAndFailsWithTheIndex) {
  AddRows(db, 20);
  std::stop_source stop;
  stop.request_stop();
  SearchCorpus corpus;
  ASSERT_TRUE(corpus.Extend(db, stop.get_token()).has_value());
  EXPECT_EQ(corpus.Size(), 0u);
  ExpectSameAsThePass(corpus);
  EXPECT_EQ(corpus.Size(), 20u) << "the rest is read by the next search";

  ASSERT_TRUE(db.Exec("ALTER TABLE transactions RENAME TO gone").has_value());
  SearchCorpus broken;
  auto read = broken.Extend(db);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "read search corpus: no such table: transactions");
}

}  // namespace
}  // namespace orvex::store

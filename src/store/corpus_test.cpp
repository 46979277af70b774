// The search corpus against the listing's own pass (TransactionIDs) on many
// rows of mixed case, spacing and runes outside ASCII, with every filter it
// serves: after it is read, after rows are added here and by another
// connection, and after tags change under it. The corpus kept in a file:
// loaded, it finds the same; every way a file or the index can have moved
// on since it was written makes it refused.
#include "store/corpus.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "store/internal.h"
#include "store/store.h"
#include "store/store_testing.h"
#include "testutil/testutil.h"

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
// The empty gap lets two pieces run together, so "cof" and "fee" can form a "coffee" that no piece
// gave by itself, and a match may cross the join between pieces.
const std::vector<std::string> kGaps = {"", " ", "  ", "\t", "\n", " \r\n ", "\xC2\xA0", "\xE3\x80\x80"};
// No expected ids stand beside these: the pass supplies them. The odd ones are deliberate: white
// space at the ends and doubled inside, white space alone, the empty search, and one meant to
// match no row.
const std::vector<std::string> kSearches = {
    "coffee", "COFFEE ", "  caf", "café", "CAFÉ", "straße", "ss", "ß", "i", "I", "s", "\xff",
    "ünï", "日本 shop", "co ff", "e", "fee  shop", "42 -", "a a", " \t", "", "nothing holds this",
};
// clang-format on

class CorpusTest : public StoreTest {
 protected:
  // The base fixture goes first, since it opens db and sets the account used below. The order left
  // in accounts is card, cash, then the fixture's own, and a later test builds the same order
  // again by hand.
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
    // Words runs from 0 to 4 and the loop below counts down to 0 inclusive, so a description has
    // one to five pieces.
    std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
    std::uniform_int_distribution<std::size_t> gap(0, kGaps.size() - 1);
    std::uniform_int_distribution<int> words(0, 4), day(1, 12), pick(0, 2);
    auto tx = to.Begin();
    // A failed assertion here leaves this helper and not the test that called it; the test then
    // goes on with fewer rows than it asked for.
    ASSERT_TRUE(tx.has_value()) << tx.error().message;
    for (int i = 0; i < n; ++i) {
      std::string description = kGaps[gap(rng)];
      for (int w = words(rng); w >= 0; --w)
        description += kPieces[piece(rng)] + kGaps[gap(rng)];
      // seq belongs to the fixture, so fingerprints stay distinct over several calls and
      // connections. The date has month 1 to 3 and day 1 to 12, as in 2024-02-07: at most 36
      // dates, each ten bytes long, a length the forged file test counts on.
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
    // Four slugs, two tag settings and 22 searches make 176 comparisons on each call, so the trace
    // below is what tells which one failed.
    for (const std::string slug : {"", "main", "card", "nobody"}) {
      for (const bool untagged : {false, true}) {
        for (const std::string& search : kSearches) {
          const Filter filter{.AccountSlug = slug, .Untagged = untagged, .Search = search};
          SCOPED_TRACE(
              fmt::format("account {:?}, untagged {}, search {:?}", slug, untagged, search));
          auto want = db.TransactionIDs(filter);
          ASSERT_TRUE(want.has_value()) << want.error().message;
          // Find has two layers of result: an error when the index fails, and an empty optional
          // when the corpus cannot serve the filter. Both must be ruled out before the ids are
          // compared. Find also reads rows the corpus lacks, so this call can make the corpus
          // grow.
          auto got = corpus.Find(db, filter);
          ASSERT_TRUE(got.has_value()) << got.error().message;
          ASSERT_TRUE(got->has_value());
          // The vectors are compared element by element, so the order of the ids counts as well as
          // which ones were found.
          EXPECT_EQ(**got, *want);
        }
      }
    }
    // The loops above leave the order at its default; this one search covers the other direction.
    const Filter oldest{.Search = "coffee", .OldestFirst = true};
    auto want = db.TransactionIDs(oldest);
    auto got = corpus.Find(db, oldest);
    ASSERT_TRUE(want.has_value() && got.has_value() && got->has_value());
    EXPECT_EQ(**got, *want) << "oldest first";
  }

  // A fixed seed gives a failing run the same rows again. Googletest builds a new fixture for each
  // test, so the generator, the accounts and seq start over in every one.
  std::mt19937 rng{20241222};
  std::vector<int64_t> accounts;
  int seq = 0;
};

TEST_F(CorpusTest, FindsWhatThePassFinds) {
  AddRows(db, 1500);
  SearchCorpus corpus;
  ASSERT_TRUE(corpus.Extend(db).has_value());
  // Checked before the searches, since Find would read rows that Extend had missed and so hide the
  // gap.
  EXPECT_EQ(corpus.Size(), 1500u);
  ExpectSameAsThePass(corpus);
}

TEST_F(CorpusTest, ReadInPartsAndJoined) {
  // On a new index these rows get the ids 1 to 900, so the bounds below can be read as row counts
  // too.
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
    // The first bound closes the first part. For {300, 300, 700} the parts are ids 1 to 300, none,
    // 301 to 700, and 701 onwards; for {0, 900} the first and the last are empty.
    ASSERT_TRUE(corpus.Extend(db, {}, {.UpTo = bounds.front()}).has_value());
    for (std::size_t i = 0; i < bounds.size(); ++i) {
      SearchCorpus part;
      // After is exclusive and UpTo inclusive, so neighbouring parts share a bound without sharing
      // a row. The last part has no upper end.
      const IDRange range{
          .After = bounds[i],
          .UpTo = i + 1 < bounds.size() ? std::optional(bounds[i + 1]) : std::nullopt};
      ASSERT_TRUE(part.Extend(db, {}, range).has_value());
      // Parts are appended in rising order of their ids, which the corpus relies on: Save searches
      // the ids by bisection. The part is given up by the move.
      corpus.Append(std::move(part));
    }
    // A row lost or read twice at a bound would show here as 899 or 901.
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
  // No Extend is called after the new rows are stored: the first Find in here has to notice them
  // and read them before it answers.
  ExpectSameAsThePass(corpus);
  EXPECT_EQ(corpus.Size(), 500u);
  EXPECT_GT(corpus.LastID(), read);

  // Another process: its own connection to the same file.
  auto other = Open(path());
  ASSERT_TRUE(other.has_value()) << other.error().message;
  // These rows go through a connection that db knows nothing of, so the corpus can learn of them
  // only from the index itself.
  AddRows(*other, 200);
  ExpectSameAsThePass(corpus);
  EXPECT_EQ(corpus.Size(), 700u);
}

TEST_F(CorpusTest, UntaggedIsTheIndexsOfNow) {
  AddRows(db, 400);
  SearchCorpus corpus;
  ASSERT_TRUE(corpus.Extend(db).has_value());
  // Ids 1, 8, 15 and so on to 400 are changed, the even ones to the tag "x" and the odd ones to an
  // empty manual tag. The corpus was read before this and holds no tags, so the untagged filter
  // has to come from the index at the time of the search.
  for (int64_t id = 1; id <= 400; id += 7)
    ASSERT_TRUE(db.SetManualTag(id, id % 2 == 0 ? "x" : "").has_value());
  // Written as plain SQL to get a NULL rule tag, beside the empty ones that AddRows stores.
  ASSERT_TRUE(db.Exec("UPDATE transactions SET rule_tag = NULL WHERE id % 5 = 0").has_value());
  ExpectSameAsThePass(corpus);
}

TEST_F(CorpusTest, IdsWithGaps) {
  AddRows(db, 100);
  // The next id is taken from this sequence, so the second hundred rows start at 1101 and row 100
  // of the corpus no longer has id 101. Code that took a row's place for its id would fail here.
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
    // A filter the corpus does not serve is no error: the result is a success holding an empty
    // optional, which leaves the caller free to ask the index instead.
    auto found = corpus.Find(db, filter);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_FALSE(found->has_value());
  }

  testutil::TempDir elsewhere;
  auto fewer = Open((elsewhere.path / "index.db").string());
  ASSERT_TRUE(fewer.has_value()) << fewer.error().message;
  // The corpus has read up to id 50 and this index holds no rows, so its ids cannot be those of
  // this index. Answering would return ids that do not exist in it.
  auto found = corpus.Find(*fewer, {.Search = "coffee"});
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_FALSE(found->has_value()) << "an index with fewer rows is another one";
}

TEST_F(CorpusTest, StopsWhenAskedAndFailsWithTheIndex) {
  AddRows(db, 20);
  std::stop_source stop;
  // The stop is requested before reading starts, so the outcome does not depend on timing.
  stop.request_stop();
  SearchCorpus corpus;
  // A stopped Extend succeeds with the rows it has, here none, and the corpus stays usable. Save
  // differs: it fails when stopped, as half a file is of no use.
  ASSERT_TRUE(corpus.Extend(db, stop.get_token()).has_value());
  EXPECT_EQ(corpus.Size(), 0u);
  ExpectSameAsThePass(corpus);
  EXPECT_EQ(corpus.Size(), 20u) << "the rest is read by the next search";

  ASSERT_TRUE(db.Exec("ALTER TABLE transactions RENAME TO gone").has_value());
  // A new corpus, so that Extend must go to the missing table with nothing read beforehand.
  SearchCorpus broken;
  auto read = broken.Extend(db);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "read search corpus: no such table: transactions");
}

// The corpus read from the index, saved and stamped: what a browser leaves
// behind after reading the rows.
class KeptCorpusTest : public CorpusTest {
 protected:
  // Save does not create directories, so the one named here has to exist already.
  std::string kept() const { return (dir.path / ".orvex" / "corpus").string(); }

  CorpusState State() {
    // A function that returns a value cannot use ASSERT, so a failure is recorded and an empty
    // state returned: no stamp, last id 0, not guarded.
    auto state = ReadCorpusState(db);
    EXPECT_TRUE(state.has_value()) << state.error().message;
    return state.value_or(CorpusState{});
  }

  // Reads, saves and stamps the corpus; the stamp written.
  CorpusStamp Keep() {
    // The state must be read before the rows. KeepCorpusStamp compares its change mark with the
    // one found later, and a change made during the reading would go unnoticed if the state were
    // taken afterwards.
    const CorpusState before = State();
    SearchCorpus corpus;
    EXPECT_TRUE(corpus.Extend(db).has_value());
    auto stamp = NewCorpusStamp(before.LastID);
    EXPECT_TRUE(stamp.has_value()) << stamp.error().message;
    auto saved = corpus.Save(kept(), *stamp);
    EXPECT_TRUE(saved.has_value()) << saved.error().message;
    // The stamp comes after the file is in place. Between the two steps the index still has its
    // old stamp or none, and Load refuses the new file for its token. This opens a connection of
    // its own, so db must not hold a write transaction here.
    auto stamped = KeepCorpusStamp(path(), before, *stamp);
    EXPECT_TRUE(stamped.has_value()) << stamped.error().message;
    EXPECT_TRUE(stamped.value_or(false));
    return *stamp;
  }

  // The state is read anew on each call, so a test that changes the index sees the effect at the
  // next load.
  Result<SearchCorpus> Load() { return SearchCorpus::Load(kept(), State()); }

  std::string fail(std::string_view why) const {
    return fmt::format("load search corpus {}: {}", kept(), why);
  }
};

TEST_F(KeptCorpusTest, LoadedFindsWhatThePassFinds) {
  AddRows(db, 1500);
  const CorpusStamp stamp = Keep();
  EXPECT_TRUE(State().Guarded);
  EXPECT_EQ(State().Kept, stamp);
  // Save creates the temporary file with mode 0600 and the rename keeps it: the descriptions are
  // readable by the owner alone.
  EXPECT_EQ(std::filesystem::status(kept()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto loaded = Load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(loaded->Size(), 1500u);
  ExpectSameAsThePass(*loaded);

  // Rows stored after the file, here and by another process, are read on
  // top; so are those of a failed file taken out of a later batch, whose
  // undo leaves the stamp alone.
  AddRows(db, 200);
  auto other = Open(path());
  ASSERT_TRUE(other.has_value()) << other.error().message;
  AddRows(*other, 100);
  {
    auto tx = db.Begin();
    ASSERT_TRUE(tx.has_value());
    auto start = db.ReadFileStart(account, "main/feb.csv");
    ASSERT_TRUE(start.has_value()) << start.error().message;
    // The description contains "coffee", so if the undo left the row behind, the searches below
    // would find it in the index.
    Insert("failed1", "2024-02-01", "coffee that failed");
    ASSERT_TRUE(db.UndoFile(*start).has_value());
    ASSERT_TRUE(tx->Commit().has_value());
  }
  EXPECT_EQ(State().Kept, stamp);
  ExpectSameAsThePass(*loaded);
  // 1500 from the file, 200 from db and 100 from the other connection; the row undone is not among
  // them. Find added the later 300 to the corpus in memory.
  EXPECT_EQ(loaded->Size(), 1800u);
  auto again = Load();
  ASSERT_TRUE(again.has_value()) << again.error().message;
  // The file itself has not grown: it still holds what its stamp covers, and the next call reads
  // the remaining 300 rows from the index.
  EXPECT_EQ(again->Size(), 1500u);
  ExpectSameAsThePass(*again);
}

TEST_F(KeptCorpusTest, SavesOnlyTheRowsItsStampCovers) {
  AddRows(db, 600);
  // Taken at 600 rows, before the corpus grows to 900, so the stamp made from it covers less than
  // the corpus holds.
  const CorpusState state = State();
  SearchCorpus corpus;
  ASSERT_TRUE(corpus.Extend(db).has_value());
  AddRows(db, 300);
  ASSERT_TRUE(corpus.Extend(db).has_value());
  auto stamp = NewCorpusStamp(state.LastID);
  ASSERT_TRUE(stamp.has_value());
  // Save looks up the covered id among the ids and finds that 600 rows belong to the file. A block
  // that goes on past them is cut where row 600 starts, so no text of the later rows is written.
  ASSERT_TRUE(corpus.Save(kept(), *stamp).has_value());
  ASSERT_TRUE(KeepCorpusStamp(path(), state, *stamp).value_or(false));
  auto loaded = Load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(loaded->LastID(), state.LastID);
  EXPECT_EQ(loaded->Size(), 600u);
  ExpectSameAsThePass(*loaded);
}

TEST_F(KeptCorpusTest, NoStampWhenARowChangedWhileItWasRead) {
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a row deleted",            "DELETE FROM transactions WHERE id = 5"},
      {"a description changed",    "UPDATE transactions SET description = 'x' WHERE id = 6"},
      {"a date changed",           "UPDATE transactions SET date = '2020-01-01' WHERE id = 7"},
      {"an account changed",       "UPDATE transactions SET account_id = account_id WHERE id = 8"},
  };
  // clang-format on
  AddRows(db, 50);
  for (const auto& [name, sql] : cases) {
    SCOPED_TRACE(name);
    // Taken again for each case, so that a refusal is due to that case's statement and not to one
    // before it.
    const CorpusState before = State();
    ASSERT_TRUE(db.Exec(sql).has_value());
    auto stamp = NewCorpusStamp(before.LastID);
    ASSERT_TRUE(stamp.has_value());
    auto stamped = KeepCorpusStamp(path(), before, *stamp);
    ASSERT_TRUE(stamped.has_value()) << stamped.error().message;
    // A refusal is a false and not an error: the index was read without trouble, but its change
    // mark differs from the one in before. The account case sets a column to its own value, and
    // that counts as a change too.
    EXPECT_FALSE(*stamped);
    EXPECT_EQ(State().Kept, std::nullopt);
  }
  // Rows added, a tag changed: the file's rows are as they were.
  const CorpusState before = State();
  // The last id moves from 50 to 60, which is allowed: KeepCorpusStamp asks that it be no lower
  // than the covered id and that the change mark be the same.
  AddRows(db, 10);
  ASSERT_TRUE(db.SetManualTag(3, "x").has_value());
  auto stamp = NewCorpusStamp(before.LastID);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_TRUE(KeepCorpusStamp(path(), before, *stamp).value_or(false));
  EXPECT_EQ(State().Kept, stamp);
}

// What an import does after storing rows: the file written anew only when
// enough rows are outside it, its rows loaded rather than read again, and
// its stamp written with it.
TEST_F(KeptCorpusTest, KeptAnewWhenEnoughRowsAreOutsideTheFile) {
  const auto keep = [&](int64_t from) {
    // The local variable hides the method of the same name even in its own initializer, hence
    // this->.
    auto kept = KeepSearchCorpus(db, this->kept(), from);
    EXPECT_TRUE(kept.has_value()) << kept.error().message;
    return kept.value_or(false);
  };
  // KeepSearchCorpus makes the page cache small while it reads and puts the old size back, which
  // is compared further down.
  const auto cacheSize = [&] {
    auto size = db.Prepare("PRAGMA cache_size");
    EXPECT_TRUE(size.has_value() && size->Step().value_or(false));
    return size->Int(0);
  };
  const auto loadsAll = [&] {
    auto loaded = Load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    // This must come before the searches: Find would read the rows missing from a short file, and
    // the comparison with the pass would then succeed all the same.
    EXPECT_EQ(loaded->LastID(), State().LastID);
    ExpectSameAsThePass(*loaded);
  };
  const int64_t cache = cacheSize();

  AddRows(db, 300);
  // With no file, all 300 ids count as outside it: 300 is less than 301, so nothing is written,
  // while the threshold of 300 below is just met.
  EXPECT_FALSE(keep(301)) << "too few rows";
  EXPECT_FALSE(std::filesystem::exists(kept()));
  EXPECT_TRUE(keep(300));
  const std::optional<CorpusStamp> first = State().Kept;
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Covered, State().LastID);
  EXPECT_EQ(cacheSize(), cache);
  loadsAll();

  // The rows outside the file count, not the rows in the index.
  AddRows(db, 99);
  // The last id is 399 and the file covers 300, which leaves 99 outside. One more row makes 100
  // and reaches the threshold.
  EXPECT_FALSE(keep(100));
  EXPECT_EQ(State().Kept, first);
  AddRows(db, 1);
  EXPECT_TRUE(keep(100));
  EXPECT_NE(State().Kept, first);
  loadsAll();

  // A file the index no longer vouches for is read again whole.
  ASSERT_TRUE(db.Exec("UPDATE transactions SET description = 'tea' WHERE id = 3").has_value());
  // The update took the stamp away, so the corpus starts empty and the count is 400 again, not 0:
  // one short of 401, and enough for 400.
  EXPECT_FALSE(keep(401));
  EXPECT_TRUE(keep(400));
  loadsAll();

  // Nothing written where the stamp could not stay true.
  const std::optional<CorpusStamp> last = State().Kept;
  ASSERT_TRUE(db.Exec("DROP TRIGGER corpus_rows_changed").has_value());
  AddRows(db, 10);
  // Both triggers must be present for the index to count as guarded. With one gone the call
  // returns before looking at the threshold, though ten rows are outside and one would do.
  EXPECT_FALSE(keep(1));
  EXPECT_EQ(State().Kept, last);
}

TEST_F(KeptCorpusTest, AFileThatCannotBeKeptLeavesTheStamp) {
  AddRows(db, 40);
  const CorpusStamp stamp = Keep();
  AddRows(db, 10);
  // The parent directory does not exist, so Save fails on creating its temporary file, before
  // anything is written.
  const std::string nowhere = (dir.path / "missing" / "corpus").string();
  auto kept = KeepSearchCorpus(db, nowhere, 1);
  ASSERT_FALSE(kept.has_value());
  // The temporary file is named by the new stamp's token.
  const std::string prefix = "keep search corpus: create " + nowhere + ".";
  // The token is random, 16 bytes as 32 hex digits, so it is cut out of the message and checked
  // for its form before the whole text is compared.
  const std::string token = kept.error().message.substr(prefix.size(), 32);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_EQ(kept.error().message, prefix + token + ".tmp: No such file or directory");
  // The early return drops the open transaction. The stamp is set after a successful save, so the
  // old one is still there and its file still loads.
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(State().Kept, stamp);
}

TEST_F(KeptCorpusTest, RefusedWhenTheFileOrTheIndexMovedOn) {
  // clang-format off
  struct Case {
    std::string name;
    // A case may change the index through the first argument, the bytes of the file through the
    // second, or neither.
    std::function<void(DB&, std::string& file)> change;
    std::string why;
  };
  // One bit is flipped in the byte at this offset. The header has the version at 8, the covered id
  // at 16, the token from 24, the row count at 56, and ends at 112. Version 1 becomes 33, and 120
  // rows become 88, which no longer fits the file's length.
  const auto flip = [](std::size_t at) {
    return [at](DB&, std::string& f) { f[at] ^= 0x20; };
  };
  // Counted from the end, where the text of the last block lies. The sizes still agree, so only
  // the checksum can tell, and it is compared before the single numbers are examined.
  const auto flipEnd = [](std::size_t back) { return [back](DB&, std::string& f) { f[f.size() - back] ^= 0x20; }; };
  // A cut below 112 leaves no whole header. A longer one leaves a header whose sizes add up to
  // more than the bytes that follow.
  const auto cut = [](std::size_t keep) { return [keep](DB&, std::string& f) { f.resize(keep); }; };
  const auto sql = [](std::string text) {
    return [text](DB& to, std::string&) { ASSERT_TRUE(to.Exec(text).has_value()); };
  };
  const std::vector<Case> cases = {
      {"as written",                   [](DB&, std::string&) {},                       ""},
      {"wrong magic",                  flip(0),                                                    "not a corpus file"},
      {"another version",              flip(8),                                                    "version 33"},
      {"another token",                flip(30),                                                   "another stamp"},
      {"another covered id",           flip(16),                                                   "another stamp"},
      {"empty",                        cut(0),                                                     "not a corpus file"},
      {"cut in the header",            cut(100),                                                   "not a corpus file"},
      {"cut after the header",         cut(112),                                                   "sizes"},
      {"cut in the ids",               cut(112 + 100),                                             "sizes"},
      {"the last byte cut",            [](DB&, std::string& f) { f.pop_back(); },      "sizes"},
      {"a byte more",                  [](DB&, std::string& f) { f += 'x'; },          "sizes"},
      {"a row count flipped",          flip(56),                                                   "sizes"},
      {"an id flipped",                flip(112 + 8 * 40),                                         "checksum"},
      {"a text byte flipped",          flipEnd(40),                                               "checksum"},
      {"no stamp in the index",        sql("DELETE FROM meta WHERE key = 'corpus'"),               "the index vouches for no file"},
      {"another token in the index",   sql("UPDATE meta SET value = substr(value, 1, length(value) - 1) || "
                                           "CASE WHEN substr(value, -1) = '0' THEN '1' ELSE '0' END WHERE key = 'corpus'"),
                                                                                                   "another stamp"},
      {"covers more than the index",   sql("UPDATE meta SET value = '99999' || substr(value, instr(value, ' ')) "
                                           "WHERE key = 'corpus'"),                                "the index holds fewer rows than the file covers"},
      {"a covered row deleted",        sql("DELETE FROM transactions WHERE id = 17"),              "the index vouches for no file"},
      {"a covered row changed",        sql("UPDATE transactions SET description = 'x' WHERE id = 18"), "the index vouches for no file"},
      {"the last row deleted",         sql("DELETE FROM transactions WHERE id = (SELECT max(id) FROM transactions)"),
                                                                                                   "the index vouches for no file"},
  };
  // clang-format on
  AddRows(db, 120);
  Keep();
  // Both files are copied once, so that each case starts from the same matching pair.
  const std::string written = testutil::ReadFile(kept());
  const std::string index = testutil::ReadFile(path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = written;
    c.change(db, file);
    testutil::WriteFile(kept(), file);
    auto loaded = Load();
    // The case without a reason shows that writing the file back and reopening the index does not
    // itself cause a refusal.
    if (c.why.empty()) {
      ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
      EXPECT_EQ(loaded->Size(), 120u);
    } else {
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error().message, fail(c.why));
    }
    // The index as it was, for the next case.
    ASSERT_TRUE(db.Close().has_value());
    // The database is closed first, so that no open connection has the file replaced under it.
    testutil::WriteFile(path(), index);
    auto reopened = Open(path());
    ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
    db = std::move(*reopened);
  }
}

// Stamps are read as digits, so no index stamps a file below zero; a file
// whose header says so is refused however it got there.
TEST_F(KeptCorpusTest, ANegativeStampIsRefused) {
  AddRows(db, 30);
  Keep();
  CorpusState state = State();
  ASSERT_TRUE(state.Kept);
  // Changed in memory, as a stamp read from the index cannot be negative. Load looks at this
  // before opening the file, so the header on disk can stay as it was.
  state.Kept->Covered = -1;
  auto loaded = SearchCorpus::Load(kept(), state);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message, fail("a negative stamp"));
}

TEST_F(KeptCorpusTest, RefusedForAnotherIndex) {
  AddRows(db, 80);
  // Three moments are kept: the index before any stamp, then the first file, and the index that
  // vouches for it. The second Keep replaces the file with one of 85 rows under another token.
  const std::string before = testutil::ReadFile(path());
  Keep();
  const std::string first = testutil::ReadFile(kept());
  const std::string stamped = testutil::ReadFile(path());
  AddRows(db, 5);
  Keep();
  auto swap = [&](const std::string& index) {
    ASSERT_TRUE(db.Close().has_value());
    testutil::WriteFile(path(), index);
    auto reopened = Open(path());
    ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
    db = std::move(*reopened);
  };
  // A copy from before any file was written, restored.
  swap(before);
  auto loaded = Load();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message, fail("the index vouches for no file"));
  // A copy from the first file's time, restored under the second file.
  swap(stamped);
  loaded = Load();
  ASSERT_FALSE(loaded.has_value());
  // This copy has a stamp, but for the first file: it covers 80 rows and has its own token, while
  // the file in place covers 85.
  EXPECT_EQ(loaded.error().message, fail("another stamp"));
  // The same copy with its own file is as good as when it was written.
  testutil::WriteFile(kept(), first);
  loaded = Load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  ExpectSameAsThePass(*loaded);

  // An index built anew from the same rows, and another root's.
  for (const std::string name : {"rebuilt", "another root"}) {
    SCOPED_TRACE(name);
    testutil::TempDir other;
    const std::string otherPath = (other.path / "index.db").string();
    {
      // The new index lives in an inner block, so it has gone out of scope before its file is
      // copied over the fixture's.
      auto fresh = Open(otherPath);
      ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
      // The generator, the counter and the accounts are set back so that AddRows produces
      // descriptions and fingerprints from the beginning again. The 85 rows match the 80 and 5
      // above: the refusal has to come from the stamp, as the rows look alike.
      rng.seed(20241222);
      seq = 0;
      accounts.clear();
      for (const char* slug : {"card", "cash", "main"})
        accounts.push_back(*fresh->UpsertAccount({.Slug = slug, .Name = slug, .Currency = "EUR"}));
      // AddRows refers to the fixture's source file by its id, so the new index needs a source
      // file of its own before rows are added.
      ASSERT_TRUE(
          fresh->SourceFile(accounts[2], "main/jan.csv", std::string(64, 'a'), "t").has_value());
      AddRows(*fresh, 85);
      if (name == std::string("another root")) {
        auto state = ReadCorpusState(*fresh);
        ASSERT_TRUE(state.has_value());
        auto stamp = NewCorpusStamp(state->LastID);
        ASSERT_TRUE(stamp.has_value());
        // A stamp is written here without any file saved for it, so the file in place is met by a
        // stamp with a different token.
        ASSERT_TRUE(KeepCorpusStamp(otherPath, *state, *stamp).value_or(false));
      }
    }
    swap(testutil::ReadFile(otherPath));
    loaded = Load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(
        loaded.error().message,
        fail(name == std::string("rebuilt") ? "the index vouches for no file" : "another stamp"));
  }
}

// Files whose checksum holds but whose numbers do not: a file made by hand.
TEST_F(KeptCorpusTest, ForgedNumbersAreRefused) {
  AddRows(db, 30);
  Keep();
  const std::string written = testutil::ReadFile(kept());
  // The sections follow the header in the order Save writes them: ids of 8 bytes, then starts,
  // accounts and dates of 4 each. For 30 rows they begin at 112, 352, 472 and 592, and the account
  // ids at 712.
  constexpr std::size_t kRows = 112, kStarts = kRows + 30 * 8, kAccounts = kStarts + 30 * 4,
                        kDates = kAccounts + 30 * 4, kAccountIDs = kDates + 30 * 4;
  // Copied as bytes, since an offset behind the date text need not be a multiple of four.
  auto put32 = [](std::size_t at, uint32_t v) {
    return [at, v](std::string& f) { std::memcpy(f.data() + at, &v, sizeof v); };
  };
  auto put64 = [](std::size_t at, int64_t v) {
    return [at, v](std::string& f) { std::memcpy(f.data() + at, &v, sizeof v); };
  };
  uint64_t accountCount = 0, dateCount = 0, blockCount = 0;
  // The counts of accounts, dates and blocks are read from the header at 64, 72 and 88, as the
  // places of the later sections depend on them.
  std::memcpy(&accountCount, written.data() + 64, 8);
  std::memcpy(&dateCount, written.data() + 72, 8);
  std::memcpy(&blockCount, written.data() + 88, 8);
  // The offsets below are worked out for three accounts and a single block, so the test ends here
  // if the rows give another number.
  ASSERT_EQ(accountCount, 3u);
  ASSERT_EQ(blockCount, 1u);
  const std::size_t dateLengths = kAccountIDs + 3 * 8;
  // Each date takes 4 bytes for its length and 10 for its text. A first length of 11 therefore
  // leaves 9 bytes for the last date, which needs 10.
  const std::size_t blockHeads = dateLengths + dateCount * 4 + dateCount * 10;
  // Copies the first 8-byte id over the second, so that two numbers stand for the same account.
  auto sameAsFirst = [](std::size_t at) {
    return [at](std::string& f) { std::memcpy(f.data() + at + 8, f.data() + at, 8); };
  };
  // clang-format off
  const std::vector<std::tuple<std::string, std::function<void(std::string&)>, std::string>> cases = {
      {"ids not rising",          put64(kRows + 8 * 3, 2),                                       "rows"},
      {"an id of 0",              put64(kRows, 0),                                               "rows"},
      {"an id past the stamp",    put64(kRows + 8 * 29, 1000),                                   "rows"},
      {"an account out of range", put32(kAccounts + 4 * 5, 3),                                   "rows"},
      {"a date out of range",     put32(kDates + 4 * 7, static_cast<uint32_t>(dateCount)),       "rows"},
      {"a start past the block",  put32(kStarts + 4 * 29, 1u << 30),                             "rows"},
      {"starts not rising",       put32(kStarts + 4 * 4, 0),                                     "rows"},
      {"a first start not 0",     put32(kStarts, 1),                                             "rows"},
      {"an account twice",        sameAsFirst(kAccountIDs),                                      "accounts"},
      {"a date length too long",  put32(dateLengths, 11),                                        "dates"},
      {"a date twice",            [&](std::string& f) { std::memcpy(f.data() + blockHeads - 10, f.data() + blockHeads - 20, 10); }, "dates"},
      {"a block first row off",   put32(blockHeads + 4, 1),                                      "blocks"},
      {"a block of no bytes",     put32(blockHeads, 0),                                          "blocks"},
      {"a separator missing",     [](std::string& f) { f.back() = 'x'; },                        "rows"},
  };
  // clang-format on
  for (const auto& [name, forge, why] : cases) {
    SCOPED_TRACE(name);
    std::string file = written;
    forge(file);
    // The checksum is computed again after the change. Without this the cases about rows, accounts
    // and dates would be refused for the checksum, and the checks they are meant for would not
    // run.
    resealCorpusFile(file);
    testutil::WriteFile(kept(), file);
    auto loaded = Load();
    ASSERT_FALSE(loaded.has_value()) << "loaded a forged file";
    // The reason is compared as well, since a file refused by a different check would leave the
    // intended one untested.
    EXPECT_EQ(loaded.error().message, fail(why));
  }
}

}  // namespace
}  // namespace orvex::store

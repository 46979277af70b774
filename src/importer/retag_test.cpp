// The rule pass over the stored rows: only changed rule results are written,
// manual overrides are neither read nor written, and a failure writes
// nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "importer/internal.h"
#include "store/internal.h"
#include "testutil/testutil.h"

namespace orvex::importer {
namespace {

// Counts the writes prepared on a connection: any transaction, insert,
// update or delete.
int countWrites(void* ctx, int action, const char*, const char*, const char*, const char*) {
  // SQLite calls the authorizer while it prepares a statement, once for each action in it. Opening
  // a transaction counts as well, so a count of zero means not even an empty BEGIN was prepared.
  if (action == SQLITE_TRANSACTION || action == SQLITE_INSERT || action == SQLITE_UPDATE ||
      action == SQLITE_DELETE) {
    ++*static_cast<int*>(ctx);
  }
  // Any other answer would deny the action or hide it from the statement, and counting would
  // change the outcome being tested.
  return SQLITE_OK;
}

// Each test seeds rows with the rule results of an imagined earlier pass, runs retagRows over them
// with new rules and compares what is stored.
class RetagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Open((dir.path / "index.db").string());
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    db = std::move(*opened);
    main = Account("main");
    card = Account("card");
    // One source file serves every row, those of the card account too; these tests depend on a
    // row's account, not on its file.
    auto f = db.SourceFile(main, "main/a.csv", "s", "t");
    ASSERT_TRUE(f.has_value());
    file = *f;
  }

  int64_t Account(std::string slug) {
    auto id = db.UpsertAccount({.Slug = slug, .Name = slug, .Currency = "EUR"});
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }

  // ruleTag and ruleTransfer are stored as given, with no rule applied, so a test can begin with
  // right, stale or absent results. The returned id is what the expectations compare with.
  int64_t Insert(int64_t account, std::string description, std::string ruleTag = "",
                 bool ruleTransfer = false, std::string counterparty = "") {
    model::Transaction t;
    t.AccountID = account;
    t.SourceFileID = file;
    // A fresh fingerprint per row (fp1, fp2 and so on) keeps rows with like content, such as the
    // two named Fee, from being taken for duplicates.
    t.Fingerprint = "fp" + std::to_string(++n);
    t.Date = "2024-01-01";
    t.Description = std::move(description);
    t.Counterparty = std::move(counterparty);
    t.RuleTag = std::move(ruleTag);
    t.RuleTransfer = ruleTransfer;
    auto ins = db.InsertTransaction(t);
    EXPECT_TRUE(ins.has_value() && *ins);
    // The rowid is kept per connection and the next insert replaces it, so it is read straight
    // after this one.
    return sqlite3_last_insert_rowid(store::rawHandle(db));
  }

  // Rule tag and flag per id, as "id:tag:flag".
  std::vector<std::string> RuleResults() {
    std::vector<std::string> out;
    auto txns = db.Transactions({});
    EXPECT_TRUE(txns.has_value());
    for (const auto& t : txns.value_or(std::vector<model::Transaction>{})) {
      // The manual tag comes last, so one comparison covers the overrides too: 2:food:0:gifts is
      // row 2 with rule tag food, no transfer flag and manual tag gifts.
      out.push_back(
          fmt::format("{}:{}:{}:{}", t.ID, t.RuleTag, t.RuleTransfer ? 1 : 0, t.ManualTag));
    }
    // This sorts as text, so 10: would come before 1:. The expected lists are in insertion order,
    // which agrees only while ids have a single digit.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Retag while counting the writes it prepares.
  Result<int64_t> Retag(const rules::Engine& engine, int& writes) {
    writes = 0;
    // The counter is installed for the pass alone and taken off before returning: later reads must
    // not count, and the pointer is to a caller's local variable.
    sqlite3_set_authorizer(store::rawHandle(db), countWrites, &writes);
    auto n = retagRows(db, engine);
    sqlite3_set_authorizer(store::rawHandle(db), nullptr, nullptr);
    return n;
  }

  testutil::TempDir dir;
  store::DB db;
  int64_t main = 0, card = 0, file = 0;
  int n = 0;
};

TEST_F(RetagTest, WritesOnlyChangedRowsAndNothingTheSecondTime) {
  const int64_t coffee = Insert(main, "Coffee", "coffee");          // already right
  const int64_t bakery = Insert(main, "Bakery", "");                // gains a tag
  const int64_t stale = Insert(main, "Unknown shop", "old", true);  // loses its result
  const int64_t fee = Insert(card, "Fee", "");                      // account rule
  const int64_t other = Insert(main, "Fee", "");                    // not its account
  const int64_t saving = Insert(main, "x", "", false, "savings acct");
  // The manual tag differs from the tag the rules give this row, so skipping the row or
  // overwriting the override would both show.
  ASSERT_TRUE(db.SetManualTag(bakery, "gifts").has_value());
  ASSERT_TRUE(db.SetManualTransfer(fee, false).has_value());

  const rules::Engine engine =
      rules::New(config::Rules{.Rule = {
                                   {.Match = "COFFEE", .Tag = "coffee"},
                                   {.Match = "BAKERY", .Tag = "food"},
                                   {.Match = "FEE", .Tag = "fees", .Account = "card"},
                                   {.Transfer = true, .Counterparty = "SAVINGS*"},
                               }});
  int writes = 0;
  auto changed = Retag(engine, writes);
  ASSERT_TRUE(changed.has_value()) << changed.error().message;
  // The four are bakery, stale, fee and saving. stale loses both its tag and its flag but counts
  // once, as rows are counted and not fields.
  EXPECT_EQ(*changed, 4);
  // Shows that the counter does see writes, without which the zero after the second pass would
  // prove nothing.
  EXPECT_GT(writes, 0);
  EXPECT_EQ(RuleResults(), (std::vector<std::string>{
                               fmt::format("{}:coffee:0:", coffee),
                               fmt::format("{}:food:0:gifts", bakery),
                               fmt::format("{}::0:", stale),
                               fmt::format("{}:fees:0:", fee),
                               fmt::format("{}::0:", other),
                               fmt::format("{}::1:", saving),
                           }));
  // Manual overrides are neither read nor written.
  auto txns = db.Transactions({.AccountSlug = "card"});
  ASSERT_TRUE(txns.has_value());
  ASSERT_EQ(txns->size(), 1u);
  // An explicit false is not the same as no override; a pass that cleared it would leave an empty
  // optional here.
  EXPECT_EQ((*txns)[0].ManualTransfer, std::optional<bool>(false));

  auto again = Retag(engine, writes);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(*again, 0);
  EXPECT_EQ(writes, 0);
}

TEST_F(RetagTest, ChangingARuleCountsItsRowsWithOrWithoutManualTags) {
  Insert(main, "Coffee one", "coffee");
  const int64_t tagged = Insert(main, "coffee two", "coffee");
  Insert(main, "coffee cake", "cake");  // an earlier rule wins for this one
  Insert(main, "tea", "");
  ASSERT_TRUE(db.SetManualTag(tagged, "mine").has_value());
  const rules::Engine engine = rules::New(config::Rules{.Rule = {
                                                            {.Match = "*CAKE*", .Tag = "cake"},
                                                            {.Match = "COFFEE*", .Tag = "drinks"},
                                                        }});
  int writes = 0;
  auto changed = Retag(engine, writes);
  ASSERT_TRUE(changed.has_value());
  // Coffee one and coffee two go from coffee to drinks. The cake row matches both patterns but
  // keeps the first rule's tag, which it already has, and tea matches neither.
  EXPECT_EQ(*changed, 2);
  auto mine = db.Transactions({.Search = "coffee two"});
  ASSERT_TRUE(mine.has_value());
  ASSERT_EQ(mine->size(), 1u);
  EXPECT_EQ((*mine)[0].RuleTag, "drinks");
  EXPECT_EQ((*mine)[0].ManualTag, "mine");
}

TEST_F(RetagTest, NoRulesClearsOnlyRowsThatHadAResult) {
  Insert(main, "a", "x");
  Insert(main, "b", "", true);
  Insert(main, "c", "");
  int writes = 0;
  auto changed = Retag(rules::New(config::Rules{}), writes);
  ASSERT_TRUE(changed.has_value());
  // Row a loses a tag and row b only a flag; either alone makes a row count as changed. Row c had
  // neither.
  EXPECT_EQ(*changed, 2);
  auto untagged = db.Transactions({.Untagged = true});
  ASSERT_TRUE(untagged.has_value());
  EXPECT_EQ(untagged->size(), 3u);
  for (const auto& t : *untagged)
    EXPECT_FALSE(t.RuleTransfer);
}

TEST_F(RetagTest, FailureWritesNothing) {
  const int64_t a = Insert(main, "a", "");
  const int64_t b = Insert(main, "b", "");
  // The trigger refuses the update of b alone, so an update of a can succeed within the same
  // failing pass.
  ASSERT_TRUE(db.Exec(fmt::format("CREATE TRIGGER no_b BEFORE UPDATE ON transactions WHEN "
                                  "OLD.id = {} BEGIN SELECT RAISE(ABORT, 'locked'); END",
                                  b))
                  .has_value());
  const rules::Engine engine = rules::New(config::Rules{.Rule = {{.Match = "*", .Tag = "all"}}});
  auto changed = retagRows(db, engine);
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().message, fmt::format("apply rules to txn {}: locked", b));
  // Row a is still untagged although nothing blocked its own update: the pass keeps all of its
  // changes or none.
  EXPECT_EQ(RuleResults(),
            (std::vector<std::string>{fmt::format("{}::0:", a), fmt::format("{}::0:", b)}));

  // The trigger goes first, so that the second failure can come only from reading the rows.
  ASSERT_TRUE(db.Exec("DROP TRIGGER no_b; ALTER TABLE accounts RENAME TO gone").has_value());
  auto unread = retagRows(db, engine);
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error().message, "query transactions: no such table: accounts");
}

}  // namespace
}  // namespace orvex::importer

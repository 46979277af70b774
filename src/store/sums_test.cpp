// The kept sums: after every kind of write, by this build or another, they
// equal the sums of the rows as the listing gives them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "store/store.h"
#include "store/store_testing.h"

namespace orvex::store {
namespace {

using testing::StoreTest;

// Works by comparing two paths to the same figures: Kept asks the store for its tag sums, FromRows
// adds them up again from the listed rows, and both pass through Lines so that they compare as
// text. The first two tests run tables of steps on one database, each step starting from what the
// earlier ones left, and check again after each step. The others pin down what a refresh writes,
// what happens past the 64-bit range and how errors read. The fixture adds a second account to the
// one from StoreTest, so sums that leak between accounts show up.
class SumsTest : public StoreTest {
 protected:
  // The base set-up comes first, as the calls here use db. Each result is asserted before it is
  // dereferenced, because reading the value of a failed result is undefined.
  void SetUp() override {
    StoreTest::SetUp();
    auto id = db.UpsertAccount({.Slug = "savings", .Name = "Savings", .Currency = "EUR"});
    ASSERT_TRUE(id.has_value()) << id.error().message;
    savings = *id;
    auto f = db.SourceFile(savings, "savings/jan.csv", std::string(64, 'b'), "2024-02-01");
    ASSERT_TRUE(f.has_value()) << f.error().message;
    savingsFile = *f;
  }

  // Only the fingerprint and amount vary; date and text are fixed, since the sums depend on
  // neither.
  int64_t InsertSavings(std::string fingerprint, int64_t amount) {
    return Insert(testing::Txn(savings, savingsFile, std::move(fingerprint), "2024-01-05",
                               "interest", amount));
  }

  // "account tag transfer negative positive count" of every group, from
  // the listing's own rows.
  std::vector<std::string> FromRows() {
    // The key orders groups by account, then tag, then transfer mark. Kept is compared element by
    // element, so AllTagSums has to give its groups in this same order.
    std::map<std::tuple<int64_t, std::string, bool>, TagSums> groups;
    auto read = db.EachTransaction({}, [&](const model::Transaction& t) {
      TagSums& s = groups[{t.AccountID, t.Tag(), t.IsTransfer()}];
      // A new group starts from default sums. The right side is built in full from the old values
      // before it is assigned, so the totals carry over while Count grows; the amount is then
      // added to one side. Amounts -350 and -420 in one group end as Negative -770, Positive 0,
      // Count 2. A zero amount goes to Positive and changes only the count.
      s = {t.AccountID, t.Tag(), t.IsTransfer(), s.Negative, s.Positive, s.Count + 1};
      (t.AmountMinor < 0 ? s.Negative : s.Positive) += t.AmountMinor;
      return true;
    });
    EXPECT_TRUE(read.has_value());
    std::vector<TagSums> all;
    for (const auto& [key, s] : groups)
      all.push_back(s);
    return Lines(all);
  }

  static std::vector<std::string> Lines(const std::vector<TagSums>& sums) {
    std::vector<std::string> out;
    for (const TagSums& s : sums) {
      // The debug format quotes and escapes the tag, so an empty tag shows as "" and a line break
      // inside one, as in the manual tag used below, cannot pass for a new line.
      out.push_back(fmt::format("{} {:?} {} {} {} {}", s.AccountID, s.Tag, s.Transfer, s.Negative,
                                s.Positive, s.Count));
    }
    return out;
  }

  std::vector<std::string> Kept() {
    auto sums = db.AllTagSums();
    EXPECT_TRUE(sums.has_value()) << (sums ? "" : sums.error().message);
    // There are two ways to have no sums: the read failed, or it succeeded with an empty optional.
    // Both give a line that no group can produce, so the comparison with FromRows fails instead of
    // dereferencing nothing.
    if (!sums || !*sums)
      return {"<none>"};
    return Lines(**sums);
  }

  bool Recorded(std::string_view key) {
    auto value = db.Meta(key);
    EXPECT_TRUE(value.has_value());
    // The outer value tells whether the read worked, the inner one whether the key exists. A
    // failed read is reported above and then counts as not recorded.
    return value && value->has_value();
  }

  int64_t savings = 0;
  int64_t savingsFile = 0;
};

TEST_F(SumsTest, FollowEveryWrite) {
  // These are the first rows in, and the raw SQL steps below reach a and b by the literal ids 1
  // and 2. Inserting anything before them would make those steps hit other rows.
  const int64_t a = Insert("a", "2024-01-01", "coffee", -350);
  const int64_t b = Insert("b", "2024-01-02", "salary", 250000);
  const int64_t c = InsertSavings("c", 120);
  // Filled in by steps further down and captured by reference, so later steps see the ids once the
  // rows exist.
  int64_t d = 0;
  int64_t e = 0;
  // The manual work of a rebuild, carried by one matcher; 999 is no row.
  const auto carry = [&](std::vector<std::pair<int64_t, Override>> overrides) {
    // One matcher takes all the entries and Finish is called once after the last. The first use
    // passes row a twice with other ids in between, so repeated entries for a row must also leave
    // the sums equal to the rows.
    OverrideMatcher matcher(db);
    for (const auto& [id, o] : overrides)
      ASSERT_TRUE(matcher.Apply(id, o).has_value());
    ASSERT_TRUE(matcher.Finish().has_value());
  };
  struct Step {
    std::string name;
    std::function<void()> write;
    // False follows rule results and raw SQL on rows the record already covers; manual tags and
    // marks leave it true. True does not mean the record is usable: the last step stores text that
    // does not parse, and the sums must still be right.
    bool tagsKept;  // whether the tag record is still in meta afterwards
  };
  // clang-format off
  const Step steps[] = {
      {"no record yet",                [] {},                                                              false},
      {"refreshed",                    [&] { ASSERT_TRUE(db.RefreshSums()); },                             true},
      {"a row added after the record", [&] { d = Insert("d", "2024-01-03", "coffee", -420); },             true},
      {"rule results written",         [&] { ASSERT_TRUE(db.ApplyRuleResults({{.ID = a, .Tag = "food"},
                                                                              {.ID = d, .Tag = "food"}})); }, false},
      {"refreshed again",              [&] { ASSERT_TRUE(db.RefreshSums()); },                             true},
      {"a manual tag",                 [&] { ASSERT_TRUE(db.SetManualTag(b, "pay day\n2")); },             true},
      {"a manual tag on no row",       [&] { ASSERT_TRUE(db.SetManualTag(999, "x")); },                    true},
      {"marked as a transfer",         [&] { ASSERT_TRUE(db.SetManualTransfer(c, true)); },                true},
      {"marked as none",               [&] { ASSERT_TRUE(db.SetManualTransfer(c, false)); },               true},
      {"the manual tag cleared",       [&] { ASSERT_TRUE(db.SetManualTag(b, "")); },                       true},
      {"a group emptied by a tag",     [&] { ASSERT_TRUE(db.SetManualTag(c, "interest")); },               true},
      {"overrides cleared",            [&] { ASSERT_TRUE(db.ClearOverrides(c)); },                         true},
      {"many tagged at once",          [&] { const int64_t ids[] = {a, c, 999};
                                             // Rows a and c exist and 999 does not, so two of the
                                             // three ids count.
                                             EXPECT_EQ(db.SetManualTags(ids, "bulk").value(), 2); },     true},
      {"many untagged at once",        [&] { const int64_t ids[] = {c};
                                             EXPECT_EQ(db.SetManualTags(ids, "").value(), 1); },          true},
      {"one row twice at once",        [&] { const int64_t ids[] = {a, a};
                                             // The result counts entries, not distinct rows: a
                                             // given twice yields 2.
                                             EXPECT_EQ(db.SetManualTags(ids, "twice").value(), 2); },     true},
      {"back to the rules' tag",       [&] { const int64_t ids[] = {a, d};
                                             EXPECT_EQ(db.SetManualTags(ids, "").value(), 2); },          true},
      {"overrides carried over",       [&] { carry({{a, {.ManualTag = "carried"}},
                                                    {c, {.ManualTag = "carried", .ManualTransfer = true}},
                                                    {999, {.ManualTag = "x"}},
                                                    {a, {.ManualTransfer = false}}}); },     true},
      {"a row after it tagged",        [&] { e = Insert("e", "2024-01-04", "tea", -200);
                                             // The last refresh took in a to d, so e is tagged
                                             // while it lies beyond the record.
                                             ASSERT_TRUE(db.SetManualTag(e, "drinks")); },             true},
      {"carried over, one after it",   [&] { carry({{e, {.ManualTag = "tea"}}, {b, {.ManualTag = "pay"}}}); }, true},
      {"an amount changed outside",    [&] { ASSERT_TRUE(db.Exec("UPDATE transactions SET amount_minor = 1 "
                                                                 "WHERE id = 1")); },                  false},
      {"refreshed once more",          [&] { ASSERT_TRUE(db.RefreshSums()); },                             true},
      {"a row after it removed",       [&] { const int64_t f = Insert("f", "2024-01-06", "gone", -1);
                                             // The record never included f, so adding and deleting
                                             // it leaves the record in place.
                                             ASSERT_TRUE(db.Exec(fmt::format("DELETE FROM transactions "
                                                                             "WHERE id = {}", f))); },   true},
      {"a row removed outside",        [&] { ASSERT_TRUE(db.Exec("DELETE FROM transactions "
                                                                 "WHERE id = 2")); },                  false},
      {"a record that does not read",  [&] { ASSERT_TRUE(db.SetMeta("tag_sums", "3\n1 x\n")); },         true},
  };
  // clang-format on
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // An ASSERT inside a step returns only from that step's lambda, so the checks below still run
    // after a failed write.
    step.write();
    EXPECT_EQ(Recorded("tag_sums"), step.tagsKept);
    EXPECT_EQ(Kept(), FromRows());
    auto sums = db.AllSums();
    ASSERT_TRUE(sums.has_value()) << sums.error().message;
    // Counting must agree with the length of the listing under the same filter, including an
    // account that does not exist and a page cut by Limit and Skip, where the count is that of the
    // page and not of all matches.
    for (const Filter& f : {Filter{}, Filter{.AccountSlug = "main"}, Filter{.Untagged = true},
                            Filter{.AccountSlug = "savings", .Untagged = true},
                            Filter{.AccountSlug = "none"}, Filter{.Limit = 2, .Skip = 1}}) {
      auto n = db.CountTransactions(f);
      ASSERT_TRUE(n.has_value()) << n.error().message;
      EXPECT_EQ(*n, static_cast<int64_t>(db.Transactions(f).value().size()))
          << f.AccountSlug << " " << f.Untagged << " " << f.Limit;
    }
    // The effective tag, transfer mark and currency, as the rows say them.
    const auto all = db.Transactions({}).value();
    const std::vector<Filter> narrowed = {
        {.Transfers = false},
        {.Transfers = true},
        {.Untagged = true, .Transfers = false},
        {.Tag = "food"},
        {.AccountSlug = "main", .Tag = "bulk", .Transfers = false},
        {.Currency = "EUR"},
        {.Currency = "USD"},
        {.Tag = "carried", .Currency = "EUR", .Transfers = false},
    };
    for (const Filter& f : narrowed) {
      // The transfer filter has three states, printed as -1 when unset and otherwise as 0 or 1.
      SCOPED_TRACE(fmt::format("{} {} {} {}", f.Untagged,
                               f.Transfers.has_value() ? *f.Transfers : -1, f.Tag, f.Currency));
      int64_t want = 0;
      for (const model::Transaction& t : all) {
        // Each unset field of the filter lets every row through. For the tag "food", rows a and d
        // give 2 after the rule results; once a is tagged "bulk" by hand only d is left, giving 1.
        want += (f.AccountSlug.empty() || t.AccountSlug == f.AccountSlug) &&
                        (!f.Untagged || t.Tag().empty()) &&
                        (!f.Transfers || t.IsTransfer() == *f.Transfers) &&
                        (f.Tag.empty() || t.Tag() == f.Tag) &&
                        (f.Currency.empty() || t.Currency == f.Currency)
                    ? 1
                    : 0;
      }
      EXPECT_EQ(db.CountTransactions(f).value(), want);
      EXPECT_EQ(static_cast<int64_t>(db.Transactions(f).value().size()), want);
    }
    // The set drops duplicates and sorts, so Tags must return each tag once, in byte order and
    // without the empty one.
    std::set<std::string> tags;
    for (const model::Transaction& t : all) {
      if (!t.Tag().empty())
        tags.insert(t.Tag());
    }
    EXPECT_EQ(db.Tags().value(), std::vector<std::string>(tags.begin(), tags.end()));
    for (const int64_t id : {account, savings}) {
      auto exact = db.Sums(id);
      ASSERT_TRUE(exact.has_value());
      // An account absent from the map is taken as default sums, so leaving one out is accepted
      // only if its exact sums agree with that.
      const AccountSums kept = sums->contains(id) ? sums->at(id) : AccountSums{};
      EXPECT_EQ(kept.Balance, exact->Balance) << id;
      EXPECT_EQ(kept.Count, exact->Count) << id;
    }
  }
}

// Rows stored through InsertTransactions are summed as they go in; whatever
// happens to them before the sums are kept, the records come out as if
// every row had been read.
TEST_F(SumsTest, RowsSummedAsStoredMatchTheRowsRead) {
  // Runs on across all calls of rows, which keeps every generated fingerprint unique in the test
  // and varies the mix from chunk to chunk.
  int serial = 0;
  // n rows over both accounts, with rule tags and marks of every kind.
  const auto rows = [&](int n) {
    std::vector<model::Transaction> out;
    for (int i = 0; i < n; ++i, ++serial) {
      // Every third row goes to savings. Serial 5 is in main with 1005 and "tag 5"; serial 6 is in
      // savings with -6, "tag 6" and a transfer mark; serial 8 is in main with -8 and no tag.
      const bool main = serial % 3 != 0;
      model::Transaction t = testing::Txn(main ? account : savings, main ? file : savingsFile,
                                          fmt::format("t{}", serial), "2024-01-07", "row",
                                          serial % 5 == 0 ? 1000 + serial : -serial);
      t.RuleTag = serial % 4 == 0 ? "" : fmt::format("tag {}", serial % 7);
      t.RuleTransfer = serial % 6 == 0;
      out.push_back(std::move(t));
    }
    return out;
  };
  const auto store = [&](const std::vector<model::Transaction>& txns) {
    auto added = db.InsertTransactions(txns);
    ASSERT_TRUE(added.has_value()) << added.error().message;
  };
  const auto lastID = [&] { return db.LastTransactionID().value(); };
  struct Step {
    std::string name;
    std::function<void()> write;
  };
  // clang-format off
  const Step steps[] = {
      {"a first import",                   [&] { store(rows(150)); }},
      {"rows after the record",            [&] { store(rows(70)); store(rows(3)); }},
      {"a chunk holding a stored row",     [&] { auto txns = rows(64); txns[10].Fingerprint = "t5";
                                                 // Serial 5 went to main in the first import, as 5 %
                                                 // 3 is 2, so the copy is put on main too, whichever
                                                 // account row 10 had.
                                                 txns[10].AccountID = account; store(txns); }},
      {"a rule result written after",      [&] { store(rows(64)); ASSERT_TRUE(db.ApplyRuleResults(
                                                     {{.ID = lastID(), .Tag = "changed"}})); }},
      {"a manual tag on a new row",        [&] { store(rows(64)); ASSERT_TRUE(db.SetManualTag(lastID(), "mine")); }},
      {"a file taken out again",           [&] { store(rows(64));
                                                 // Read between the two stores: the first 64 rows are
                                                 // in by then, the 128 that follow are not.
                                                 auto start = db.ReadFileStart(account, "main/jan.csv");
                                                 ASSERT_TRUE(start.has_value()) << start.error().message;
                                                 store(rows(128));
                                                 ASSERT_TRUE(db.UndoFile(*start)); }},
      {"rows of a savepoint rolled back",  [&] { store(rows(64));
                                                 { auto mark = db.Mark(); ASSERT_TRUE(mark.has_value());
                                                   // The rollback does not rewind serial, so the rows
                                                   // stored next differ from the undone ones, and any
                                                   // sums left over from those would show.
                                                   store(rows(64)); mark->Rollback(); }
                                                 store(rows(64)); }},
      {"rows of a savepoint, none after",  [&] { store(rows(64));
                                                 auto mark = db.Mark(); ASSERT_TRUE(mark.has_value());
                                                 // Here nothing is stored after the rollback, so the
                                                 // refresh comes straight after the undone rows.
                                                 store(rows(64)); mark->Rollback(); }},
      {"rows of a transaction rolled back", [&] { { auto tx = db.Begin(); ASSERT_TRUE(tx.has_value());
                                                    // The block ends without a commit, and tx going out
                                                    // of scope rolls the rows back.
                                                    store(rows(64)); }
                                                  store(rows(64)); }},
      {"a row stored outside",             [&] { store(rows(64)); Insert("outside", "2024-01-08", "x", -5); }},
  };
  // clang-format on
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.write();
    ASSERT_TRUE(db.RefreshSums());
    const auto kept = std::pair(db.Meta("account_sums").value(), db.Meta("tag_sums").value());
    // Both records must go before the second refresh. A refresh leaves a current record alone, so
    // without this the kept text would be compared with itself; now it has to be built anew from
    // the rows.
    ASSERT_TRUE(db.Exec("DELETE FROM meta WHERE key IN ('account_sums', 'tag_sums')"));
    ASSERT_TRUE(db.RefreshSums());
    EXPECT_EQ(kept, std::pair(db.Meta("account_sums").value(), db.Meta("tag_sums").value()));
    EXPECT_EQ(Kept(), FromRows());
  }
}

TEST_F(SumsTest, RefreshWritesOnlyWhatChanged) {
  Insert("a", "2024-01-01", "coffee", -350);
  ASSERT_TRUE(db.RefreshSums());
  // SQLite counts every row inserted, updated or deleted on this connection, so even rewriting a
  // record with the same text would raise the number.
  const int64_t before = sqlite3_total_changes64(rawHandle(db));
  ASSERT_TRUE(db.RefreshSums());
  EXPECT_EQ(sqlite3_total_changes64(rawHandle(db)), before);
  ASSERT_TRUE(db.AllSums());
  ASSERT_TRUE(db.AllTagSums());
  EXPECT_EQ(sqlite3_total_changes64(rawHandle(db)), before);

  // A new row moves both records on.
  Insert("b", "2024-01-02", "tea", -100);
  ASSERT_TRUE(db.RefreshSums());
  // One change for the inserted row and one for each of the two records.
  EXPECT_EQ(sqlite3_total_changes64(rawHandle(db)), before + 3);
  // Account 1 holds -350 - 100 = -450 over two rows.
  EXPECT_EQ(db.Meta("account_sums").value(), "2\n1 -450 2\n");
  // Both rows are untagged and unmarked, so they share one group, with -450 on the negative side,
  // 0 on the positive and a count of 2.
  EXPECT_EQ(db.Meta("tag_sums").value(), "2\n1 0 -450 0 2 0 \n");
}

TEST_F(SumsTest, BeyondSixtyFourBits) {
  // The largest value still fits and is recorded; the 1 added after the refresh takes the total
  // out of range.
  Insert("a", "2024-01-01", "x", INT64_MAX);
  ASSERT_TRUE(db.RefreshSums());
  Insert("b", "2024-01-02", "y", 1);
  // The record and the row after it overflow: the index says which account.
  auto sums = db.AllSums();
  ASSERT_FALSE(sums.has_value());
  EXPECT_EQ(sums.error().message, "total of main exceeds the representable range");
  auto tags = db.AllTagSums();
  ASSERT_TRUE(tags.has_value()) << tags.error().message;
  // Unlike AllSums, the tag sums report the overflow as a success without a value, so callers must
  // check both levels.
  EXPECT_FALSE(tags->has_value());
  // A record is never written past the range; the last one stays.
  ASSERT_TRUE(db.RefreshSums());
  // The refresh succeeds although it cannot take in the second row, and the record still describes
  // the first row alone.
  EXPECT_EQ(db.Meta("account_sums").value(), "1\n1 9223372036854775807 1\n");
}

TEST_F(SumsTest, FailuresNameTheirStep) {
  ASSERT_TRUE(db.Exec("DROP TABLE meta"));
  auto refreshed = db.RefreshSums();
  ASSERT_FALSE(refreshed.has_value());
  // RefreshSums puts its own step in front of the same read error that AllSums returns bare below.
  EXPECT_EQ(refreshed.error().message, "keep sums: read meta account_sums: no such table: meta");
  auto sums = db.AllSums();
  ASSERT_FALSE(sums.has_value());
  EXPECT_EQ(sums.error().message, "read meta account_sums: no such table: meta");
}

}  // namespace
}  // namespace orvex::store

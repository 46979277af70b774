// The browser model driven by key sequences against a real index in a
// temporary folder: loading, views, filters, tagging, transfer marks, search,
// re-tagging, import, failures on the status line, resizing and the screen
// text.
#include "tui/model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "importer/importer.h"
#include "parser/parser.h"
#include "testutil/testutil.h"
#include "tui/cellwidth.h"
#include "tui/internal.h"

namespace orvex::tui {
namespace {

// "2024-01-02;TEXT;-350" per line; a line without three fields fails the file.
class LinesParser : public parser::Parser {
 public:
  // Collects the rows of the whole file first and hands them to the sink in one call at the end. A
  // malformed line therefore returns its error before the sink has seen a single row, so a file
  // counts either in full or not at all. The account argument is ignored: the format is the same
  // for whichever account uses it.
  Status ParseFile(parser::Statement& file, const config::Account&,
                   parser::RowSink& sink) override {
    std::ifstream in(file.Path());
    std::vector<parser::RawTxn> rows;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      // Splitting with getline keeps an empty field in the middle ("a;;1" gives three parts) but
      // yields none after a trailing separator ("a;b;" gives two), and an empty line gives zero
      // parts. The last two fail the field count below.
      for (std::string part; std::getline(ss, part, ';');)
        f.push_back(part);
      if (f.size() != 3)
        return Failf("line {}: want 3 fields, got {}", n, f.size());
      // The third field is in minor units already, so -350 means -3.50 in an account of two
      // digits. std::stoll throws on text that is no number, so the test data has to keep this
      // field an integer.
      rows.push_back(
          parser::RawTxn{.Date = f[0], .Description = f[1], .AmountMinor = std::stoll(f[2])});
    }
    return sink.Take(rows);
  }
};

// Called from the SetUp of the import tests, which runs once per test in the same process. The
// function-local static makes the registration happen on the first call and turns later calls into
// no-ops, so the name is registered a single time however many import tests run.
void RegisterLinesParser() {
  static const bool kOnce = [] {
    // The name has to equal the parser key in kBankToml and the Parser of the account built in
    // ImportTest::SetUp, since an account finds its parser by this text.
    parser::Register("tuilines",
                     [](const config::Account&) -> Result<std::unique_ptr<parser::Parser>> {
                       return std::make_unique<LinesParser>();
                     });
    return true;
  }();
  (void)kOnce;
}

// Has to say the same as the rules built in SetUp. The rows are tagged from those in memory, while
// the r key reads this text from disk; RetagReadsRulesTomlAgain expects "0 rows changed" from a
// first r, which holds just as long as both give the same tags.
constexpr std::string_view kRulesToml =
    "[[rule]]\nmatch = \"COFFEE*\"\ntag = \"coffee\"\n"
    "[[rule]]\nmatch = \"SALARY\"\ntag = \"income\"\n"
    "[[rule]]\nmatch = \"TRANSFER*\"\ntag = \"transfer\"\ntransfer = true\n";

class BrowserTest : public ::testing::Test {
 protected:
  // Opens an index in the temporary folder and prepares the rules in memory and on disk. The index
  // starts without accounts or rows, so a test adds what it needs before it opens a model. The
  // ASSERT is fatal: when the index cannot be opened, the test body does not run.
  void SetUp() override {
    auto opened = store::Open(root.str() + "/.orvex/index.db");
    ASSERT_TRUE(opened) << opened.error().message;
    db = std::move(*opened);
    rules.Rule = {
        {.Match = "COFFEE*", .Tag = "coffee"},
        {.Match = "SALARY", .Tag = "income"},
        {.Match = "TRANSFER*", .Tag = "transfer", .Transfer = true},
    };
    engine = rules::New(rules);
    // The same rules on disk, where r reads them again.
    testutil::WriteFile(root.str() + "/rules.toml", kRulesToml);
  }

  // Stores an account of two minor digits together with one source file for it, because a
  // transaction names both ids. The file's id is kept in files, where AddTxn looks it up. The
  // checks are EXPECT and not ASSERT since a fatal assertion needs a function that returns void.
  int64_t AddAccount(const std::string& slug, const std::string& name, const std::string& cur) {
    auto id = db.UpsertAccount({.Slug = slug, .Name = name, .Currency = cur, .MinorDigits = 2});
    EXPECT_TRUE(id) << id.error().message;
    auto file = db.SourceFile(*id, slug + "/seed.csv", "sum", "2024-04-01T00:00:00Z");
    EXPECT_TRUE(file) << file.error().message;
    files[*id] = *file;
    return *id;
  }

  // Inserts one row tagged by the rules in memory. Ids follow the order of the calls, and several
  // tests rely on that by naming rows 2, 3 and 4 outright. The account must be in files
  // beforehand: operator[] would otherwise add it with a source file id of 0.
  void AddTxn(int64_t account, const std::string& date, const std::string& desc, int64_t amount) {
    model::Transaction t;
    t.AccountID = account;
    t.SourceFileID = files[account];
    // Numbered from seq, so two rows alike in date, text and amount still get different
    // fingerprints, such as fp5 and fp6.
    t.Fingerprint = "fp" + std::to_string(++seq);
    t.Date = date;
    t.Description = desc;
    t.AmountMinor = amount;
    // The empty account slug is enough here because the rules of SetUp name no account. The result
    // is copied into the row's own fields before the insert, so the listing shows rule tags
    // without a retag.
    const rules::Engine::Applied applied = engine.ApplyTxn("", t);
    t.RuleTag = applied.Tag;
    t.RuleTransfer = applied.Transfer;
    auto ins = db.InsertTransaction(t);
    ASSERT_TRUE(ins) << ins.error().message;
  }

  // Three accounts, two currencies, a transfer pair the rules recognise.
  // Newest first: COFFEE, SALARY, FROM CHECKING, TO SAVINGS, INTEREST, HOTEL.
  void Seed() {
    // On an empty index the accounts get the ids 1, 2 and 3 in this order, which
    // AccountsShowTheBanksBalance uses as plain numbers.
    const int64_t checking = AddAccount("checking", "Main checking", "EUR");
    const int64_t savings = AddAccount("savings", "Savings", "EUR");
    const int64_t travel = AddAccount("travel", "Travel card", "USD");
    // The amounts give the balances the accounts view is checked for: checking -350 + 250000 -
    // 50000 = 199650, shown as 1996.50; savings 50000 + 120 = 50120, shown as 501.20; travel
    // -120.00. The two transfer rows share a date, and the one inserted later is listed first.
    AddTxn(checking, "2024-03-05", "COFFEE SHOP", -350);
    AddTxn(checking, "2024-03-04", "SALARY", 250000);
    AddTxn(checking, "2024-03-03", "TRANSFER TO SAVINGS", -50000);
    AddTxn(savings, "2024-03-03", "TRANSFER FROM CHECKING", 50000);
    AddTxn(savings, "2024-03-02", "INTEREST", 120);
    AddTxn(travel, "2024-03-01", "HOTEL", -12000);
  }

  // Builds a model the way Run does, but without a screen and without starting Corpus or Learned.
  // Searches in most tests therefore read the index, and no proposed tags appear. The size comes
  // as a message after the reload, as a terminal would send it; the table heights and column
  // widths follow from it.
  Model Open(int width = 100, int height = 30) {
    Model m = New(root.str(), db, accounts, engine);
    Status loaded = reload(m);
    EXPECT_TRUE(loaded) << loaded.error().message;
    m.Update(SizeMsg{width, height});
    return m;
  }

  // Open, with what the index's tags teach learned.
  Model OpenLearned() {
    Model m = Open();
    // The learning reads the tags stored in the index, so hand tags have to be written before this
    // call. Wait blocks until the thread is done, which makes the next key see a finished result.
    // A null result would mean that nothing was learned, and the tests using this helper need at
    // least one rule.
    m.Learned.Start(root.str() + "/.orvex/index.db", engine);
    EXPECT_NE(m.Learned.Wait(), nullptr);
    return m;
  }

  // Renames the transactions table away, so every query of it fails.
  void BreakIndex() { ASSERT_TRUE(db.Exec("ALTER TABLE transactions RENAME TO gone")); }
  void RepairIndex() { ASSERT_TRUE(db.Exec("ALTER TABLE gone RENAME TO transactions")); }

  // Declared before db so that it is destroyed after it: members go in reverse order, and the
  // connection has to end before its folder does.
  testutil::TempDir root;
  store::DB db;
  config::Rules rules;
  // New takes the engine by value, so a model has its own copy. An r pressed in a model changes
  // that copy and leaves this one as SetUp built it for the next model opened.
  rules::Engine engine;
  std::vector<config::Account> accounts;
  // The source file id of each account id, filled by AddAccount or by hand where a test stores an
  // account itself.
  std::map<int64_t, int64_t> files;
  int seq = 0;
};

// Feeds the keys to Update one at a time, as if typed, and returns the command of the last one. A
// Quit from an earlier key would go unnoticed, and an empty list gives None.
Cmd Press(Model& m, const std::vector<std::string>& keys) {
  Cmd last = Cmd::None;
  for (const std::string& k : keys)
    last = m.Update(Key(k));
  return last;
}

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> out;
  std::stringstream ss(screen);
  for (std::string line; std::getline(ss, line);)
    out.push_back(line);
  return out;
}

// Reads one cell of each row the table holds. For the transactions table that is the window on
// screen and not the whole listing, so a test that wants all rows needs a screen high enough for
// them. The column is not checked against the row's length.
std::vector<std::string> Column(const Table& t, std::size_t col) {
  std::vector<std::string> out;
  for (const Row& r : t.Rows())
    out.push_back(r[col]);
  return out;
}

TEST_F(BrowserTest, FirstScreenIsTheAccountsView) {
  Seed();
  Model m = Open(100, 10);
  EXPECT_EQ(m.Screen(),
            " orvex · accounts \n"
            " Account               Balance         Cur   Txns    Bank            On         \n"
            " Main checking         1996.50         EUR   3                                  \n"
            " Savings               501.20          EUR   2                                  \n"
            " Travel card           -120.00         USD   1                                  \n"
            "  \n"
            " enter open · 2 transactions · 3 report · i import · r retag · q quit · ? keys ");
  const Frame f = m.View();
  EXPECT_TRUE(f[0][0].A.Bold);
  EXPECT_TRUE(f[2][0].A.Bold) << "cursor row";
  EXPECT_EQ(f[2][0].A.Fg, 15);
  EXPECT_EQ(f[2][0].A.Bg, 62);
  EXPECT_TRUE(f[5][0].A.Faint) << "status";
  EXPECT_TRUE(f[6][0].A.Faint) << "help";
}

// The balance an account's statements state last, beside the rows' sum,
// marked where the rows up to its day sum to another figure: the later
// statement of checking counts, and its row of a later day does not.
TEST_F(BrowserTest, AccountsShowTheBanksBalance) {
  Seed();
  // Records a statement of a single day with the given closing balance. The source file is stored
  // first because RecordStatement ties the statement to that file's id.
  const auto state = [&](int64_t account, const std::string& path, const std::string& to,
                         int64_t closing) {
    auto file = db.SourceFile(account, path, "sum", "2024-04-01T00:00:00Z");
    ASSERT_TRUE(file) << file.error().message;
    model::Statement st{.Path = path, .Recorded = true, .Sum = 0, .Closing = closing};
    st.From = st.To = to;
    ASSERT_TRUE(db.RecordStatement(*file, st));
  };
  // The rows of checking up to this day sum to 250000 - 50000 = 200000, equal to the closing
  // balance, so no mark appears; the coffee row of 03-05 is left out. The February statement is
  // recorded afterwards and still loses, so the statement's date decides and not the order of
  // recording. Travel states -110.00 against rows of -120.00 and gets the "!".
  state(1, "checking/mar.csv", "2024-03-04", 200000);  // the rows up to 03-04
  state(1, "checking/feb.csv", "2024-02-29", 100);
  state(3, "travel/mar.csv", "2024-03-01", -11000);  // the rows say -120.00
  Model m = Open(100, 10);
  const Table& t = m.TableOf(ViewKind::Accounts);
  EXPECT_EQ(Column(t, 4), (std::vector<std::string>{"2000.00", "", "-110.00 !"}));
  EXPECT_EQ(Column(t, 5), (std::vector<std::string>{"2024-03-04", "", "2024-03-01"}));
}

TEST_F(BrowserTest, EmptyIndex) {
  Model m = Open();
  EXPECT_TRUE(m.TableOf(ViewKind::Accounts).Rows().empty());
  EXPECT_TRUE(m.TableOf(ViewKind::Txns).Rows().empty());
  EXPECT_TRUE(m.TableOf(ViewKind::Report).Rows().empty());
  // With no rows there is nothing under the cursor, and selected says so with a null pointer.
  // Callers have to test for it before they read the row.
  EXPECT_EQ(selected(m), nullptr);
  Press(m, {"2"});
  EXPECT_EQ(title(m), "orvex · transactions · all accounts · 0 rows");
  // Keys that act on the row under the cursor. Without one they must not open an input, set a
  // status or report an error.
  for (const char* k : {"t", "x", "c", "enter"}) {
    Press(m, {k});
    EXPECT_EQ(m.Input, InputKind::None) << k;
    EXPECT_EQ(m.StatusText, "") << k;
    EXPECT_FALSE(m.Err) << k;
  }
  Press(m, {"1", "enter"});
  EXPECT_EQ(m.Current, ViewKind::Accounts) << "enter on an empty accounts table";
}

TEST_F(BrowserTest, TablesShowTheIndex) {
  Seed();
  Model m = Open();
  // Newest day first. The two rows of 2024-03-03 tell how a tie is settled: the savings row,
  // inserted after the checking row, comes before it.
  EXPECT_EQ(Column(m.TableOf(ViewKind::Txns), 0),
            (std::vector<std::string>{"2024-03-05", "2024-03-04", "2024-03-03", "2024-03-03",
                                      "2024-03-02", "2024-03-01"}));
  EXPECT_EQ(Column(m.TableOf(ViewKind::Txns), 1),
            (std::vector<std::string>{"checking", "checking", "savings", "checking", "savings",
                                      "travel"}));
  EXPECT_EQ(Column(m.TableOf(ViewKind::Txns), 2),
            (std::vector<std::string>{"-3.50", "2500.00", "500.00", "-500.00", "1.20", "-120.00"}));
  EXPECT_EQ(Column(m.TableOf(ViewKind::Txns), 3),
            (std::vector<std::string>{"coffee", "income", "transfer", "transfer", "", ""}));
  EXPECT_EQ(Column(m.TableOf(ViewKind::Txns), 4),
            (std::vector<std::string>{"", "", "T", "T", "", ""}));
  // Transfers left out; one TOTAL row per currency after all tag rows.
  const std::vector<Row> want = {
      {"coffee", "EUR", "3.50", "0.00", "-3.50", "1"},
      {"(untagged)", "EUR", "0.00", "1.20", "1.20", "1"},
      {"income", "EUR", "0.00", "2500.00", "2500.00", "1"},
      {"(untagged)", "USD", "120.00", "0.00", "-120.00", "1"},
      {"TOTAL", "EUR", "3.50", "2501.20", "2497.70", ""},
      {"TOTAL", "USD", "120.00", "0.00", "-120.00", ""},
  };
  // The columns are tag, currency, out, in, net and number of rows. The pair of 500.00 transfers
  // is in none of them: EUR takes in 2500.00 + 1.20 = 2501.20 and spends 3.50, a net of 2497.70.
  // Currencies are not added together, so "(untagged)" and TOTAL appear once for EUR and once for
  // USD.
  EXPECT_EQ(m.TableOf(ViewKind::Report).Rows(), want);
}

// The report follows the account, untagged and search filter and every
// override, the same whether the index keeps its sums or has none to give.
TEST_F(BrowserTest, ReportFollowsFiltersAndOverrides) {
  Seed();
  // The keys start from a fresh model in the accounts view, and want is the whole report table
  // afterwards. An empty want means that no row is left, not even a TOTAL.
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    std::vector<Row> want;
  };
  // Rows that several cases share. A case that moves one of these amounts has to write its own row
  // in place of the shared one.
  const Row totalUSD = {"TOTAL", "USD", "120.00", "0.00", "-120.00", ""};
  const Row hotel = {"(untagged)", "USD", "120.00", "0.00", "-120.00", "1"};
  const Row interest = {"(untagged)", "EUR", "0.00", "1.20", "1.20", "1"};
  const Row income = {"income", "EUR", "0.00", "2500.00", "2500.00", "1"};
  // clang-format off
  const Case cases[] = {
      {"every account",         {"3"},                             {{"coffee", "EUR", "3.50", "0.00", "-3.50", "1"}, interest, income, hotel,
                                                                    {"TOTAL", "EUR", "3.50", "2501.20", "2497.70", ""}, totalUSD}},
      {"one account",           {"enter", "3"},                    {{"coffee", "EUR", "3.50", "0.00", "-3.50", "1"}, income,
                                                                    {"TOTAL", "EUR", "3.50", "2500.00", "2496.50", ""}}},
      {"untagged only",         {"u", "3"},                        {interest, hotel, {"TOTAL", "EUR", "0.00", "1.20", "1.20", ""}, totalUSD}},
      {"an account, untagged",  {"down", "enter", "u", "3"},       {interest, {"TOTAL", "EUR", "0.00", "1.20", "1.20", ""}}},
      {"a search",              {"/", "i", "n", "t", "enter", "3"}, {interest, {"TOTAL", "EUR", "0.00", "1.20", "1.20", ""}}},
      {"a manual tag",          {"2", "t", "ctrl+u", "t", "e", "a", "enter", "3"},
                                                                   {{"tea", "EUR", "3.50", "0.00", "-3.50", "1"}, interest, income, hotel,
                                                                    {"TOTAL", "EUR", "3.50", "2501.20", "2497.70", ""}, totalUSD}},
      {"a manual tag taken off", {"2", "down", "t", "x", "enter", "t", "ctrl+u", "enter", "3"},
                                                                   {{"coffee", "EUR", "3.50", "0.00", "-3.50", "1"}, interest, income, hotel,
                                                                    {"TOTAL", "EUR", "3.50", "2501.20", "2497.70", ""}, totalUSD}},
      {"a row made a transfer", {"2", "down", "down", "down", "down", "x", "3"},
                                                                   {{"coffee", "EUR", "3.50", "0.00", "-3.50", "1"}, income, hotel,
                                                                    {"TOTAL", "EUR", "3.50", "2500.00", "2496.50", ""}, totalUSD}},
      {"a transfer made none",  {"2", "down", "down", "x", "3"},   {{"coffee", "EUR", "3.50", "0.00", "-3.50", "1"}, interest, income,
                                                                    {"transfer", "EUR", "0.00", "500.00", "500.00", "1"}, hotel,
                                                                    {"TOTAL", "EUR", "3.50", "3001.20", "2997.70", ""}, totalUSD}},
      // A search's report reads its rows by id, as they are now.
      {"a search, a row tagged by hand", {"/", "e", "enter", "2", "t", "ctrl+u", "t", "e", "a", "enter", "3"},
                                                                   {{"tea", "EUR", "3.50", "0.00", "-3.50", "1"}, interest, hotel,
                                                                    {"TOTAL", "EUR", "3.50", "1.20", "-2.30", ""}, totalUSD}},
      {"a search, a row made a transfer", {"/", "e", "enter", "2", "x", "3"},
                                                                   {interest, hotel, {"TOTAL", "EUR", "0.00", "1.20", "1.20", ""}, totalUSD}},
      // A third of the rows or fewer: read by their ids.
      {"a search of few rows, a row tagged by hand", {"/", "c", "o", "enter", "2", "t", "ctrl+u", "t", "e", "a", "enter", "3"},
                                                                   {{"tea", "EUR", "3.50", "0.00", "-3.50", "1"}, {"TOTAL", "EUR", "3.50", "0.00", "-3.50", ""}}},
      {"a search of few rows, a row made a transfer", {"/", "c", "o", "enter", "2", "x", "3"}, {}},
  };
  // clang-format on
  for (const bool kept : {true, false}) {
    // Runs the same cases twice, with the tag sums stored in the index and without them, to hold
    // both ways of building the report to one result.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (kept ? ", sums kept" : ", no sums kept"));
      // A new model does not undo what an earlier case wrote to the index, so the overrides are
      // taken off here. This has to come before RefreshSums, or the stored sums would include the
      // tags of the case before.
      ASSERT_TRUE(db.Exec("UPDATE transactions SET manual_tag = NULL, manual_transfer = NULL"));
      // Emptying meta removes the stored tag_sums entry, and the report then has to add up the
      // rows themselves.
      ASSERT_TRUE(kept ? db.RefreshSums() : db.Exec("DELETE FROM meta"));
      Model m = Open();
      // The searches are chosen by size: "e" is in all descriptions but SALARY and finds five of
      // six rows, while "co" finds COFFEE SHOP alone, one of six. They fall on either side of the
      // third at which rows are read by their ids.
      Press(m, c.keys);
      EXPECT_FALSE(m.Err) << m.Err->message;
      EXPECT_EQ(m.Current, ViewKind::Report);
      EXPECT_EQ(m.TableOf(ViewKind::Report).Rows(), c.want);
      // An override must leave the sums as it found them: still present when they were kept, and
      // not brought into being when there were none.
      EXPECT_EQ(db.Meta("tag_sums").value().has_value(), kept) << "kept up by the overrides";
    }
  }
}

// Accounts of one currency with different digits: a tag's row prints with
// the digits of its newest row's account, as the rows give it.
TEST_F(BrowserTest, ReportDigitsOfTheNewestRow) {
  const int64_t cents = AddAccount("cents", "Cents", "EUR");
  // Stored directly because AddAccount gives an account two digits and this one needs three.
  auto mills =
      db.UpsertAccount({.Slug = "mills", .Name = "Mills", .Currency = "EUR", .MinorDigits = 3});
  ASSERT_TRUE(mills) << mills.error().message;
  // AddTxn takes the source file from this map, and an account stored by hand has no entry of its
  // own, so it borrows the one of cents.
  files[*mills] = files[cents];
  AddTxn(cents, "2024-03-01", "COFFEE", -100);
  AddTxn(*mills, "2024-03-02", "COFFEE", -1234);
  // Transfers, which no report shows: the search's rows are a third of all.
  for (int64_t id = 3; id <= 6; ++id) {
    // The rows become 3 to 6, following the two coffee rows, so the loop's counter is also the id
    // to mark. With them the search finds 2 of 6 rows, exactly a third, which puts it on the path
    // that reads by id.
    AddTxn(cents, "2024-03-03", "TRANSFER", 100);
    ASSERT_TRUE(db.SetManualTransfer(id, true));
  }
  for (const bool kept : {true, false}) {
    for (const bool search : {false, true}) {
      SCOPED_TRACE(
          fmt::format("{}{}", kept ? "sums kept" : "no sums kept", search ? ", a search" : ""));
      ASSERT_TRUE(kept ? db.RefreshSums() : db.Exec("DELETE FROM meta"));
      Model m = Open();
      if (search)
        Press(m, {"/", "c", "o", "f", "enter"});
      Press(m, {"3"});
      // The newest coffee row, of 2024-03-02, belongs to mills, so three digits are used for the
      // tag's row and for the TOTAL. The minor units are summed as they stand: 100 + 1234 = 1334,
      // printed as 1.334.
      EXPECT_EQ(m.TableOf(ViewKind::Report).Rows(),
                (std::vector<Row>{{"coffee", "EUR", "1.334", "0.000", "-1.334", "2"},
                                  {"TOTAL", "EUR", "1.334", "0.000", "-1.334", ""}}));
    }
  }
}

// A search's report steps through the periods over the search's rows alone.
TEST_F(BrowserTest, PeriodsOfASearchsReport) {
  const int64_t main = AddAccount("main", "Main", "EUR");
  // The TEA amounts are far larger than the COFFEE ones, so a single row that slips past the
  // search would change a sum at once: March would show more than 1.00, and 2023 more than 4.00.
  AddTxn(main, "2024-03-10", "COFFEE", -100);
  AddTxn(main, "2024-03-12", "TEA", -1600);
  AddTxn(main, "2023-06-01", "COFFEE", -400);
  AddTxn(main, "2023-06-02", "TEA", -3200);
  AddTxn(main, "2023-06-03", "TEA", -3200);
  AddTxn(main, "2023-06-04", "TEA", -3200);
  Model m = Open();
  // Pinned, because the periods are counted from this day; with the real date the expected months
  // would move. It is set before the first p, which starts from it.
  m.Today = {2024, 3, 15};
  Press(m, {"/", "c", "o", "f", "f", "e", "e", "enter", "3"});
  // One key and what the report says after it. The steps build on each other in one model, so
  // their order matters: p after 2024-02 gives 2024Q1, and the next p the year 2024.
  struct Step {
    std::string key;  // empty: none
    std::string status;
    std::string out;  // the coffee row's OUT; empty: no rows
  };
  // clang-format off
  const Step steps[] = {
      {"",  "search: coffee",  "5.00"},
      {"p", "report: 2024-03", "1.00"},
      {"[", "report: 2024-02", ""},
      {"p", "report: 2024Q1",  "1.00"},
      {"p", "report: 2024",    "1.00"},
      {"[", "report: 2023",    "4.00"},
      {"p", "report: all time", "5.00"},
  };
  // clang-format on
  for (const Step& s : steps) {
    SCOPED_TRACE(s.status);
    // The first step has no key: it checks the report as the search left it, over all time, where
    // 1.00 and 4.00 make 5.00.
    if (!s.key.empty())
      Press(m, {s.key});
    EXPECT_EQ(m.StatusText, s.status);
    const std::vector<Row>& rows = m.TableOf(ViewKind::Report).Rows();
    if (s.out.empty()) {
      EXPECT_TRUE(rows.empty());
    } else {
      // One tag row and its TOTAL. The tea rows have no tag, so any of them in the report would
      // add an "(untagged)" row and make it three.
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[0][0], "coffee");
      EXPECT_EQ(rows[0][2], s.out);
    }
  }
}

// The period key steps the report through its periods, named in its title,
// and leaves the transactions table and its cursor as they were.
TEST_F(BrowserTest, PeriodKeyStepsTheReportOnly) {
  const int64_t main = AddAccount("main", "Main", "EUR");
  // Each amount doubles the one before, so a sum tells exactly which rows are in it: 3.00 can only
  // be the March and February rows, and 15.00 all four.
  AddTxn(main, "2024-03-10", "COFFEE", -100);
  AddTxn(main, "2024-02-10", "COFFEE", -200);
  AddTxn(main, "2023-06-01", "COFFEE", -400);
  AddTxn(main, "2022-01-01", "COFFEE", -800);
  Model m = Open();
  m.Today = {2024, 3, 15};
  // The down also puts the transactions cursor on row 1. The loop below checks that it is still
  // there after each period key, which shows that stepping the report does not reload or reset the
  // other table.
  Press(m, {"2", "down", "p", "[", "]"});
  EXPECT_EQ(m.StatusText, "") << "p, [ and ] do nothing outside the report";
  EXPECT_EQ(m.Report.U, report::Unit::All);
  Press(m, {"3"});
  // A key with the title, status and sum that follow. Two rules show in the sequence. [ and ] move
  // by the current unit and do nothing over all time. p changes to the next unit around Today and
  // drops the steps taken: from 2023Q4 it goes to 2024, not 2023.
  struct Step {
    std::string key;
    std::string title;
    std::string status;
    std::string out;  // the coffee row's OUT; empty: no rows
  };
  // clang-format off
  const Step steps[] = {
      {"[", "orvex · report · all accounts · transfers excluded",          "report: all time (p picks a month, quarter or year)", "15.00"},
      {"p", "orvex · report · all accounts · 2024-03 · transfers excluded", "report: 2024-03", "1.00"},
      {"[", "orvex · report · all accounts · 2024-02 · transfers excluded", "report: 2024-02", "2.00"},
      {"[", "orvex · report · all accounts · 2024-01 · transfers excluded", "report: 2024-01", ""},
      {"]", "orvex · report · all accounts · 2024-02 · transfers excluded", "report: 2024-02", "2.00"},
      {"p", "orvex · report · all accounts · 2024Q1 · transfers excluded",  "report: 2024Q1",  "3.00"},
      {"[", "orvex · report · all accounts · 2023Q4 · transfers excluded",  "report: 2023Q4",  ""},
      {"p", "orvex · report · all accounts · 2024 · transfers excluded",    "report: 2024",    "3.00"},
      {"[", "orvex · report · all accounts · 2023 · transfers excluded",    "report: 2023",    "4.00"},
      {"[", "orvex · report · all accounts · 2022 · transfers excluded",    "report: 2022",    "8.00"},
      {"p", "orvex · report · all accounts · transfers excluded",           "report: all time", "15.00"},
      {"p", "orvex · report · all accounts · 2024-03 · transfers excluded", "report: 2024-03", "1.00"},
  };
  // clang-format on
  for (const Step& s : steps) {
    SCOPED_TRACE(s.status);
    Press(m, {s.key});
    EXPECT_EQ(title(m), s.title);
    EXPECT_EQ(m.StatusText, s.status);
    const std::vector<Row>& rows = m.TableOf(ViewKind::Report).Rows();
    if (s.out.empty()) {
      EXPECT_TRUE(rows.empty());
    } else {
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(rows[0][2], s.out);
    }
    EXPECT_EQ(m.TableOf(ViewKind::Txns).Rows().size(), 4u);
    EXPECT_EQ(m.TableOf(ViewKind::Txns).Cursor(), 1);
  }
  // The period belongs to the report alone: the transactions view still counts all four rows, and
  // its title names no period.
  Press(m, {"2"});
  EXPECT_EQ(title(m), "orvex · transactions · all accounts · 4 rows");
}

// The state a sequence of keys has to end in. The last three fields are the filters and default to
// none set, so a case that leaves them out also checks that no filter was switched on.
struct KeyCase {
  const char* name;
  std::vector<std::string> keys;
  ViewKind view;
  InputKind input;
  std::string status;
  std::string title;
  std::string slug = "";
  std::string search = "";
  bool untagged = false;
};

TEST_F(BrowserTest, KeySequences) {
  Seed();
  // clang-format off
  const std::vector<KeyCase> cases = {
      {"tab once", {"tab"}, ViewKind::Txns, InputKind::None, "", "orvex · transactions · all accounts · 6 rows"},
      {"tab twice", {"tab", "tab"}, ViewKind::Report, InputKind::None, "", "orvex · report · all accounts · transfers excluded"},
      {"tab cycles back", {"tab", "tab", "tab"}, ViewKind::Accounts, InputKind::None, "", "orvex · accounts"},
      {"digits jump", {"3", "1", "2"}, ViewKind::Txns, InputKind::None, "", "orvex · transactions · all accounts · 6 rows"},
      {"u from the report view", {"3", "u"}, ViewKind::Txns, InputKind::None, "showing untagged only", "orvex · transactions · all accounts · untagged · 2 rows", "", "", true},
      {"u twice stays in transactions", {"3", "u", "u"}, ViewKind::Txns, InputKind::None, "showing all transactions", "orvex · transactions · all accounts · 6 rows"},
      {"u off in the report view stays there", {"u", "3", "u"}, ViewKind::Report, InputKind::None, "showing all transactions", "orvex · report · all accounts · transfers excluded"},
      {"enter on an account", {"down", "enter"}, ViewKind::Txns, InputKind::None, "account: savings", "orvex · transactions · savings · 2 rows", "savings"},
      {"enter outside the accounts view", {"2", "enter"}, ViewKind::Txns, InputKind::None, "", "orvex · transactions · all accounts · 6 rows"},
      {"a keeps the view", {"enter", "3", "a"}, ViewKind::Report, InputKind::None, "all accounts", "orvex · report · all accounts · transfers excluded"},
      {"a mark without its other side", {"2", "down", "down", "down", "down", "x", "3"}, ViewKind::Report, InputKind::None, "marked as transfer", "orvex · report · all accounts · transfers excluded; 1 has no other side: orvex transfers"},
      {"not in the report's account", {"2", "down", "down", "down", "down", "x", "1", "enter", "3"}, ViewKind::Report, InputKind::None, "account: checking", "orvex · report · checking · transfers excluded", "checking"},
      {"a with no account selected", {"a"}, ViewKind::Accounts, InputKind::None, "all accounts", "orvex · accounts"},
      {"/ goes to transactions with the search input", {"3", "/"}, ViewKind::Txns, InputKind::Search, "", "orvex · transactions · all accounts · 6 rows"},
      {"search confirmed", {"/", "c", "o", "f", "enter"}, ViewKind::Txns, InputKind::None, "search: cof", "orvex · transactions · all accounts · /cof · 1 rows", "", "cof"},
      {"search trimmed", {"/", " ", "s", "a", "l", " ", "enter"}, ViewKind::Txns, InputKind::None, "search: sal", "orvex · transactions · all accounts · /sal · 1 rows", "", "sal"},
      {"/ with an active search, cleared", {"/", "c", "o", "f", "enter", "/", "backspace", "backspace", "backspace", "enter"}, ViewKind::Txns, InputKind::None, "search cleared", "orvex · transactions · all accounts · 6 rows"},
      {"q typed into the search", {"/", "q", "enter"}, ViewKind::Txns, InputKind::None, "search: q", "orvex · transactions · all accounts · /q · 0 rows", "", "q"},
      {"esc cancels the search", {"/", "x", "esc"}, ViewKind::Txns, InputKind::None, "", "orvex · transactions · all accounts · 6 rows"},
      {"filters combine", {"enter", "u", "/", "i", "n", "t", "enter"}, ViewKind::Txns, InputKind::None, "search: int", "orvex · transactions · checking · untagged · /int · 0 rows", "checking", "int", true},
      {"t needs the transactions view", {"t"}, ViewKind::Accounts, InputKind::None, "", "orvex · accounts"},
      {"keys do not switch views while an input is open", {"/", "tab", "1", "3"}, ViewKind::Txns, InputKind::Search, "", "orvex · transactions · all accounts · 6 rows"},
  };
  // clang-format on
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each case resets view, cursor and filters, but the index stays the same. A
    // mark that an x writes in one case is still there in the next, so the order of the cases
    // matters where they write.
    Model m = Open();
    // None of the sequences may end the program, including the one that types q into the search.
    EXPECT_EQ(Press(m, c.keys), Cmd::None);
    EXPECT_EQ(m.Current, c.view);
    EXPECT_EQ(m.Input, c.input);
    EXPECT_EQ(m.StatusText, c.status);
    EXPECT_EQ(title(m), c.title);
    EXPECT_EQ(m.Filter.AccountSlug, c.slug);
    EXPECT_EQ(m.Filter.Search, c.search);
    EXPECT_EQ(m.OnlyUntagged, c.untagged);
    EXPECT_FALSE(m.Err) << m.Err->message;
    // A row of the table and an entry of Txns belong together by position, so the two must have
    // the same length whatever filter is on.
    EXPECT_EQ(m.TableOf(ViewKind::Txns).Rows().size(), m.Txns.size());
  }
}

TEST_F(BrowserTest, QuitKeys) {
  Model m = Open();
  // Quit is just a return value: the model stays usable and the loop decides to stop. That is why
  // the same model can be asked again with ctrl+c.
  EXPECT_EQ(Press(m, {"q"}), Cmd::Quit);
  EXPECT_EQ(Press(m, {"ctrl+c"}), Cmd::Quit);
  // With an input open, q is text. ctrl+c does not quit either and adds nothing, so the value is
  // still "q".
  Press(m, {"/"});
  EXPECT_EQ(Press(m, {"q"}), Cmd::None);
  EXPECT_EQ(Press(m, {"ctrl+c"}), Cmd::None);
  EXPECT_EQ(m.Text.Value(), "q");
}

TEST_F(BrowserTest, SearchInputShowsCurrentSearch) {
  Seed();
  Model m = Open();
  // Goes back to the accounts view before the second slash, so the key has to switch to the
  // transactions and also fill the input with the search in use. The position of 3 puts the cursor
  // behind "cof", ready for more letters or backspace.
  Press(m, {"/", "c", "o", "f", "enter", "1", "/"});
  EXPECT_EQ(m.Current, ViewKind::Txns);
  EXPECT_EQ(m.Text.Value(), "cof");
  EXPECT_EQ(m.Text.Position(), 3u);
  const std::vector<std::string> lines = Lines(m.Screen());
  EXPECT_EQ(lines[lines.size() - 2], " search:  cof ");
  EXPECT_EQ(lines.back(), " enter confirm · esc cancel ");
}

TEST_F(BrowserTest, Tagging) {
  Seed();
  Model m = Open();
  Press(m, {"2", "t"});
  EXPECT_EQ(m.Input, InputKind::Tag);
  EXPECT_EQ(m.Text.Value(), "coffee") << "the row's tag, here the rules'";
  // Enter on the unchanged tag of a rule writes no hand tag, so the row goes on following the
  // rules and a later change to them still reaches it.
  Press(m, {"enter"});
  EXPECT_EQ(m.StatusText, "kept the rules' tag coffee");
  EXPECT_EQ(m.Txns[0].ManualTag, "") << "the rules' tag confirmed is no tag by hand";
  // The input opens with "coffee" in it, so ctrl+u empties it before the new tag is typed.
  Press(m, {"t", "ctrl+u", "f", "o", "o", "d", "enter"});
  EXPECT_EQ(m.StatusText, "tagged as food");
  EXPECT_EQ(m.TableOf(ViewKind::Txns).Rows()[0][3], "food*");
  EXPECT_EQ(m.Txns[0].ManualTag, "food");
  // The non-const TableOf refills a table marked stale, so reading the report here gives its rows
  // after the write, although the view was not opened.
  EXPECT_EQ(m.TableOf(ViewKind::Report).Rows()[0][0], "food");

  Press(m, {"t"});
  EXPECT_EQ(m.Text.Value(), "food");
  EXPECT_EQ(Lines(m.Screen())[m.TableOf(ViewKind::Txns).Height() + 1], " tag:  food ")
      << "no match beside a tag typed in full";
  // Spaces alone are trimmed to an empty tag, and an empty tag takes the hand tag off. What the
  // rules say shows again, without the star that marks a tag by hand.
  Press(m, {"ctrl+u", " ", " ", "enter"});
  EXPECT_EQ(m.StatusText, "cleared manual tag");
  EXPECT_EQ(m.TableOf(ViewKind::Txns).Rows()[0][3], "coffee") << "the rule tag again";
  EXPECT_EQ(m.Txns[0].ManualTag, "");

  // Moves to INTEREST, which no rule tags. After esc the status is still the one of the action
  // before it, so a cancelled input neither writes nor reports.
  Press(m, {"down", "down", "down", "down", "t", "b", "o", "n", "u", "s", "esc"});
  EXPECT_EQ(m.Txns[4].Tag(), "") << "a row without a tag starts empty";
  EXPECT_EQ(m.StatusText, "cleared manual tag") << "esc applies nothing";
  EXPECT_EQ(m.TableOf(ViewKind::Txns).Rows()[4][3], "");
  Press(m, {"t", "b", "o", "n", "u", "s", "enter"});
  EXPECT_EQ(m.TableOf(ViewKind::Txns).Rows()[4][3], "bonus*") << "the row under the cursor";
}

// What the hand tags teach shows faint on the untagged rows it would tag,
// once learned; a tag by hand starts the learning over from the new tags.
TEST_F(BrowserTest, LearnedTagsShowFaintOnUntaggedRows) {
  const int64_t card = AddAccount("card", "Card", "EUR");
  AddTxn(card, "2024-03-05", "POS SPAR KOPER 0305", -100);
  AddTxn(card, "2024-03-04", "POS SPAR LJUBLJANA 0304", -100);
  AddTxn(card, "2024-03-03", "POS SPAR MARIBOR 0303", -100);
  AddTxn(card, "2024-03-02", "POS SPAR CELJE 0302", -100);
  AddTxn(card, "2024-03-01", "POS SPAR PIRAN 0301", -100);
  AddTxn(card, "2024-02-29", "COFFEE BAR", -100);
  // Three rows tagged alike by hand are what the learning starts from. Rows 1 and 5 of the same
  // merchant stay untagged and are the ones to get a proposal. The tags are written before
  // OpenLearned, which reads them once.
  for (const int64_t id : {2, 3, 4})
    ASSERT_TRUE(db.SetManualTag(id, "groceries"));
  Model m = OpenLearned();
  Press(m, {"2"});
  const Table& t = m.TableOf(ViewKind::Txns);
  EXPECT_EQ(Column(t, 3), (std::vector<std::string>{"groceries", "groceries*", "groceries*",
                                                    "groceries*", "groceries", "coffee"}));
  const Frame f = m.View();
  EXPECT_TRUE(f[2][3].A.Faint) << "proposed, on the cursor row";
  EXPECT_FALSE(f[3][3].A.Faint) << "tagged by hand";
  EXPECT_TRUE(f[6][3].A.Faint) << "proposed";
  EXPECT_FALSE(f[7][3].A.Faint) << "tagged by a rule";
  EXPECT_FALSE(f[6][5].A.Faint) << "only the tag is faint";

  // Tagged otherwise by hand, the merchant's tags disagree: nothing is
  // proposed any more.
  Press(m, {"t", "f", "o", "o", "d", "enter"});
  EXPECT_EQ(m.StatusText, "tagged as food");
  // Tagging by hand starts the learning again, so there is a new result to wait for. The merchant
  // now has three rows of groceries and one of food, no rule is drawn from that, and the result is
  // null.
  EXPECT_EQ(m.Learned.Wait(), nullptr);
  // The learning ends on a thread of its own. The key pressed after Wait runs Update once more, so
  // that the table is checked with the new result in place; the old proposal on the fifth row is
  // gone.
  Press(m, {"down"});
  EXPECT_EQ(
      Column(m.TableOf(ViewKind::Txns), 3),
      (std::vector<std::string>{"food*", "groceries*", "groceries*", "groceries*", "", "coffee"}));
}

// While another command holds the index, a write says so in words a person
// can act on, and the typed tag waits in the prompt for another Enter.
TEST_F(BrowserTest, AWriteRefusedWhileTheIndexIsBusyKeepsTheTypedTag) {
  Seed();
  Model m = Open();
  // A second connection to the same file plays the other command. The exclusive lock it takes
  // makes writes through the model's connection fail.
  auto other = store::Open(root.str() + "/.orvex/index.db");
  ASSERT_TRUE(other) << other.error().message;
  // Held in an optional so that the lock can be given back in the middle of the test with reset,
  // while the connection itself stays open.
  std::optional<store::ExclusiveLock> lock;
  {
    auto locked = other->LockExclusive();
    ASSERT_TRUE(locked) << locked.error().message;
    lock.emplace(std::move(*locked));
  }
  const std::string busy = "the index is busy with an import; try again when it ends";
  Press(m, {"2", "t", "ctrl+u", "f", "o", "o", "d", "enter"});
  ASSERT_TRUE(m.Err);
  EXPECT_EQ(m.Err->message, busy);
  // The input stays open with its text after the failed write, so a second Enter can repeat it
  // without typing. Closing it would lose the tag.
  EXPECT_EQ(m.Input, InputKind::Tag);
  EXPECT_EQ(m.Text.Value(), "food");
  // The esc closes the input first; with it open, x would be one more letter of the tag.
  Press(m, {"esc", "x"});
  ASSERT_TRUE(m.Err);
  EXPECT_EQ(m.Err->message, busy) << "a transfer mark too";

  lock.reset();
  Press(m, {"t", "ctrl+u", "f", "o", "o", "d", "enter"});
  EXPECT_EQ(m.StatusText, "tagged as food");
  EXPECT_EQ(m.Txns[0].ManualTag, "food");
}

TEST_F(BrowserTest, TransferMarksOnARuleTransfer) {
  Seed();
  Model m = Open();
  Press(m, {"2", "down", "down", "down"});
  ASSERT_NE(selected(m), nullptr);
  EXPECT_EQ(selected(m)->Description, "TRANSFER TO SAVINGS");
  // reportRows follows the mark: as a transfer the row is left out and the report has its six
  // rows, and unmarked it adds a "transfer" row for EUR, the seventh.
  struct Step {
    const char* key;
    std::string status;
    std::optional<bool> manual;
    std::string cell;
    std::size_t reportRows;
  };
  // The override has three states. The rule marks this row, so the first x stores false, the
  // second true, and c removes the override. The last two look alike in the table, and just the
  // manual field tells them apart.
  const std::vector<Step> steps = {
      {"x", "unmarked as transfer", false, "", 7},
      {"x", "marked as transfer", true, "T", 6},
      {"c", "manual overrides cleared", std::nullopt, "T", 6},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.status);
    Press(m, {s.key});
    EXPECT_EQ(m.StatusText, s.status);
    ASSERT_NE(selected(m), nullptr);
    EXPECT_EQ(selected(m)->ManualTransfer, s.manual);
    EXPECT_EQ(m.TableOf(ViewKind::Txns).Rows()[3][4], s.cell);
    EXPECT_EQ(m.TableOf(ViewKind::Report).Rows().size(), s.reportRows);
  }
}

TEST_F(BrowserTest, CursorClampedWhenRowsShrink) {
  Seed();
  Model m = Open();
  Press(m, {"2", "end"});
  EXPECT_EQ(m.TableOf(ViewKind::Txns).Cursor(), 5);
  Press(m, {"/", "t", "r", "a", "n", "s", "enter"});
  EXPECT_EQ(m.Txns.size(), 2u);
  // The cursor stood on row 5 and the search leaves two rows, so it moves to the last one, row 1.
  // Left where it was, it would point past the rows, and selected would have no transaction to
  // return.
  EXPECT_EQ(m.TableOf(ViewKind::Txns).Cursor(), 1);
  EXPECT_EQ(selected(m)->Description, "TRANSFER TO SAVINGS");
  Press(m, {"/", "ctrl+u", "z", "z", "z", "enter"});
  EXPECT_EQ(selected(m), nullptr);
  // No row is left, so these keys find nothing to act on. The status still being the one of the
  // search shows that they returned before setting anything.
  Press(m, {"x", "t", "c"});
  EXPECT_EQ(m.StatusText, "search: zzz") << "actions without a row do nothing";
  EXPECT_EQ(m.Input, InputKind::None);
}

TEST_F(BrowserTest, RetagReadsRulesTomlAgain) {
  Seed();
  Model m = Open();
  // The file holds the same rules the rows were tagged with, so the retag runs and changes
  // nothing. This sets the base for the next r, where the one added rule changes the one HOTEL
  // row.
  Press(m, {"r"});
  EXPECT_EQ(m.StatusText, "rules re-applied, 0 rows changed");
  testutil::WriteFile(root.str() + "/rules.toml",
                      std::string(kRulesToml) + "[[rule]]\nmatch = \"HOTEL\"\ntag = \"travel\"\n");
  Press(m, {"r"});
  EXPECT_EQ(m.StatusText, "rules re-applied, 1 rows changed");
  EXPECT_EQ(m.TableOf(ViewKind::Txns).Rows()[5][3], "travel");
  EXPECT_FALSE(m.Err);

  // A broken file: its error on the status line, the rules in use kept.
  testutil::WriteFile(root.str() + "/rules.toml", "[[rule]]\nmatch = 3\n");
  Press(m, {"r"});
  ASSERT_TRUE(m.Err);
  const std::string want =
      root.str() + "/rules.toml: line 2: key \"rule.match\": expected a string, got an integer";
  EXPECT_EQ(m.Err->message, want);
  EXPECT_EQ(Lines(m.Screen())[m.TableOf(ViewKind::Accounts).Height() + 1], " error: " + want + " ");
  // A row made up on the spot and not stored. It asks the model's engine directly whether the
  // HOTEL rule is still in it, so a broken file is shown not to have emptied or replaced the
  // rules.
  model::Transaction hotel;
  hotel.Description = "HOTEL";
  EXPECT_EQ(m.Engine.ApplyTxn("travel", hotel).Tag, "travel");
  EXPECT_EQ(m.TableOf(ViewKind::Txns).Rows()[5][3], "travel") << "nothing was retagged";
}

TEST_F(BrowserTest, FailuresStayUntilASuccessfulReload) {
  Seed();
  Model m = Open();
  // Shows the two untagged rows before the table is renamed. The next u would bring all six, so
  // two rows afterwards prove that the failed reload kept what was there.
  Press(m, {"2", "u"});
  BreakIndex();
  Press(m, {"u"});
  ASSERT_TRUE(m.Err);
  const std::string failure = m.Err->message;
  EXPECT_EQ(failure, "query transactions: no such table: transactions");
  EXPECT_EQ(m.StatusText, "showing all transactions") << "set before the reload";
  EXPECT_EQ(m.Txns.size(), 2u) << "a failing reload keeps the rows";
  EXPECT_EQ(Lines(m.Screen())[m.TableOf(ViewKind::Txns).Height() + 1], " error: " + failure + " ");
  EXPECT_TRUE(m.View()[m.TableOf(ViewKind::Txns).Height() + 1][0].A.Bold);
  EXPECT_EQ(m.View()[m.TableOf(ViewKind::Txns).Height() + 1][0].A.Fg, 9);

  Press(m, {"x"});
  // The two errors differ in their front: reading the rows says "query transactions:", the write
  // of the mark does not. That tells the action's failure apart from the reload's, which it has
  // replaced.
  EXPECT_EQ(m.Err->message, "no such table: transactions") << "the action's own failure";
  EXPECT_EQ(m.StatusText, "showing all transactions");

  // None of these keys completes a reload, so none may clear the error. The slash also leaves the
  // model in the transactions view.
  Press(m, {"down", "tab", "1", "/", "esc"});
  ASSERT_TRUE(m.Err) << "cursor keys, views and inputs keep the error";

  RepairIndex();
  // The a key reloads, and a reload that works is what clears the error.
  Press(m, {"a"});
  EXPECT_FALSE(m.Err);
  EXPECT_EQ(m.StatusText, "all accounts");
  // The accounts table gives the position although the transactions are on screen. That works
  // because a resize gives all three tables the same height.
  EXPECT_EQ(Lines(m.Screen())[m.TableOf(ViewKind::Accounts).Height() + 1], " all accounts ");
}

TEST_F(BrowserTest, EnterFailureLeavesTheView) {
  Seed();
  Model m = Open();
  // The accounts table on screen was filled before the rename, so enter still finds a row and the
  // failure comes from opening the account. The filter must then stay unset: a slug without its
  // rows would leave title and table at odds.
  ASSERT_TRUE(db.Exec("ALTER TABLE accounts RENAME TO gone"));
  Press(m, {"enter"});
  ASSERT_TRUE(m.Err);
  EXPECT_EQ(m.Current, ViewKind::Accounts);
  EXPECT_EQ(m.Filter.AccountSlug, "");
  EXPECT_EQ(m.StatusText, "");
}

TEST_F(BrowserTest, Resize) {
  struct Case {
    int width, height;
    int description;  // width of the Description column
    int tableHeight;
  };
  // No rows: the account and tag columns take their titles' widths.
  const std::vector<Case> cases = {
      {80, 24, 33, 18}, {100, 30, 53, 24}, {200, 50, 153, 44},
      {120, 8, 73, 3},  {120, 2, 73, 3},   {0, 30, 40, 24},  // width 0: heights only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Built without Open, so that the size under test is the first one the model gets; width 0
    // then shows the description's width before any resize.
    Model m = New(root.str(), db, accounts, engine);
    ASSERT_TRUE(reload(m));
    m.Update(SizeMsg{c.width, c.height});
    EXPECT_EQ(m.Width, c.width);
    EXPECT_EQ(m.Height, c.height);
    EXPECT_EQ(m.TableOf(ViewKind::Txns).Columns().back().Width, c.description);
    EXPECT_EQ(m.TableOf(ViewKind::Txns).Columns()[0].Width, 10);
    for (const Table* t : {&m.TableOf(ViewKind::Accounts), &m.TableOf(ViewKind::Txns),
                           &m.TableOf(ViewKind::Report)}) {
      EXPECT_EQ(t->Height(), c.tableHeight);
    }
    EXPECT_EQ(m.TableOf(ViewKind::Accounts).Columns()[0].Width, 20);
    Press(m, {"2"});
    // The screen is the table and three lines more: title, status and help. In very low terminals
    // the table keeps its three lines, so the screen can be longer than the height given.
    EXPECT_EQ(static_cast<int>(m.View().size()), c.tableHeight + 3);
  }
}

// At 80 columns only the description is ever cut: the account and tag
// columns take the widest cell of the rows on screen, a tag up to 24 cells
// with the star of a hand tag always shown.
TEST_F(BrowserTest, TransactionsScreenAt80Columns) {
  Seed();
  // A height of 9 leaves the table three lines, the header and two rows. The column widths depend
  // on which rows those are.
  Model m = Open(80, 9);
  Press(m, {"2", "down"});
  EXPECT_EQ(m.Screen(),
            " orvex · transactions · all accounts · 6 rows \n"
            " Date        Account   Amount        Tag     T  Description                   \n"
            " 2024-03-05  checking  -3.50         coffee     COFFEE SHOP                   \n"
            " 2024-03-04  checking  2500.00       income     SALARY                        \n"
            "  \n"
            " t tag · x transfer · c clear · / search · u untagged · a all · i import · r retag · "
            "1 accounts · 3 report · q quit · ? keys ");
  EXPECT_EQ(m.View()[3][0].A.Bg, 62) << "cursor on the second row";
  // Scrolls by one row and brings a transfer onto the screen. The tag column grows from the six
  // cells of "coffee" to the eight of "transfer", and the description gives up the two cells.
  Press(m, {"down"});
  EXPECT_EQ(Lines(m.Screen())[2],
            " 2024-03-04  checking  2500.00       income       SALARY                      ");
  EXPECT_EQ(Lines(m.Screen())[3],
            " 2024-03-03  savings   500.00        transfer  T  TRANSFER FROM CHECKING      ");

  // The star counts towards the 24 cells. A tag of 23 fits with it and stays whole; one of 24
  // would need 25, so it is cut to 22 cells, an ellipsis and the star.
  struct Case {
    std::string tag;
    std::string cell;  // as the row shows it
  };
  // clang-format off
  const Case cases[] = {
      {"groceries:weekly",             "groceries:weekly*"},
      {"household:repairs:plumber",    "household:repairs:plum…*"},
      {"tag-of-twenty-three-cell",     "tag-of-twenty-three-ce…*"},
      {"twenty-three-cells-long",      "twenty-three-cells-long*"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Press(m, {"t", "ctrl+u"});
    // Typed letter by letter, since one key carries one character. The ctrl+u before it removes
    // the tag the case before left on the row.
    for (const char ch : c.tag)
      Press(m, {std::string(1, ch)});
    Press(m, {"enter"});
    const std::string line = Lines(m.Screen())[3];
    EXPECT_NE(line.find(" " + c.cell + " "), std::string::npos) << line;
    // Measured in cells and not in bytes: the ellipsis takes three bytes in UTF-8 but one cell on
    // screen, so the string's size would differ between the cases.
    EXPECT_EQ(StringWidth(line), 78) << line;
    EXPECT_NE(line.find(" T  TRANSFER"), std::string::npos) << line;
  }
}

TEST_F(BrowserTest, TitlesAndHelp) {
  Seed();
  // The keys run on a fresh model in each case; title and help are checked both as functions and
  // as the first and last line of the screen.
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string title;
    std::string help;
  };
  const std::string txnHelp =
      "t tag · x transfer · c clear · / search · u untagged · a all · i import · r retag · "
      "1 accounts · 3 report · q quit · ? keys";
  // The filters stay set while the accounts are shown, but the accounts title leaves them out. The
  // help depends on the view, and an open input replaces it with the keys that input understands.
  const std::vector<Case> cases = {
      {"accounts",
       {},
       "orvex · accounts",
       "enter open · 2 transactions · 3 report · i import · r retag · q quit · ? keys"},
      {"accounts never show the scope",
       {"enter", "u", "/", "c", "o", "enter", "1"},
       "orvex · accounts",
       "enter open · 2 transactions · 3 report · i import · r retag · q quit · ? keys"},
      {"transactions with every filter",
       {"enter", "u", "/", "c", "o", "enter"},
       "orvex · transactions · checking · untagged · /co · 0 rows",
       txnHelp},
      {"report with every filter",
       {"enter", "u", "/", "c", "o", "enter", "3"},
       "orvex · report · checking · untagged · /co · transfers excluded",
       "1 accounts · 2 transactions · u untagged · a all accounts · q quit · ? keys"},
      {"input open in the report view",
       {"3", "/"},
       "orvex · transactions · all accounts · 6 rows",
       "enter confirm · esc cancel"},
      {"tag input",
       {"2", "t"},
       "orvex · transactions · all accounts · 6 rows",
       "enter confirm · tab complete · esc cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = Open();
    Press(m, c.keys);
    EXPECT_EQ(title(m), c.title);
    EXPECT_EQ(help(m), c.help);
    const std::vector<std::string> lines = Lines(m.Screen());
    EXPECT_EQ(lines.front(), " " + c.title + " ");
    EXPECT_EQ(lines.back(), " " + c.help + " ");
  }
}

// More rows than the screen holds: the keys move the cursor over the whole
// list, the title counts all of it, and the rows held are exactly the
// listing's rows from the first one on screen.
TEST_F(BrowserTest, WindowOverALongList) {
  const int64_t main = AddAccount("main", "Main", "EUR");
  const int64_t side = AddAccount("side", "Side", "EUR");
  // Four rows a day, so that the window's edges fall inside one date.
  for (int i = 0; i < 60; ++i) {
    // Every fifth row is COFFEE, which a rule tags: 12 of 60, leaving 48 SHOP rows untagged. Every
    // third row is of the other account, so neighbouring rows differ in account as well as in
    // date.
    AddTxn(i % 3 == 0 ? side : main, "2024-03-" + std::to_string(10 + i / 4),
           i % 5 == 0 ? "COFFEE" : "SHOP", -100 - i);
  }
  Model m = Open(100, 10);  // three rows on screen
  // The steps go on from one another, so a cursor is the sum of all keys so far. A page is the
  // three rows on screen and ctrl+d and ctrl+u move by one: 5, f gives 8, ctrl+d gives 9.
  struct Step {
    std::vector<std::string> keys;
    int cursor;
  };
  // clang-format off
  const Step steps[] = {
      {{"2"}, 0},
      {{"j", "j", "j", "j", "j"}, 5},
      {{"f"}, 8},
      {{"ctrl+d"}, 9},
      {{"G"}, 59},
      {{"k"}, 58},
      {{"b"}, 55},
      {{"ctrl+u"}, 54},
      {{"g"}, 0},
      {{"end"}, 59},
      {{"u"}, 47},                               // 48 untagged rows: clamped
      {{"u"}, 47},
      {{"/", "s", "h", "o", "p", "enter"}, 47},  // 48 rows
      {{"g", "f", "j"}, 4},                      // paged by the rows found
      {{"G"}, 47},
      {{"k", "k", "t", "x", "enter"}, 45},
      {{"u"}, 45},                               // the tagged row is gone: 47
      {{"pgup", "pgup"}, 39},
      {{"a", "u", "/", "ctrl+u", "enter", "home"}, 0},
  };
  // clang-format on
  for (const Step& s : steps) {
    SCOPED_TRACE(s.keys.front() + " to " + std::to_string(s.cursor));
    Press(m, s.keys);
    ASSERT_FALSE(m.Err) << m.Err->message;
    // Asks the index for the full listing, without a window, as the measure for what the model
    // shows. Untagged has to be added because the model keeps it in OnlyUntagged and not in its
    // Filter.
    store::Filter query = m.Filter;
    query.Untagged = m.OnlyUntagged;
    auto all = db.Transactions(query);
    ASSERT_TRUE(all) << all.error().message;
    const Table& t = m.TableOf(ViewKind::Txns);
    EXPECT_EQ(t.Total(), static_cast<int>(all->size()));
    EXPECT_NE(title(m).find(" · " + std::to_string(all->size()) + " rows"), std::string::npos);
    ASSERT_EQ(t.Cursor(), s.cursor);
    EXPECT_LE(t.Offset(), t.Cursor());
    EXPECT_LT(t.Cursor(), t.Offset() + 3);
    // Txns[i] is row First() + i of the listing. If First and the scroll offset differed, the rows
    // drawn would not be the ones held, and a key would act on another row than the one under the
    // cursor.
    EXPECT_EQ(t.First(), t.Offset());
    const auto from = all->begin() + t.Offset();
    // Limited to what is left, so that a listing of fewer than three rows from the offset does not
    // run past the end.
    const auto to = from + std::min<std::ptrdiff_t>(3, all->end() - from);
    std::vector<int64_t> want, got;
    for (auto it = from; it != to; ++it)
      want.push_back(it->ID);
    for (const model::Transaction& txn : m.Txns)
      got.push_back(txn.ID);
    EXPECT_EQ(got, want);
    EXPECT_EQ(t.Rows().size(), m.Txns.size());
    ASSERT_NE(selected(m), nullptr);
    EXPECT_EQ(selected(m)->ID, (*all)[static_cast<std::size_t>(s.cursor)].ID);
  }
  // Lists the SHOP rows again, tagged ones included, as they were when x was typed. Row 45 of that
  // list is where the cursor stood, so a tag written through a wrong window would be found
  // elsewhere.
  auto tagged = db.Transactions({.Search = "shop"});
  ASSERT_TRUE(tagged);
  EXPECT_EQ((*tagged)[45].ManualTag, "x") << "the row the cursor stood on";
}

// ? shows every key of the view from the key table, and the next key only
// closes it.
TEST_F(BrowserTest, KeyHelpOfEveryView) {
  Seed();
  for (const ViewKind view : {ViewKind::Accounts, ViewKind::Txns, ViewKind::Report}) {
    SCOPED_TRACE(static_cast<int>(view));
    Model m = Open(200, 40);
    // Sets the view directly; the keys to reach it are tested elsewhere, and the list of keys
    // depends on Current alone.
    m.Current = view;
    Press(m, {"?"});
    ASSERT_TRUE(m.ShowKeys);
    const std::string screen = m.Screen();
    EXPECT_NE(screen.find("orvex · keys of the "), std::string::npos) << screen;
    // The screen is compared with the key table itself, so a key added to that table is covered
    // here without a change. The has checks below add what the table cannot prove about itself:
    // that t belongs to the transactions and [ to the report.
    const std::vector<KeyHelp> keys = keysOf(view);
    for (const KeyHelp& k : keys) {
      EXPECT_NE(screen.find(" " + k.Keys + " "), std::string::npos) << k.Keys << "\n" << screen;
      EXPECT_NE(screen.find(k.Does), std::string::npos) << k.Does << "\n" << screen;
    }
    const auto has = [&keys](std::string_view key) {
      return std::any_of(keys.begin(), keys.end(),
                         [key](const KeyHelp& k) { return k.Keys == key; });
    };
    EXPECT_EQ(has("t"), view == ViewKind::Txns);
    EXPECT_EQ(has("["), view == ViewKind::Report);
    EXPECT_TRUE(has("up k")) << "the moving keys too";
    EXPECT_TRUE(has("?"));
    // In the transactions view x would mark the row. Here it closes the list and is used up, so
    // the status stays empty.
    Press(m, {"x"});
    EXPECT_FALSE(m.ShowKeys);
    EXPECT_EQ(m.StatusText, "") << "the key that closes does nothing else";
  }
  // A terminal too low for the list: the keys go in columns side by side.
  Model m = Open(120, 10);
  Press(m, {"2", "?"});
  const std::vector<std::string> lines = Lines(m.Screen());
  // The key list fills the ten lines of the terminal. With more keys than lines, one column would
  // lose some of them, which the loop below would notice.
  EXPECT_EQ(lines.size(), 10u);
  for (const KeyHelp& k : keysOf(ViewKind::Txns))
    EXPECT_NE(m.Screen().find(" " + k.Keys + " "), std::string::npos) << k.Keys;
}

// The tag input starts with the row's tag; tab completes a known tag (of
// the index or of the rules) from what is typed, any letter case, cycling
// through the matches, which show beside the input as it is typed.
TEST_F(BrowserTest, TagCompletion) {
  Seed();
  Model m = Open(120, 30);
  // Taken once, since the size does not change during the test.
  const int statusLine = m.TableOf(ViewKind::Txns).Height() + 1;
  Press(m, {"2", "down", "down", "down", "down", "t"});
  EXPECT_EQ(m.Text.Value(), "") << "INTEREST has no tag";
  // Nothing is typed yet, so all known tags match. They come from the rules, sorted, and are shown
  // beside the empty input.
  EXPECT_EQ(Lines(m.Screen())[statusLine], " tag:    coffee · income · transfer ");
  // The steps share one open input. Repeated tabs go through the matches of the text typed, not of
  // the tag last filled in, and start over after the third. Typing again begins a new round: "I"
  // matches income.
  struct Step {
    std::vector<std::string> keys;
    std::string value;
  };
  // clang-format off
  const Step steps[] = {
      {{"tab"},                  "coffee"},
      {{"tab"},                  "income"},
      {{"tab"},                  "transfer"},
      {{"tab"},                  "coffee"},
      {{"ctrl+u", "I", "tab"},   "income"},
      {{"ctrl+u", "x", "tab"},   "x"},       // no match: left as typed
  };
  // clang-format on
  for (const Step& st : steps) {
    Press(m, st.keys);
    EXPECT_EQ(m.Text.Value(), st.value);
  }
  Press(m, {"ctrl+u", "t"});
  EXPECT_EQ(Lines(m.Screen())[statusLine], " tag:  t  transfer ");
  EXPECT_EQ(help(m), "enter confirm · tab complete · esc cancel");

  // A tag that looks like a known one misspelt is stored as typed, with a hint.
  struct Hint {
    std::string tag;
    std::string status;
  };
  // clang-format off
  const Hint hints[] = {
      {"Coffee", "tagged as Coffee (a known tag is coffee)"},
      {"cofee",  "tagged as cofee (a known tag is coffee)"},
      {"incone", "tagged as incone (a known tag is income)"},
      {"books",  "tagged as books"},
      {"coffee", "tagged as coffee"},
  };
  // clang-format on
  for (const Hint& h : hints) {
    SCOPED_TRACE(h.tag);
    // The esc closes the input that the steps above left open. Without it, t would be typed into
    // that input in place of opening a new one.
    Press(m, {"esc", "t", "ctrl+u"});
    for (const char c : h.tag)
      Press(m, {std::string(1, c)});
    Press(m, {"enter"});
    EXPECT_EQ(m.StatusText, h.status);
    ASSERT_NE(selected(m), nullptr);
    EXPECT_EQ(selected(m)->ManualTag, h.tag);
    // Every tag written is known at once; undone, so that the hints stay.
    Press(m, {"t", "ctrl+u", "enter"});
  }
  // Tags one row as books, moves to another and completes from "b". This works just when the list
  // of known tags was read again after the write, as no rule has such a tag.
  Press(m, {"t", "ctrl+u", "b", "o", "o", "k", "s", "enter", "up", "t", "ctrl+u", "b", "tab"});
  EXPECT_EQ(m.Text.Value(), "books") << "a tag by hand is known as soon as it is stored";
}

// T tags every row of the filter at once, after a question naming their
// count; the sums the report reads stay kept.
TEST_F(BrowserTest, TagEveryRowShown) {
  Seed();
  // The sums are made before the bulk write, so that the later look at tag_sums can tell whether
  // the write kept them.
  ASSERT_TRUE(db.RefreshSums());
  Model m = Open();
  // u leaves INTEREST and HOTEL, the two rows the question then counts. Enter on the tag does not
  // write: it opens the question, and the write waits for y.
  Press(m, {"u", "T", "m", "i", "s", "c", "enter"});
  EXPECT_EQ(m.Input, InputKind::Confirm);
  EXPECT_EQ(Lines(m.Screen())[m.TableOf(ViewKind::Txns).Height() + 1], " tag 2 rows as misc? y/n ");
  EXPECT_EQ(help(m), "y yes · any other key no");
  Press(m, {"n"});
  EXPECT_EQ(m.StatusText, "nothing tagged");
  EXPECT_EQ(m.TableOf(ViewKind::Txns).Total(), 2);
  Press(m, {"T", "m", "i", "s", "c", "enter", "y"});
  EXPECT_FALSE(m.Err) << m.Err->message;
  EXPECT_EQ(m.StatusText, "tagged 2 rows as misc");
  // The rows now have a tag, so the untagged filter no longer shows them and the list becomes
  // empty.
  EXPECT_EQ(title(m), "orvex · transactions · all accounts · untagged · 0 rows");
  // An empty search leaves out no row, so this reads all six and counts the tagged ones
  // independently of the filter on screen.
  auto misc = db.Transactions({.Search = ""});
  ASSERT_TRUE(misc);
  int tagged = 0;
  for (const model::Transaction& t : *misc)
    tagged += t.ManualTag == "misc" ? 1 : 0;
  EXPECT_EQ(tagged, 2);
  EXPECT_TRUE(db.Meta("tag_sums").value().has_value()) << "kept true by the bulk write";
  Press(m, {"u", "3"});
  // misc appears twice because INTEREST is in EUR and HOTEL in USD, and a tag has one row per
  // currency.
  EXPECT_EQ(Column(m.TableOf(ViewKind::Report), 0),
            (std::vector<std::string>{"coffee", "income", "misc", "misc", "TOTAL", "TOTAL"}));

  // A search's rows; an empty tag clears the manual tags.
  Press(m, {"/", "t", "r", "a", "n", "s", "enter", "T", "o", "w", "n", "enter", "y"});
  EXPECT_EQ(m.StatusText, "tagged 2 rows as own");
  // The input of T starts empty and not with the last tag, so Enter at once means clearing. The
  // rows fall back to the "transfer" their rule gives them.
  Press(m, {"T", "enter"});
  EXPECT_EQ(m.Question, "clear the manual tag of 2 rows? (y/n)");
  Press(m, {"y"});
  EXPECT_EQ(m.StatusText, "cleared the manual tag of 2 rows");
  EXPECT_EQ(Column(m.TableOf(ViewKind::Txns), 3),
            (std::vector<std::string>{"transfer", "transfer"}));
  // No rows: T does nothing.
  Press(m, {"/", "n", "o", "n", "e", "enter", "T"});
  EXPECT_EQ(m.Input, InputKind::None);
}

// R proposes a rule from the row's stable words, says what it would tag,
// and on y appends it to rules.toml and applies it.
TEST_F(BrowserTest, RuleFromTheRow) {
  const int64_t main = AddAccount("main", "Main", "EUR");
  // The card number and the date differ from row to row while REWE MARKT stays. A pattern with the
  // varying parts would match just the row it came from.
  AddTxn(main, "2024-03-01", "CARD 4411 REWE MARKT 01.03", -1000);
  AddTxn(main, "2024-03-08", "CARD 9920 REWE MARKT 08.03", -2000);
  AddTxn(main, "2024-03-09", "CARD 1234 SHELL", -3000);
  AddTxn(main, "2024-03-15", "CARD 5555 REWE MARKT 15.03", -4000);
  Model m = Open();
  // Tags the newest row by hand and goes down to the third, the REWE row of 03-08. The hand tag is
  // there to be counted by the question as tagged otherwise.
  Press(m, {"2", "t", "f", "o", "o", "d", "enter", "down", "down", "R"});
  EXPECT_EQ(m.Input, InputKind::RulePattern);
  EXPECT_EQ(m.Text.Value(), "*REWE MARKT*");
  Press(m, {"esc"});
  EXPECT_EQ(m.StatusText, "no rule added");
  Press(m, {"R", "enter"});
  EXPECT_EQ(m.Input, InputKind::RuleTag);
  Press(m, {"g", "r", "o", "c", "enter"});
  // Three descriptions hold REWE MARKT, and the one tagged food by hand is the one that differs
  // from groc.
  EXPECT_EQ(
      m.Question,
      "add the rule *REWE MARKT* -> groc? it tags 3 rows, 1 of them tagged otherwise now (y/n)");
  Press(m, {"n"});
  EXPECT_EQ(m.StatusText, "no rule added");
  // The file must be unchanged to the byte after a no, so nothing may be written before the
  // answer.
  EXPECT_EQ(testutil::ReadFile(root.path / "rules.toml"), kRulesToml);
  Press(m, {"R", "enter", "g", "r", "o", "c", "enter", "y"});
  EXPECT_FALSE(m.Err) << m.Err->message;
  // Three rows change although one still shows food*: the rule's tag is stored for that row too,
  // and the hand tag stands in front of it.
  EXPECT_EQ(m.StatusText, "rule *REWE MARKT* added to rules.toml, 3 rows changed");
  EXPECT_EQ(testutil::ReadFile(root.path / "rules.toml"),
            std::string(kRulesToml) + "\n[[rule]]\nmatch = \"*REWE MARKT*\"\ntag = \"groc\"\n");
  EXPECT_EQ(Column(m.TableOf(ViewKind::Txns), 3),
            (std::vector<std::string>{"food*", "", "groc", "groc"}));
  EXPECT_EQ(m.Engine.Size(), 4u) << "the rules read again";
  // A pattern of more than one run of text is counted over every row.
  Press(m, {"R", "ctrl+u", "*", "S", "H", "?", "L", "*", "enter", "ctrl+u", "f", "u", "e", "l",
            "enter"});
  EXPECT_EQ(m.Question,
            "add the rule *SH?L* -> fuel? it tags 1 rows, 0 of them tagged otherwise now (y/n)");
  Press(m, {"n", "R", "ctrl+u", "enter"});
  EXPECT_EQ(m.Input, InputKind::None) << "no pattern, no rule";
}

// On a row that learning proposes a rule for, R starts from that rule: its
// pattern to edit, its tag, and its account, so that the rule added tags
// what the proposal would. A row without a proposal gets a pattern of its
// stable words as before.
TEST_F(BrowserTest, RuleFromALearnedProposal) {
  const int64_t card = AddAccount("card", "Card", "EUR");
  const int64_t shop = AddAccount("shop", "Shop", "EUR");
  AddTxn(card, "2024-03-09", "POS SPAR KOPER 0309", -100);
  AddTxn(card, "2024-03-08", "POS SPAR LJUBLJANA 0308", -100);
  AddTxn(card, "2024-03-07", "POS SPAR MARIBOR 0307", -100);
  AddTxn(card, "2024-03-06", "POS SPAR CELJE 0306", -100);
  // The same shop, tagged otherwise in another account: only an account
  // tells the two apart.
  AddTxn(shop, "2024-03-05", "POS SPAR PIRAN 0305", -100);
  AddTxn(shop, "2024-03-04", "POS SPAR IZOLA 0304", -100);
  AddTxn(shop, "2024-03-03", "POS SPAR BLED 0303", -100);
  AddTxn(card, "2024-03-02", "COFFEE BAR", -100);
  // Ids follow the inserts: 1 to 4 are of card, 5 to 7 of shop and 8 is the coffee row. Row 1 is
  // left untagged to receive the proposal.
  for (const int64_t id : {2, 3, 4})
    ASSERT_TRUE(db.SetManualTag(id, "groceries"));
  for (const int64_t id : {5, 6, 7})
    ASSERT_TRUE(db.SetManualTag(id, "stock"));
  Model m = OpenLearned();
  const rules::Engine* learned = m.Learned.Ready();
  ASSERT_NE(learned, nullptr);
  Press(m, {"2"});
  ASSERT_NE(selected(m), nullptr);
  // Asks the learned engine itself which rule covers the row, so the expected pattern is not
  // written into the test. It has to name the account, since the same merchant is tagged stock in
  // the other one.
  const config::Rule* proposal = learned->Match("card", *selected(m));
  ASSERT_NE(proposal, nullptr);
  ASSERT_EQ(proposal->Account, "card");
  ASSERT_FALSE(proposal->Match.empty());
  // Copied, because proposal points into the learned engine and the text is needed after further
  // keys.
  const std::string match = proposal->Match;

  Press(m, {"R"});
  EXPECT_EQ(m.Input, InputKind::RulePattern);
  EXPECT_EQ(m.Text.Value(), match);
  Press(m, {"enter"});
  EXPECT_EQ(m.Input, InputKind::RuleTag);
  EXPECT_EQ(m.Text.Value(), "groceries") << "the proposal's tag on an untagged row";
  Press(m, {"enter"});
  // The four card rows match, three of them already tagged groceries and one untagged, so none is
  // tagged otherwise. Without the account the three stock rows would count as well.
  EXPECT_EQ(m.Question, "add the rule " + match +
                            " -> groceries? it tags 4 rows, 0 of them tagged otherwise now (y/n)")
      << "the shop account's rows are left alone";
  Press(m, {"y"});
  EXPECT_FALSE(m.Err) << m.Err->message;
  EXPECT_EQ(testutil::ReadFile(root.path / "rules.toml"),
            std::string(kRulesToml) + "\n[[rule]]\nmatch = \"" + match +
                "\"\naccount = \"card\"\ntag = \"groceries\"\n");
  // The first row shows groceries without a star: the tag now comes from a rule and not from a
  // hand.
  EXPECT_EQ(Column(m.TableOf(ViewKind::Txns), 3),
            (std::vector<std::string>{"groceries", "groceries*", "groceries*", "groceries*",
                                      "stock*", "stock*", "stock*", "coffee"}));

  // A row a rule of rules.toml tags has no proposal.
  Press(m, {"G", "R"});
  EXPECT_EQ(m.Text.Value(), "*COFFEE BAR*");
  Press(m, {"enter"});
  EXPECT_EQ(m.Text.Value(), "coffee");
}

// enter on a report row opens its transactions (account, untagged and
// search filter and the period kept); esc or 3 goes back.
TEST_F(BrowserTest, ReportRowsOpenTheirTransactions) {
  Seed();
  Model m = Open();
  m.Today = {2024, 3, 15};
  // An empty list of descriptions means that enter must do nothing. The title of such a case
  // labels its trace and is not compared.
  struct Case {
    std::vector<std::string> keys;
    std::string title;
    std::vector<std::string> descriptions;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {{"3", "enter"}, "orvex · transactions · all accounts · coffee · EUR · 1 rows", {"COFFEE SHOP"}},
      {{"3", "down", "enter"}, "orvex · transactions · all accounts · no tag · EUR · 1 rows", {"INTEREST"}},
      {{"3", "down", "down", "down", "down", "enter"}, "orvex · transactions · all accounts · every tag · EUR · 3 rows",
       {"COFFEE SHOP", "SALARY", "INTEREST"}},
      {{"3", "down", "down", "down", "enter"}, "orvex · transactions · all accounts · no tag · USD · 1 rows", {"HOTEL"}},
      {{"3", "p", "enter"}, "orvex · transactions · all accounts · coffee · EUR · 2024-03 · 1 rows", {"COFFEE SHOP"}},
      {{"3", "p", "[", "enter"}, "orvex · transactions · all accounts · 2 rows", {}},  // no rows in 2024-02: enter does nothing
      {{"enter", "3", "down", "enter"}, "orvex · transactions · checking · income · EUR · 1 rows", {"SALARY"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // One model serves all cases, so account filter, view, period and cursors are put back by
    // hand. Otherwise the number of downs in a case would start from where the last one ended.
    Press(m, {"a", "1"});
    m.Report = {};
    m.TableOf(ViewKind::Accounts).SetCursor(0);
    m.TableOf(ViewKind::Report).SetCursor(0);
    Press(m, c.keys);
    // The report has no rows for that month, so enter finds none to open and the view stays.
    if (c.descriptions.empty()) {
      EXPECT_EQ(m.Current, ViewKind::Report);
      continue;
    }
    EXPECT_EQ(m.Current, ViewKind::Txns);
    EXPECT_EQ(title(m), c.title);
    EXPECT_EQ(Column(m.TableOf(ViewKind::Txns), 5), c.descriptions);
    // Leaving by esc returns to the report and drops the drill-down. If it stayed set, the next
    // visit to the transactions would still be narrowed to one tag.
    Press(m, {"esc"});
    EXPECT_EQ(m.Current, ViewKind::Report);
    EXPECT_FALSE(m.Drill);
  }
  Press(m, {"a", "3", "enter", "3"});
  EXPECT_EQ(m.Current, ViewKind::Report);
  Press(m, {"2"});
  EXPECT_EQ(title(m), "orvex · transactions · all accounts · 6 rows") << "3 ended the report row";
}

// u shows the rows that need a tag: untagged and no transfers.
TEST_F(BrowserTest, UntaggedLeavesTransfersOut) {
  Seed();
  Model m = Open();
  // Marks INTEREST as a transfer. It still has no tag, but a transfer needs none, so of the two
  // untagged rows just HOTEL remains.
  Press(m, {"2", "down", "down", "down", "down", "x", "u"});
  EXPECT_EQ(title(m), "orvex · transactions · all accounts · untagged · 1 rows");
  EXPECT_EQ(Column(m.TableOf(ViewKind::Txns), 5), (std::vector<std::string>{"HOTEL"}));
  // INTEREST contains an "e" too, so it would show up here if the search left out the check for
  // transfers.
  Press(m, {"/", "e", "enter"});
  EXPECT_EQ(Column(m.TableOf(ViewKind::Txns), 5), (std::vector<std::string>{"HOTEL"}))
      << "with a search too";
}

// A rebuild or a restore puts another file at the index's path: the next
// key reopens it and says so, and writes go to the new file.
TEST_F(BrowserTest, ReplacedIndexIsReopened) {
  Seed();
  Model m = Open();
  Press(m, {"2"});
  const std::string path = root.str() + "/.orvex/index.db";
  {
    // Builds a second index with an account and a row of its own. It is closed before the rename,
    // so that the file moved into place is complete and has no connection left to it.
    auto other = store::Open(root.str() + "/other.db");
    ASSERT_TRUE(other) << other.error().message;
    auto id = other->UpsertAccount({.Slug = "new", .Name = "New", .Currency = "EUR"});
    ASSERT_TRUE(id);
    auto file = other->SourceFile(*id, "new/a.csv", "sum", "2024-04-01T00:00:00Z");
    ASSERT_TRUE(file);
    model::Transaction t;
    t.AccountID = *id;
    t.SourceFileID = *file;
    t.Date = "2024-04-01";
    t.Description = "FRESH";
    t.AmountMinor = -100;
    t.Fingerprint = "f";
    ASSERT_TRUE(other->InsertTransaction(t));
    ASSERT_TRUE(other->Close());
  }
  // The rename puts another file at the path while the model's connection still has the old one
  // open. The path alone looks unchanged; device and inode tell the two apart.
  ASSERT_EQ(std::rename((root.str() + "/other.db").c_str(), path.c_str()), 0);
  // The first of these keys meets the new file. The index has to be reopened and the rows read
  // before the key acts, or the tag would go to a row of the old file. The notice is put in front
  // of the status of the tag.
  Press(m, {"t", "ctrl+u", "n", "e", "w", "enter"});
  EXPECT_FALSE(m.Err) << m.Err->message;
  EXPECT_EQ(m.StatusText, "reopened the index, replaced on disk · tagged as new");
  EXPECT_EQ(Column(m.TableOf(ViewKind::Txns), 5), (std::vector<std::string>{"FRESH"}));
  // Read through a fresh connection to the path, so the tag is known to be in the new file and not
  // in the one the model had open before.
  auto back = store::Open(path);
  ASSERT_TRUE(back);
  auto rows = back->Transactions({});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].ManualTag, "new") << "written into the new file";
  Press(m, {"down", "t", "ctrl+u", "x", "enter"});
  EXPECT_EQ(m.StatusText, "tagged as x") << "reopened once";
}

// A number that fits the width is shown in full; a longer one is cut to a unit with one decimal
// where there is room. 1234 in three cells would be "1.2k", one too many, so the decimal goes and
// "1k" is left.
TEST(CompactCount, FitsTheColumn) {
  struct Case {
    int64_t n;
    int width;
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      {0,             6, "0"},
      {999999,        6, "999999"},
      {1000000,       6, "1.0M"},
      {1999999,       6, "1.9M"},       // cut, never rounded up
      {12345678,      6, "12.3M"},
      {123456789,     6, "123.4M"},
      {1234567890,    6, "1.2G"},
      {1234,          3, "1k"},         // no room for the decimal
      {999,           3, "999"},
      {123456789,     3, "123M"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(compactCount(c.n, c.width), c.want);
  }
}

// The name starts at character 8, after name = and the opening quote. Tests replace the four
// characters there to rename the account, so text put in front of the name would break them.
constexpr std::string_view kBankToml =
    "name = \"Bank\"\ncurrency = \"EUR\"\nparser = \"tuilines\"\ninclude = [\"*.txt\"]\n";

class ImportTest : public BrowserTest {
 protected:
  void SetUp() override {
    // The base comes first: it opens the index and prepares the folder this one writes into.
    BrowserTest::SetUp();
    RegisterLinesParser();
    const std::string dir = root.str() + "/bank";
    std::filesystem::create_directories(dir);
    testutil::WriteFile(dir + "/account.toml", kBankToml);
    testutil::WriteFile(dir + "/a.txt", "2024-01-02;COFFEE BAR;-400\n2024-01-03;LUNCH;-1200\n");
    // Two fields where three are wanted, so this file fails. It lies between two good ones by
    // name, which shows whether the import goes on after a failure.
    testutil::WriteFile(dir + "/b.txt", "2024-01-04;BROKEN\n");
    testutil::WriteFile(dir + "/c.txt", "2024-01-05;SALARY;300000\n");
    // The same account as in account.toml. Open hands it to the model as the definition in use,
    // and i then reads the folder again.
    config::Account a;
    a.Slug = "bank";
    a.Dir = dir;
    a.Name = "Bank";
    a.Currency = "EUR";
    a.Parser = "tuilines";
    a.Include = {"*.txt"};
    accounts = {a};
  }
};

TEST_F(ImportTest, OneOfThreeFilesFails) {
  Model m = Open();
  Press(m, {"i"});
  // The two files that parse give 2 + 1 rows, so the failed one stops neither the one before nor
  // the one after it. Status and error are both set, and the status line shows the error.
  EXPECT_EQ(m.StatusText, "imported: 3 new, 0 duplicate");
  ASSERT_TRUE(m.Err);
  EXPECT_EQ(m.Err->message, "bank/b.txt: line 1: want 3 fields, got 2");
  EXPECT_EQ(Lines(m.Screen())[m.TableOf(ViewKind::Accounts).Height() + 1],
            " error: bank/b.txt: line 1: want 3 fields, got 2 ");
  EXPECT_EQ(m.TableOf(ViewKind::Accounts).Rows(),
            (std::vector<Row>{{"Bank", "2984.00", "EUR", "3", "", ""}}));
  EXPECT_EQ(m.Txns.size(), 3u);
  EXPECT_EQ(m.Txns[2].RuleTag, "coffee") << "tagged by the rules on the way in";

  Press(m, {"tab", "down"});
  ASSERT_TRUE(m.Err);
  Press(m, {"a"});
  EXPECT_FALSE(m.Err) << "cleared by the next successful reload";
  EXPECT_EQ(Lines(m.Screen())[m.TableOf(ViewKind::Txns).Height() + 1], " all accounts ");

  testutil::WriteFile(root.str() + "/bank/b.txt", "2024-01-04;BOOKS;-2500\n");
  // With b.txt repaired, its one row is new. The other two files are skipped whole, so their three
  // rows are not even counted as duplicates.
  Press(m, {"i"});
  EXPECT_FALSE(m.Err);
  EXPECT_EQ(m.StatusText, "imported: 1 new, 0 duplicate") << "unchanged files are skipped";
  EXPECT_EQ(m.Txns.size(), 4u);
}

// Each file of an import shows on the status line as it starts.
TEST_F(ImportTest, ProgressOnTheStatusLine) {
  Model m = Open();
  std::vector<std::string> shown;
  // Takes the place of the drawing callback that the event loop sets. It keeps the status line as
  // it is at each call, since after the key is handled just the final status is left to see.
  m.Redraw = [&m, &shown] {
    shown.push_back(Lines(m.Screen())[m.TableOf(m.Current).Height() + 1]);
  };
  // An error hides the status text, so the import has to clear an old one before its first file or
  // the progress would not be seen.
  m.Err = Error{"before"};
  Press(m, {"i"});
  EXPECT_EQ(shown, (std::vector<std::string>{" importing file 1 of 3: bank/a.txt ",
                                             " importing file 2 of 3: bank/b.txt ",
                                             " importing file 3 of 3: bank/c.txt "}));
  EXPECT_EQ(m.StatusText, "imported: 3 new, 0 duplicate");
}

TEST_F(ImportTest, RunFailureStopsTheImport) {
  Model m = Open();
  // Another process holds the index.
  auto other = store::Open(root.str() + "/.orvex/index.db");
  ASSERT_TRUE(other) << other.error().message;
  // Held until the end of the test, so the import finds the index locked.
  auto lock = other->LockExclusive();
  ASSERT_TRUE(lock) << lock.error().message;
  // A value to recognise afterwards: the import stops before its first file and must leave the
  // status as it was.
  m.StatusText = "before";
  Press(m, {"i"});
  ASSERT_TRUE(m.Err);
  EXPECT_EQ(m.Err->message,
            "lock index: database is locked (the index is in use by another orvex command)");
  EXPECT_EQ(m.StatusText, "before");
}

TEST_F(ImportTest, AccountFoldersAreReadAgainBeforeEachImport) {
  Model m = Open();
  Press(m, {"i"});
  // A new folder and a renamed account, as a fresh start would see them.
  const std::string cash = root.str() + "/cash";
  std::filesystem::create_directories(cash);
  testutil::WriteFile(cash + "/account.toml", std::string(kBankToml).replace(8, 4, "Cash"));
  testutil::WriteFile(cash + "/x.txt", "2024-02-01;MARKET;-700\n");
  testutil::WriteFile(root.str() + "/bank/account.toml",
                      std::string(kBankToml).replace(8, 4, "Main bank"));
  // Reads both changes in one go. The new folder brings one row, and the renamed account keeps its
  // three rows, because the slug comes from the folder and stays bank.
  Press(m, {"i"});
  EXPECT_EQ(m.StatusText, "imported: 1 new, 0 duplicate");
  EXPECT_EQ(m.TableOf(ViewKind::Accounts).Rows(),
            (std::vector<Row>{{"Main bank", "2984.00", "EUR", "3", "", ""},
                              {"Cash", "-7.00", "EUR", "1", "", ""}}));

  // Definitions that do not load: their failure shown, nothing imported.
  testutil::WriteFile(cash + "/account.toml", "currency = 3\n");
  testutil::WriteFile(cash + "/y.txt", "2024-02-02;MARKET;-800\n");
  // One definition that does not load stops the import as a whole. The y.txt written above stays
  // out, and the model keeps the rows and the two accounts it had.
  Press(m, {"i"});
  ASSERT_TRUE(m.Err);
  EXPECT_EQ(m.Err->message,
            cash + "/account.toml: line 1: key \"currency\": expected a string, got an integer");
  EXPECT_EQ(m.StatusText, "imported: 1 new, 0 duplicate");
  EXPECT_EQ(m.Txns.size(), 4u);
  EXPECT_EQ(m.Accounts.size(), 2u) << "the definitions in use are kept";
}

}  // namespace
}  // namespace orvex::tui

// The browser's searches with the corpus read beside it: every filter gives
// the rows of the pass over the index, also after the browser's own import,
// another process's rows and tag changes; writes made while the corpus is
// read succeed; an index the corpus cannot read leaves the searches to the
// pass without a word. A corpus kept in a file is loaded at the next
// opening, and a file that cannot be written changes nothing on screen.
#include "tui/corpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "parser/parser.h"
#include "testutil/testutil.h"
#include "tui/internal.h"

namespace orvex::tui {
namespace {

constexpr std::string_view kBankToml =
    "currency = \"EUR\"\nparser = \"csv\"\n[csv]\ndelimiter = \";\"\n"
    "date = { col = 0, layout = \"2006-01-02\" }\ndescription = { col = 1 }\n"
    "amount = { col = 2 }\n";

// clang-format off
const std::vector<std::string> kWords = {"Coffee", "COFFEE", "café", "Café  Bar", "straße", "Shop", "\tshop", "Rent", "ünï"};
// clang-format on

class CorpusBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::once_flag builtins;
    std::call_once(builtins, parser::RegisterBuiltins);
    std::filesystem::create_directories(root.path / "bank");
    testutil::WriteFile(root.path / "bank" / "account.toml", kBankToml);
    auto opened = store::Open(index());
    ASSERT_TRUE(opened) << opened.error().message;
    db = std::move(*opened);
    config::Rules rules;
    rules.Rule = {{.Match = "*COFFEE*", .Tag = "coffee"}};
    engine = rules::New(rules);
  }

  std::string index() const { return (root.path / ".orvex" / "index.db").string(); }

  // n rows over two accounts and a few dates, through conn.
  void AddRows(store::DB& conn, int n) {
    auto bank = conn.UpsertAccount({.Slug = "bank", .Name = "bank", .Currency = "EUR"});
    auto card = conn.UpsertAccount({.Slug = "card", .Name = "Card", .Currency = "EUR"});
    ASSERT_TRUE(bank && card);
    auto file = conn.SourceFile(*bank, "bank/seed.csv", "sum", "2024-04-01T00:00:00Z");
    ASSERT_TRUE(file) << file.error().message;
    auto tx = conn.Begin();
    ASSERT_TRUE(tx) << tx.error().message;
    for (int i = 0; i < n; ++i, ++seq) {
      model::Transaction t;
      t.AccountID = seq % 3 == 0 ? *card : *bank;
      t.SourceFileID = *file;
      t.Fingerprint = fmt::format("fp{}", seq);
      t.Date = fmt::format("2024-02-{:02}", 1 + seq * 7 % 28);
      t.Description = kWords[static_cast<std::size_t>(seq) % kWords.size()] + " " +
                      kWords[static_cast<std::size_t>(seq / 5) % kWords.size()];
      t.AmountMinor = -100 - seq;
      t.RuleTag = engine.ApplyTxn("", t).Tag;
      auto added = conn.InsertTransaction(t);
      ASSERT_TRUE(added) << added.error().message;
    }
    ASSERT_TRUE(tx->Commit());
  }

  std::string kept() const { return (root.path / ".orvex" / "corpus").string(); }

  Model Open(const std::string& corpusPath, const std::string& keptPath = {}) {
    Model m = New(root.str(), db, {}, engine);
    // Any row read from the index is worth a file here.
    m.Corpus.Start(corpusPath, keptPath, 1);
    Status loaded = reload(m);
    EXPECT_TRUE(loaded) << loaded.error().message;
    m.Update(SizeMsg{120, 30});
    return m;
  }

  static void Press(Model& m, const std::vector<std::string>& keys) {
    for (const std::string& k : keys)
      m.Update(Key(k));
  }

  // The rows found are the pass's for the filter on screen, with no error.
  void ExpectThePassesRows(const Model& m) {
    ASSERT_FALSE(m.Err) << m.Err->message;
    store::Filter query = m.Filter;
    query.Untagged = m.OnlyUntagged;
    if (m.OnlyUntagged)
      query.Transfers = false;
    auto want = db.TransactionIDs(query);
    ASSERT_TRUE(want) << want.error().message;
    ASSERT_TRUE(m.Found);
    EXPECT_EQ(*m.Found, *want);
    EXPECT_NE(title(m).find(fmt::format(" · {} rows", want->size())), std::string::npos)
        << title(m);
  }

  testutil::TempDir root;
  store::DB db;
  rules::Engine engine;
  int seq = 0;
};

TEST_F(CorpusBuildTest, SearchesFindThePassesRows) {
  AddRows(db, 3000);
  Model m = Open(index());
  ASSERT_NE(m.Corpus.Get(), nullptr);
  // clang-format off
  const std::vector<std::vector<std::string>> steps = {
      {"/", "c", "a", "f", "é", "enter"},
      {"u"},
      {"1", "enter"},                          // one account
      {"/", "ctrl+u", "s", "h", "o", "p", "enter"},
      {"u"},
      {"2", "t", "x", "enter"},                // the top row tagged
      {"u"},
      {"x"},
      {"c"},
      {"a", "/", "ctrl+u", "S", "S", "enter"},
      {"/", "ctrl+u", "n", "o", "n", "e", "enter"},
  };
  // clang-format on
  for (const auto& keys : steps) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(keys, " ")));
    Press(m, keys);
    ExpectThePassesRows(m);
  }
}

TEST_F(CorpusBuildTest, RowsAddedWhileTheBrowserIsOpen) {
  AddRows(db, 200);
  Model m = Open(index());
  Press(m, {"/", "c", "o", "f", "f", "e", "e", "enter"});
  ExpectThePassesRows(m);

  testutil::WriteFile(root.path / "bank" / "2024-03.csv",
                      "2024-03-01;NEW COFFEE;-250\n2024-01-15;old coffee;-300\n");
  Press(m, {"i"});
  EXPECT_EQ(m.StatusText, "imported: 2 new, 0 duplicate");
  ExpectThePassesRows(m);

  auto other = store::Open(index());
  ASSERT_TRUE(other) << other.error().message;
  AddRows(*other, 50);
  Press(m, {"/", "enter"});
  ExpectThePassesRows(m);
  EXPECT_EQ(m.Corpus.Get()->Size(), 252u);
}

TEST_F(CorpusBuildTest, WritesWhileTheCorpusIsRead) {
  AddRows(db, 40000);
  for (const std::string key : {"x", "c", "t"}) {
    SCOPED_TRACE(key);
    Model m = Open(index());
    Press(m, {"2", key});
    if (key == "t")
      Press(m, {"a", "enter"});
    ASSERT_FALSE(m.Err) << m.Err->message;
    Press(m, {"/", "s", "h", "o", "p", "enter"});
    ExpectThePassesRows(m);
    EXPECT_NE(m.Corpus.Get(), nullptr);
  }
  // Quitting while it is read stops the reading.
  Model quit = Open(index());
}

TEST_F(CorpusBuildTest, AnIndexItCannotReadLeavesTheSearchToThePass) {
  AddRows(db, 100);
  testutil::WriteFile(root.path / "garbage.db", std::string(8192, 'x'));
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no file",       (root.path / "missing.db").string()},
      {"a folder",      root.str()},
      {"no index",      (root.path / "garbage.db").string()},
  };
  // clang-format on
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    Model m = Open(path);
    EXPECT_EQ(m.Corpus.Get(), nullptr);
    Press(m, {"/", "s", "h", "o", "p", "enter"});
    ExpectThePassesRows(m);
    Press(m, {"u"});
    ExpectThePassesRows(m);
  }
  Model none = Open(index());
  none.Corpus = CorpusBuild();
  EXPECT_EQ(none.Corpus.Get(), nullptr) << "never started";
}

TEST_F(CorpusBuildTest, TheNextOpeningLoadsTheKeptFile) {
  AddRows(db, 3000);
  const std::vector<std::string> search = {"/", "c", "a", "f", "é", "enter"};
  {
    Model m = Open(index(), kept());
    Press(m, search);
    ExpectThePassesRows(m);
    EXPECT_EQ(m.Corpus.FromFile(), 0u);
    // Closing waits for the file.
  }
  ASSERT_TRUE(std::filesystem::exists(kept()));
  // A writer killed before its rename leaves its temporary file: the next
  // writer takes it away.
  const std::string leftover = kept() + ".00112233445566778899aabbccddeeff.tmp";
  testutil::WriteFile(leftover, "half a corpus");
  {
    Model m = Open(index(), kept());
    Press(m, search);
    ExpectThePassesRows(m);
    EXPECT_EQ(m.Corpus.FromFile(), 3000u);
    EXPECT_EQ(m.Corpus.Get()->Size(), 3000u);
  }
  // Rows stored since are read on top of it, and make the next file.
  AddRows(db, 40);
  {
    Model m = Open(index(), kept());
    Press(m, search);
    ExpectThePassesRows(m);
    EXPECT_EQ(m.Corpus.FromFile(), 3000u);
    EXPECT_EQ(m.Corpus.Get()->Size(), 3040u);
  }
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path / ".orvex"), {}), 2)
      << "the index and the corpus";
  {
    Model m = Open(index(), kept());
    Press(m, {"/", "s", "h", "o", "p", "enter"});
    ExpectThePassesRows(m);
    EXPECT_EQ(m.Corpus.FromFile(), 3040u);
  }
  // A covered row changed: the file is read no more.
  ASSERT_TRUE(db.Exec("UPDATE transactions SET description = 'coffee' WHERE id = 9"));
  Model m = Open(index(), kept());
  Press(m, search);
  ExpectThePassesRows(m);
  EXPECT_EQ(m.Corpus.FromFile(), 0u);
}

TEST_F(CorpusBuildTest, AFileThatCannotBeWrittenChangesNothing) {
  AddRows(db, 500);
  testutil::WriteFile(root.path / "plain", "x");
  std::filesystem::create_directories(root.path / "folder");
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"its folder is a file",     (root.path / "plain" / "corpus").string()},
      {"its name is a folder",     (root.path / "folder").string()},
      {"the index being written",  kept()},
  };
  // clang-format on
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    // Another process in the middle of a write holds the index's lock.
    auto other = store::Open(index());
    ASSERT_TRUE(other) << other.error().message;
    std::optional<store::Tx> writing;
    if (name == "the index being written") {
      auto tx = other->Begin();
      ASSERT_TRUE(tx) << tx.error().message;
      writing.emplace(std::move(*tx));
      ASSERT_TRUE(other->SetManualTag(1, "held"));
    }
    for (int opening = 0; opening < 2; ++opening) {
      Model m = Open(index(), path);
      Press(m, {"/", "s", "h", "o", "p", "enter"});
      ExpectThePassesRows(m);
      EXPECT_EQ(m.Corpus.FromFile(), 0u);
    }
  }
}

}  // namespace
}  // namespace orvex::tui

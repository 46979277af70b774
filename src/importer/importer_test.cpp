#include "importer/importer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <utility>

#include "importer/internal.h"
#include "importer/rebuild.h"
#include "store/corpus.h"
#include "store/store_testing.h"
#include "testutil/testutil.h"

namespace orvex::importer {
namespace {

namespace fs = std::filesystem;
using parser::RawTxn;

RawTxn row(std::string date, std::string desc, int64_t amount,
           std::optional<int64_t> balance = std::nullopt) {
  return RawTxn{.Date = std::move(date),
                .Description = std::move(desc),
                .AmountMinor = amount,
                .BalanceMinor = balance};
}

TEST(Fingerprint, HashesDateAmountNormalisedDescriptionAndOrdinal) {
  const std::string key = fingerprintKey(row("2024-01-05", "  card\tpayment ", -1250));
  EXPECT_EQ(key, std::string("2024-01-05\0-1250\0CARD PAYMENT", 29));
  EXPECT_EQ(fingerprint(key, 0),
            "0d1e68083e725cb0e5cfa664bcd532b7bf4bbb60c6a9bc87077b95495a926dc5");
  EXPECT_EQ(fingerprint(key, 1),
            "c51beb7a0751afca56999ba91023e6a348ed71ef5489322dbce8a10b061355f1");
}

// The occurrence counts hold against a plain map of the same digests, also
// across many segments growing; what tells two digests apart is documented
// as 72 of their bits.
TEST(KeyOrdinals, CountsEarlierEqualDigests) {
  keyOrdinals ordinals;
  std::map<std::pair<uint64_t, uint64_t>, int64_t> want;
  uint64_t x = 12345;
  const auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  std::vector<keyDigest> seen;
  for (int i = 0; i < 200000; ++i) {
    // Every seventh row repeats an earlier digest.
    const keyDigest d = i % 7 == 6 ? seen[next() % seen.size()] : keyDigest{next(), next()};
    seen.push_back(d);
    ASSERT_EQ(ordinals.next(d), (want[{d.Hi, d.Lo}]++)) << i;
  }
  // Far below the keys themselves (some 40 bytes each, plus a node).
  EXPECT_LT(ordinals.bytes(), want.size() * 24);

  keyOrdinals edges;
  const uint64_t segment = uint64_t{1} << 56;
  struct Case {
    std::string name;
    keyDigest digest;
    int64_t ordinal;
  };
  // clang-format off
  const Case cases[] = {
      {"a zero digest",                           {0, 0},                 0},
      {"again",                                   {0, 0},                 1},
      {"the same 64 bits in another segment",     {0, segment},           0},
      {"differing only below the segment's bits", {0, segment | 1},       1},
      {"differing in the 64 bits",                {2, segment},           0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(edges.next(c.digest), c.ordinal);
  }
}

TEST(Checksum, StreamsTheFile) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.path / "empty", "");
  testutil::WriteFile(dir.path / "a", "abc");
  testutil::WriteFile(dir.path / "b", "abc");
  auto empty = checksum((dir.path / "empty").string());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*checksum((dir.path / "a").string()), *checksum((dir.path / "b").string()));
  auto missing = checksum((dir.path / "nope").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "open " + (dir.path / "nope").string() + ": No such file or directory");
}

// Runs when a LineParser starts reading, after the importer took the
// checksum: how a download or a sync tool gets in between.
std::function<void(const std::string& path)> beforeRead;

// Runs when a LineParser meets a line FAIL or HUGE (before it fails) or MARK
// (which it skips): the middle of a parse.
std::function<void()> midway;

// A parser that reads "date|description|amount" lines, so tests control rows
// exactly: through the statement's bytes, or by its path as an outside
// program would. Each row goes to the sink as soon as it is read.
class LineParser : public parser::Parser {
 public:
  explicit LineParser(bool byPath) : byPath_(byPath) {}

  Status ParseFile(parser::Statement& file, const config::Account&,
                   parser::RowSink& sink) override {
    const std::string& path = byPath_ ? file.ProgramPath() : file.Path();
    if (beforeRead)
      beforeRead(path);
    std::string text;
    if (byPath_) {
      std::ifstream f(path);
      text.assign(std::istreambuf_iterator<char>(f), {});
    } else {
      if (auto st = file.Open(); !st)
        return std::unexpected(st.error());
      char buf[4096];
      for (;;) {
        auto got = file.Read(buf, sizeof buf);
        if (!got)
          return std::unexpected(got.error());
        if (*got == 0)
          break;
        text.append(buf, *got);
      }
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if ((line == "FAIL" || line == "HUGE" || line == "MARK") && midway)
        midway();
      if (line == "MARK")
        continue;
      if (line == "FAIL")
        return Fail("cannot read " + path);
      if (line == "HUGE")
        throw std::bad_alloc();
      const auto a = line.find('|');
      const auto b = line.rfind('|');
      RawTxn r =
          row(line.substr(0, a), line.substr(a + 1, b - a - 1), std::stoll(line.substr(b + 1)));
      if (auto taken = sink.Take(std::span(&r, 1)); !taken)
        return taken;
    }
    return {};
  }

 private:
  bool byPath_;
};

// A parser that runs Probe on every file and finds no rows: it looks at the
// index from outside while a run is in the middle of it.
class ProbeParser : public parser::Parser {
 public:
  static inline std::function<void()> probe;
  Status ParseFile(parser::Statement&, const config::Account&, parser::RowSink&) override {
    if (probe)
      probe();
    return {};
  }
};

struct Fixture : ::testing::Test {
  static void SetUpTestSuite() {
    static bool once = [] {
      parser::Register("test-lines",
                       [](const config::Account&) -> Result<std::unique_ptr<parser::Parser>> {
                         return std::make_unique<LineParser>(false);
                       });
      parser::Register("test-program",
                       [](const config::Account&) -> Result<std::unique_ptr<parser::Parser>> {
                         return std::make_unique<LineParser>(true);
                       });
      parser::Register("test-probe",
                       [](const config::Account&) -> Result<std::unique_ptr<parser::Parser>> {
                         return std::make_unique<ProbeParser>();
                       });
      return true;
    }();
    (void)once;
  }

  testutil::TempDir root;
  store::DB db;
  rules::Engine engine;
  std::vector<config::Account> accounts;

  void SetUp() override { open(); }
  void TearDown() override {
    ProbeParser::probe = nullptr;
    beforeRead = nullptr;
    midway = nullptr;
  }

  std::string indexPath() const { return (root.path / ".orvex/index.db").string(); }
  void open() {
    auto opened = store::Open(indexPath());
    ASSERT_TRUE(opened) << opened.error().message;
    db = std::move(*opened);
  }
  // An empty data root and index, for one more case in the same test.
  void fresh() {
    db = store::DB();
    accounts.clear();
    for (const auto& entry : fs::directory_iterator(root.path))
      fs::remove_all(entry.path());
    open();
  }

  void addAccount(const std::string& slug, const std::string& parserName = "test-lines") {
    fs::create_directories(root.path / slug);
    accounts.push_back(config::Account{.Slug = slug,
                                       .Dir = (root.path / slug).string(),
                                       .Name = slug,
                                       .Currency = "EUR",
                                       .Parser = parserName});
  }
  void write(const std::string& rel, const std::string& content) {
    testutil::WriteFile(root.path / rel, content);
  }
  void exec(const std::string& sql) { ASSERT_TRUE(db.Exec(sql)) << sql; }
  // SQL's arm_commit_failure() sets armed; the next commit then fails.
  void failCommitWhenArmed(bool& armed) {
    sqlite3* raw = store::rawHandle(db);
    const auto arm = [](sqlite3_context* ctx, int, sqlite3_value**) {
      *static_cast<bool*>(sqlite3_user_data(ctx)) = true;
    };
    ASSERT_EQ(sqlite3_create_function(raw, "arm_commit_failure", 0, SQLITE_UTF8, &armed, arm,
                                      nullptr, nullptr),
              SQLITE_OK);
    sqlite3_commit_hook(
        raw, [](void* flag) { return std::exchange(*static_cast<bool*>(flag), false) ? 1 : 0; },
        &armed);
  }
  RunOutcome runWith(const Options& options) {
    return importer::Run(root.str(), db, accounts, engine, options);
  }
  RunReport run(bool force = false) {
    auto out = runWith(Options{.Force = force});
    EXPECT_FALSE(out.Err) << out.Err->message;
    return out.Result;
  }
  int64_t stored() {
    auto txns = db.Transactions({});
    EXPECT_TRUE(txns);
    return static_cast<int64_t>(txns->size());
  }
  // Whether the file of the first account is recorded as imported.
  bool recorded(const std::string& rel) {
    auto sha = db.SourceFileState(1, rel);
    EXPECT_TRUE(sha) << sha.error().message;
    return sha && sha->has_value();
  }
};

TEST_F(Fixture, IdenticalRowsStoredOverlapSkippedUnchangedFilesNotParsed) {
  addAccount("main");
  write("main/1.txt", "2024-01-01|coffee|-300\n2024-01-01|coffee|-300\n2024-01-02|rent|-80000\n");
  write("main/2.txt", "2024-01-02|RENT |-80000\n2024-01-03|salary|250000\n");
  auto first = run();
  ASSERT_EQ(first.Files.size(), 2u);
  EXPECT_EQ(first.Files[0].Path, "main/1.txt");
  EXPECT_EQ(first.Files[0].New, 3);
  EXPECT_EQ(first.Files[1].New, 1);
  EXPECT_EQ(first.Files[1].Skipped, 1);
  EXPECT_EQ(stored(), 4);

  auto again = run();
  const auto t = again.Total();
  EXPECT_EQ(t.Parsed + t.Added + t.Skipped, 0);

  auto forced = run(true);
  EXPECT_EQ(forced.Total().Skipped, 5);
  EXPECT_EQ(forced.Total().Added, 0);
}

TEST_F(Fixture, UnknownParserIsRecordedAgainstTheAccountAndTheRunGoesOn) {
  addAccount("bad", "nope");
  addAccount("good");
  write("good/1.txt", "2024-01-01|x|1\n");
  auto res = run();
  ASSERT_EQ(res.Files.size(), 2u);
  EXPECT_EQ(res.Files[0].Path, "bad");
  ASSERT_TRUE(res.Files[0].Err);
  EXPECT_TRUE(res.Files[0].Err->message.starts_with("account bad: unknown parser \"nope\""));
  EXPECT_EQ(res.Files[1].New, 1);
  ASSERT_EQ(res.Errs().size(), 1u);
}

TEST_F(Fixture, FailedParsesLeaveTheirFilesUnrecordedAndTheRunGoesOn) {
  addAccount("main");
  write("main/1.txt", "FAIL\n");
  write("main/2.txt", "HUGE\n");
  write("main/3.txt", "2024-01-01|x|1\n");
  auto res = run();
  ASSERT_EQ(res.Files.size(), 3u);
  ASSERT_TRUE(res.Files[0].Err);
  ASSERT_TRUE(res.Files[1].Err);
  EXPECT_EQ(res.Files[1].Err->message, (root.path / "main/2.txt").string() + ": out of memory");
  EXPECT_FALSE(res.Files[2].Err);
  EXPECT_EQ(res.Files[2].New, 1);
  EXPECT_FALSE(recorded("main/1.txt"));
  EXPECT_FALSE(recorded("main/2.txt"));
}

// The statement changes between its checksum and its parse. The checksum
// recorded always belongs to the rows stored; a change that the parse may
// have seen fails the file, and the next import reads it again.
TEST_F(Fixture, TheRecordedChecksumBelongsToTheBytesParsed) {
  const std::string before = "2024-01-01|old|-1\n";
  const std::string after = "2024-01-01|old|-1\n2024-01-02|new|-2\n";
  const auto rewrite = [&](const std::string& path) { testutil::WriteFile(path, after); };
  const auto replace = [&](const std::string& path) {
    testutil::WriteFile(path + ".part", after);
    fs::rename(path + ".part", path);
  };
  struct Case {
    std::string name, parser;
    std::function<void(const std::string&)> change;
    std::string failure;                 // of the first import, after the path
    std::vector<std::string> firstRows;  // stored by the first import
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"rewritten in place, read by the parser", "test-lines",   rewrite, "file changed while it was read", {}},
      {"replaced by rename, read by the parser", "test-lines",   replace, "",                               {"old"}},
      {"rewritten in place, read by a program",  "test-program", rewrite, "file changed while it was read", {}},
      {"replaced by rename, read by a program",  "test-program", replace, "file changed while it was read", {}},
      {"unchanged, read by a program",           "test-program", nullptr, "",                               {"old"}},
  };
  // clang-format on
  const auto descriptions = [&] {
    std::vector<std::string> out;
    auto txns = db.Transactions({});
    EXPECT_TRUE(txns);
    for (const auto& t : *txns)
      out.push_back(t.Description);
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto checksumRecorded = [&] {
    auto stored = db.SourceFileState(1, "main/1.txt");
    EXPECT_TRUE(stored);
    return stored->has_value() ? (*stored)->SHA : std::string();
  };
  const auto sumOf = [&](const std::string& text) {
    write("copy", text);
    return *checksum((root.path / "copy").string());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    addAccount("main", c.parser);
    const std::string path = (root.path / "main/1.txt").string();
    write("main/1.txt", before);

    beforeRead = c.change;
    auto first = run();
    beforeRead = nullptr;
    const auto& f = first.Files.at(0);
    EXPECT_EQ(f.Err ? f.Err->message : "", c.failure.empty() ? "" : path + ": " + c.failure);
    EXPECT_EQ(descriptions(), c.firstRows);
    EXPECT_EQ(checksumRecorded(), c.firstRows.empty() ? "" : sumOf(before));

    auto second = run();
    EXPECT_FALSE(second.Files.at(0).Err);
    const std::vector<std::string> rows =
        c.change ? std::vector<std::string>{"new", "old"} : std::vector<std::string>{"old"};
    EXPECT_EQ(descriptions(), rows);
    EXPECT_EQ(checksumRecorded(), sumOf(c.change ? after : before));
  }
}

TEST_F(Fixture, FailedInsertRollsBackTheWholeFileAndTheNextImportRetriesIt) {
  addAccount("main");
  write("main/1.txt", "2024-01-01|a|1\n2024-01-02|poison|2\n2024-01-03|c|3\n");
  exec(
      "CREATE TRIGGER poison BEFORE INSERT ON transactions "
      "WHEN NEW.description = 'poison' BEGIN SELECT RAISE(ABORT, 'poisoned'); END;");
  auto failed = run();
  ASSERT_TRUE(failed.Files[0].Err);
  EXPECT_EQ(failed.Files[0].Err->message, "insert transaction: poisoned");
  EXPECT_EQ(failed.Files[0].New, 0);
  EXPECT_EQ(failed.Files[0].Skipped, 0);
  EXPECT_EQ(stored(), 0);
  EXPECT_FALSE(recorded("main/1.txt"));

  exec("DROP TRIGGER poison");
  auto retried = run();
  EXPECT_FALSE(retried.Files[0].Err);
  EXPECT_EQ(retried.Files[0].New, 3);
  EXPECT_EQ(stored(), 3);
}

// A file that fails after some of its rows went in leaves the index as it was
// before it: its record (or none), the rows and the id counters. The retry
// then ends where an import that never failed ends, ids and all.
TEST_F(Fixture, AFileThatFailsHalfwayLeavesNoTrace) {
  struct Case {
    std::string name;
    bool recordedBefore;  // 1.txt was imported once, then changed
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"a new file leaves no record", false},
      {"a changed file keeps its old record", true},
  };
  // clang-format on
  const auto state = [&] {
    auto stmt = db.Prepare(
        "SELECT 'file ' || path || ' ' || sha256 || ' ' || imported_at FROM source_files\n"
        "UNION ALL SELECT 'seq ' || name || ' ' || seq FROM sqlite_sequence\n"
        "UNION ALL SELECT 'txn ' || id || ' ' || description FROM transactions ORDER BY 1");
    EXPECT_TRUE(stmt);
    std::string out;
    EXPECT_TRUE(stmt->Each([&] { out += std::string(stmt->Text(0)) + "\n"; }));
    return out;
  };
  const Options early{.Now = [] { return std::time_t{1000}; }};
  const Options late{.Now = [] { return std::time_t{2000}; }};
  // More rows than one insert statement takes, the poisoned one last.
  std::string changed = "2024-01-01|old|-1\n";
  for (std::size_t i = 0; i <= store::DB::kInsertChunk; ++i)
    changed += fmt::format("2024-02-01|row {}|-{}\n", i, i + 1);
  changed += "2024-02-02|poison|-1\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Where the import ends when nothing fails, and where it starts from.
    const auto start = [&] {
      fresh();
      addAccount("main");
      write("main/0.txt", "2023-12-31|first|-1\n");
      if (c.recordedBefore)
        write("main/1.txt", "2024-01-01|old|-1\n");
      ASSERT_FALSE(runWith(early).Err);
      write("main/1.txt", changed);
    };
    start();
    ASSERT_FALSE(runWith(late).Err);
    const std::string unfailed = state();

    start();
    const std::string before = state();
    exec(
        "CREATE TRIGGER poison BEFORE INSERT ON transactions WHEN NEW.description = 'poison' "
        "BEGIN SELECT RAISE(ABORT, 'poisoned'); END;");
    auto failed = runWith(late);
    ASSERT_FALSE(failed.Err);
    const auto& f = failed.Result.Files.at(1);
    EXPECT_EQ(f.Err ? f.Err->message : "", "insert transaction: poisoned");
    EXPECT_EQ(state(), before);

    exec("DROP TRIGGER poison");
    auto retried = runWith(late);
    ASSERT_FALSE(retried.Err);
    EXPECT_FALSE(retried.Result.Files.at(1).Err);
    EXPECT_EQ(state(), unfailed);
  }
}

// Rows reach the index while the parser still reads; a failure after the
// first chunk went in takes it out again, and the next import stores the
// file whole.
TEST_F(Fixture, AFailureAfterTheFirstChunkLeavesNothingOfTheFile) {
  std::string head, rest;
  for (int i = 0; i < 70; ++i)
    (i < 64 ? head : rest) += fmt::format("2024-01-{:02}|row {}|-{}\n", i % 28 + 1, i, i + 1);
  const std::string path = (root.path / "main/1.txt").string();
  const auto rewrite = [&] { write("main/1.txt", "2024-03-01|x|-1\n"); };
  struct Case {
    std::string name, parser, tail;
    std::function<void()> change;
    std::string failure;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"a parse failure",                 "test-lines",   "FAIL\n",                 nullptr, "cannot read " + path},
      {"out of memory",                   "test-lines",   "HUGE\n",                 nullptr, path + ": out of memory"},
      {"a store failure",                 "test-lines",   "2024-02-01|poison|-1\n", nullptr, "insert transaction: poisoned"},
      {"changed while a program read it", "test-program", "MARK\n",                 rewrite, path + ": file changed while it was read"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    addAccount("main", c.parser);
    write("main/1.txt", head + c.tail + rest);
    exec(
        "CREATE TRIGGER poison BEFORE INSERT ON transactions "
        "WHEN NEW.description = 'poison' BEGIN SELECT RAISE(ABORT, 'poisoned'); END;");
    std::optional<int64_t> during;
    midway = [&] {
      during = stored();
      if (c.change)
        c.change();
    };
    auto failed = run();
    midway = nullptr;
    const auto& f = failed.Files.at(0);
    EXPECT_EQ(f.Err ? f.Err->message : "", c.failure);
    EXPECT_EQ(f.New + f.Skipped, 0);
    if (during) {
      EXPECT_EQ(*during, 64);  // the first chunk was in the index
    }
    EXPECT_EQ(stored(), 0);
    EXPECT_FALSE(recorded("main/1.txt"));

    exec("DROP TRIGGER poison");
    if (!c.change)
      write("main/1.txt", head + rest);
    auto retried = run();
    EXPECT_FALSE(retried.Files.at(0).Err);
    EXPECT_EQ(stored(), c.change ? 1 : 70);
  }
}

// Streaming keeps what a row is stored with: its place in the file, the
// order of ids, and the ordinal of identical keys across chunks.
TEST_F(Fixture, RowsKeepTheirPlaceAndFingerprintAcrossChunks) {
  addAccount("main");
  std::string content;
  std::vector<RawTxn> rows;
  for (int i = 0; i < 300; ++i) {
    // A coffee every 50 rows, identical: ordinals 0 to 5.
    RawTxn r = i % 50 == 7
                   ? row("2024-01-05", "Coffee", -300)
                   : row(fmt::format("2024-01-{:02}", i % 28 + 1), fmt::format("r{}", i), -i);
    content += fmt::format("{}|{}|{}\n", r.Date, r.Description, r.AmountMinor);
    rows.push_back(std::move(r));
  }
  write("main/1.txt", content);
  ASSERT_EQ(run().Files.at(0).New, 300);
  auto txns = db.Transactions({});
  ASSERT_TRUE(txns);
  std::sort(txns->begin(), txns->end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
  ASSERT_EQ(txns->size(), rows.size());
  std::map<std::string, int64_t> seen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& t = (*txns)[i];
    const std::string key = fingerprintKey(rows[i]);
    EXPECT_EQ(t.Description, rows[i].Description);
    EXPECT_EQ(t.Position, std::optional<int64_t>(i));
    EXPECT_EQ(t.Fingerprint, fingerprint(key, seen[key]++));
  }
  EXPECT_EQ(seen[fingerprintKey(row("2024-01-05", "coffee", -300))], 6);
}

// Fingerprints are stored: an import that made another one of a row would
// store the row again beside the first. These are the SHA-256 of each row's
// key worked out from its normal form by hand (spaces, letter case beyond
// ASCII, a byte that is not UTF-8, a repeat of the same key), and each row's
// rule result on the way in is the one a retag gives it.
TEST_F(Fixture, AFixturesFingerprintsAndRuleResultsStayTheSame) {
  addAccount("main");
  struct Case {
    std::string line;
    std::string fingerprint;
    std::string tag;
    bool transfer;
  };
  // clang-format off
  const Case cases[] = {
      {"2024-03-01|Coffee  corner\tLjubljana |-420",  "29e7c5d7a7a21fccdc28f48694e5f268be003d6fdcd01145ff128cf16e22d0f8", "eating out", false},
      {"2024-03-01|COFFEE CORNER LJUBLJANA|-420",     "b4fa3ed27e07bf21691c170b919f112a8ac20015c81e135585773bb4060978d5", "eating out", false},
      {"2024-03-02|  café ÉCLAIR  |-1250",            "099b3b49092c264da1d4b4040d0edb3a47634880dcb5337fb62cf64c6cb2e3b2", "bakery",     false},
      {"2024-03-02|  café ÉCLAIR  |-1250",            "9a76a9fd45558d02d168f0d75308f85ae040f8db2e4057febe89d67fe826179a", "bakery",     false},
      {"2024-03-03|straße 5|-999",                    "a49cfd34f3ef521727813c46424dccc87bf31b9c26953fd15b5e7d9fc32c6a12", "street",     false},
      {"2024-03-04|ılık su|-100",                     "63a5cc83eebc4410f2729a92c6802fc78d77c4b47d28c1ac01b63b5d791e44b5", "water",      false},
      {"2024-03-05|Müller\u00a0GmbH|250000",          "e7da0fe598d589eb112584d2d271be6a07f5bca00eacc12ee01e60a9826bd1fa", "salary",     true},
      {"2024-03-06|bad \xff byte|-1",                 "ccf390a8d65df8f263c43d4e58fff73d28829862ab22151a1993d9fc8a23bf46", "replaced",   false},
      {"2024-03-07|\u01c6|-77",                       "7acd1ba27bb3337bc7a4e8012417d2588a3a0f25276dd63afb91f682611aa149", "digraph",    false},
      {"2024-03-08||0",                               "9503c7d407df598e31b497b13405ab9f046bfb5a8e56f868fb64380926b2034f", "",           false},
  };
  engine = rules::New(config::Rules{.Rule = {
      {.Match = "coffee corner*", .Tag = "eating out"},
      {.Match = "*éclair", .Tag = "bakery"},
      {.Match = "STRAßE *", .Tag = "street"},
      {.Match = "ılık*", .Tag = "water"},
      {.Match = "müller gmbh", .Tag = "salary", .Transfer = true},
      {.Match = "bad ? byte", .Tag = "replaced"},
      {.Match = "\u01c5", .Tag = "digraph"},
  }});
  // clang-format on
  std::string content;
  for (const Case& c : cases)
    content += c.line + "\n";
  write("main/1.txt", content);
  ASSERT_EQ(run().Files.at(0).New, static_cast<int64_t>(std::size(cases)));
  auto txns = db.Transactions({.OldestFirst = true});
  ASSERT_TRUE(txns);
  ASSERT_EQ(txns->size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].line);
    EXPECT_EQ((*txns)[i].Fingerprint, cases[i].fingerprint);
    EXPECT_EQ((*txns)[i].RuleTag, cases[i].tag);
    EXPECT_EQ((*txns)[i].RuleTransfer, cases[i].transfer);
  }
  auto retagged = Retag(db, engine);
  ASSERT_TRUE(retagged) << retagged.error().message;
  EXPECT_EQ(*retagged, 0);
}

// Three files of two rows in one account; the third fails. How much of the
// run stays depends on how the failure hits the batch the files share.
TEST_F(Fixture, AFailureUndoesOnlyWhatItsBatchHeld) {
  const std::string abortThird =
      "CREATE TRIGGER poison BEFORE INSERT ON transactions WHEN NEW.description = 'poison' "
      "BEGIN SELECT RAISE(ABORT, 'poisoned'); END;";
  // RAISE(ROLLBACK) ends the whole transaction, as SQLite does by itself on
  // a full disk or an I/O error.
  const std::string rollbackThird =
      "CREATE TRIGGER poison BEFORE INSERT ON transactions WHEN NEW.description = 'poison' "
      "BEGIN SELECT RAISE(ROLLBACK, 'poisoned'); END;";
  // The failed file cannot be taken out again: the batch goes with it.
  const std::string undoFails =
      abortThird +
      "CREATE TRIGGER keep BEFORE DELETE ON transactions BEGIN SELECT RAISE(ABORT, 'kept'); END;";
  // The row arms the commit hook (failCommitWhenArmed), which turns the
  // batch's commit into a rollback.
  const std::string commitFails =
      "CREATE TRIGGER poison AFTER INSERT ON transactions WHEN NEW.description = 'late' "
      "BEGIN SELECT arm_commit_failure(); END;";
  const std::string poisoned = "insert transaction: poisoned";
  const std::string commitFailed = "constraint failed";
  const auto never = std::chrono::hours(1);
  const auto atOnce = std::chrono::milliseconds(0);
  struct Case {
    std::string name, fault;
    std::string secondFile;  // rows of 2.txt
    int64_t batchRows;
    std::chrono::milliseconds batchTime;
    std::vector<std::string> failed;  // messages of 1.txt, 2.txt, 3.txt ("" = stored)
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"abort undoes its file",                         abortThird,    "b|-2",    100, never,  {"", "", poisoned}},
      {"rollback undoes the batch",                     rollbackThird, "b|-2",    100, never,  {poisoned, poisoned, poisoned}},
      {"a file that cannot be undone undoes the batch", undoFails,     "b|-2",    100, never,  {poisoned, poisoned, poisoned}},
      {"full batches were committed",                   rollbackThird, "b|-2",    4,   never,  {"", "", poisoned}},
      {"a batch per file when due at once",             rollbackThird, "b|-2",    100, atOnce, {"", "", poisoned}},
      {"a failed commit fails every file of the batch", commitFails,   "late|-2", 100, never,  {commitFailed, commitFailed, commitFailed}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    addAccount("main");
    write("main/1.txt", "2024-01-01|a|-1\n2024-01-01|a2|-1\n");
    write("main/2.txt", "2024-01-02|" + c.secondFile + "\n2024-01-02|b2|-2\n");
    write("main/3.txt", "2024-01-03|c|-3\n2024-01-03|poison|-3\n");
    bool armed = false;
    failCommitWhenArmed(armed);
    exec(c.fault);
    const Options options{.BatchRows = c.batchRows, .BatchTime = c.batchTime};

    auto first = runWith(options);
    ASSERT_FALSE(first.Err);
    // The run stores with the keys unchecked; whatever failed, they are
    // checked again after it.
    EXPECT_EQ(store::testing::QueryOne(db, "PRAGMA foreign_keys"), "1");
    ASSERT_EQ(first.Result.Files.size(), 3u);
    int64_t kept = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& f = first.Result.Files[i];
      EXPECT_EQ(f.Err ? f.Err->message : "", c.failed[i]) << f.Path;
      EXPECT_EQ(f.New, f.Err ? 0 : 2) << f.Path;
      EXPECT_EQ(recorded(f.Path), !f.Err) << f.Path;
      kept += f.New;
    }
    EXPECT_EQ(stored(), kept);
    exec("DROP TRIGGER poison");

    // The next import stores exactly the files that failed.
    auto again = runWith(options);
    ASSERT_FALSE(again.Err);
    int64_t added = 0;
    for (const auto& f : again.Result.Files) {
      EXPECT_FALSE(f.Err) << f.Path;
      added += f.New;
    }
    EXPECT_EQ(added, 6 - kept);
    EXPECT_EQ(stored(), 6);
  }
}

// Import and retag hold the index's exclusive lock for their whole run, so
// another process can neither read nor write meanwhile, and give it back at
// the end, though the handle stays open.
TEST_F(Fixture, RunAndRetagTakeTheLockAndGiveItBack) {
  addAccount("main", "test-probe");
  write("main/1.txt", "x");
  std::optional<std::string> during;
  ProbeParser::probe = [&] {
    auto other = store::Open(indexPath());
    during = other ? "" : other.error().message;
  };
  auto out = runWith({});
  ASSERT_FALSE(out.Err) << out.Err->message;
  ASSERT_TRUE(during);
  EXPECT_TRUE(
      during->ends_with("database is locked (the index is in use by another orvex command)"))
      << *during;

  auto opened = store::Open(indexPath());
  ASSERT_TRUE(opened) << opened.error().message;
  store::DB other = std::move(*opened);
  {
    auto held = other.LockExclusive();
    ASSERT_TRUE(held) << held.error().message;
    auto locked = runWith({});
    ASSERT_TRUE(locked.Err);
    EXPECT_EQ(locked.Err->message,
              "lock index: database is locked (the index is in use by another orvex command)");
    EXPECT_TRUE(locked.Result.Files.empty());
    auto retag = importer::Retag(db, engine);
    ASSERT_FALSE(retag);
    EXPECT_EQ(retag.error().message,
              "lock index: database is locked (the index is in use by another orvex command)");
  }
  auto retag = importer::Retag(db, engine);
  ASSERT_TRUE(retag) << retag.error().message;
  EXPECT_EQ(*retag, 0);
  auto again = other.LockExclusive();
  EXPECT_TRUE(again) << again.error().message;
}

TEST_F(Fixture, RulesTagNewRowsAndTheFinalRetagCountsChanges) {
  addAccount("main");
  write("main/1.txt", "2024-01-01|Coffee Shop|-300\n2024-01-02|rent|-80000\n");
  engine = rules::New(config::Rules{.Rule = {config::Rule{.Match = "*COFFEE*", .Tag = "cafe"}}});
  auto res = run();
  EXPECT_EQ(res.Retagged, 0);
  auto txns = db.Transactions({});
  ASSERT_TRUE(txns);
  std::map<std::string, std::string> tags;
  for (const auto& t : *txns)
    tags[t.Description] = t.RuleTag;
  EXPECT_EQ(tags["Coffee Shop"], "cafe");
  EXPECT_EQ(tags["rent"], "");

  // The new file's row is tagged on insertion and is no retagged row; the two
  // stored rows both change.
  engine = rules::New(config::Rules{.Rule = {config::Rule{.Match = "RENT", .Tag = "home"}}});
  write("main/2.txt", "2024-02-02|rent|-80000\n");
  EXPECT_EQ(run().Retagged, 2);
  auto after = db.Transactions({.Search = "rent"});
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 2u);
  for (const auto& t : *after)
    EXPECT_EQ(t.RuleTag, "home");
}

// A batch that is due by its rows and time still waits until it holds a
// share of the rows stored before the run.
TEST_F(Fixture, BatchesGrowWithTheIndex) {
  const std::string poisoned = "insert transaction: poisoned";
  struct Case {
    std::string name;
    double growth;
    std::vector<std::string> failed;  // messages of 1.txt, 2.txt, 3.txt ("" = stored)
  };
  // clang-format off
  const Case cases[] = {
      {"no growth: a batch per file",          0,   {"", "", poisoned}},
      {"half of 8 stored rows: two files",     0.5, {"", "", poisoned}},
      {"all of 8 stored rows: one batch",      1,   {poisoned, poisoned, poisoned}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    addAccount("main");
    std::string eight;
    for (int i = 0; i < 8; ++i)
      eight += fmt::format("2023-12-0{}|old|-1\n", i + 1);
    write("main/0.txt", eight);
    ASSERT_FALSE(run().Files[0].Err);
    write("main/1.txt", "2024-01-01|a|-1\n2024-01-01|a2|-1\n");
    write("main/2.txt", "2024-01-02|b|-2\n2024-01-02|b2|-2\n");
    write("main/3.txt", "2024-01-03|c|-3\n2024-01-03|poison|-3\n");
    exec(
        "CREATE TRIGGER poison BEFORE INSERT ON transactions WHEN NEW.description = 'poison' "
        "BEGIN SELECT RAISE(ROLLBACK, 'poisoned'); END;");
    auto res = runWith(
        {.BatchRows = 1, .BatchTime = std::chrono::milliseconds(0), .BatchGrowth = c.growth});
    ASSERT_FALSE(res.Err);
    ASSERT_EQ(res.Result.Files.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& f = res.Result.Files[i + 1];
      EXPECT_EQ(f.Err ? f.Err->message : "", c.failed[i]) << f.Path;
    }
  }
}

// A batch over a large index grows the page cache; the run gives it back,
// whether its files were stored or not.
TEST_F(Fixture, TheRunGivesTheGrownPageCacheBack) {
  addAccount("main");
  write("main/1.txt", "2024-01-01|a|-1\n");
  ASSERT_FALSE(run().Files[0].Err);
  auto cacheSize = [&] { return std::stoll(store::testing::QueryOne(db, "PRAGMA cache_size")); };
  const int64_t usual = cacheSize();
  int64_t during = 0;
  midway = [&] { during = cacheSize(); };
  const struct {
    int64_t lastID;
    std::string text;
    bool fails;
    int64_t during;
  } cases[] = {
      {1, "2024-01-02|b|-2\nMARK\n", false, usual},
      {1000000, "2024-01-03|c|-3\nMARK\n", false, -store::kMaxPageCacheKiB},
      {2000000, "2024-01-04|d|-4\nFAIL\n", true, -store::kMaxPageCacheKiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(db.Exec(fmt::format("UPDATE transactions SET id = {} WHERE id = (SELECT MAX(id) "
                                    "FROM transactions)",
                                    c.lastID))
                    .has_value());
    write("main/2.txt", c.text);
    during = 0;
    const auto res = run();
    ASSERT_EQ(res.Files.size(), 2u);
    EXPECT_EQ(res.Files[1].Err.has_value(), c.fails);
    EXPECT_EQ(during, c.during);
    EXPECT_EQ(cacheSize(), usual);
  }
}

TEST_F(Fixture, TheFinalPassRunsOnlyWhenItCouldChangeSomething) {
  addAccount("main");
  write("main/1.txt", "2024-01-01|Coffee Shop|-300\n2024-01-02|rent|-80000\n");
  const auto coffee = config::Rules{.Rule = {config::Rule{.Match = "*COFFEE*", .Tag = "cafe"}}};
  engine = rules::New(coffee);
  ASSERT_FALSE(run().Retagged);
  auto bytes = [&] {
    std::ifstream in(indexPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto exec = [&](const std::string& sql) {
    auto ran = db.Exec(sql);
    ASSERT_TRUE(ran) << ran.error().message;
  };
  struct Step {
    std::string name;
    std::function<void()> change;
    int64_t retagged;
    bool writes;
  };
  // clang-format off
  const Step steps[] = {
      {"nothing changed: no pass, no write", [] {}, 0, false},
      {"a rule result written by another build", [&] { exec("UPDATE transactions SET rule_tag = 'x' WHERE description = 'rent'"); }, 1, true},
      {"and then nothing changed", [] {}, 0, false},
      {"a row stored by a build that records no pass", [&] { exec("INSERT INTO transactions (account_id, source_file_id, fingerprint, date, description, amount_minor) SELECT account_id, source_file_id, 'f', date, 'coffee bar', 1 FROM transactions LIMIT 1"); }, 1, true},
      {"other rules", [&] { engine = rules::New(config::Rules{.Rule = {config::Rule{.Match = "RENT", .Tag = "home"}}}); }, 3, true},
      {"a new statement alone: its rows tagged as stored", [&] { write("main/2.txt", "2024-02-02|rent|-80000\n"); }, 0, true},
      {"the first rules again, by retag, which records its pass", [&] { engine = rules::New(coffee); auto n = Retag(db, engine); ASSERT_TRUE(n); EXPECT_EQ(*n, 4); }, 0, false},
  };
  // clang-format on
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const std::string before = bytes();
    EXPECT_EQ(run().Retagged, step.retagged);
    EXPECT_EQ(bytes() != before, step.writes);
    auto txns = db.Transactions({});
    ASSERT_TRUE(txns);
    for (const auto& t : *txns)
      EXPECT_EQ(t.RuleTag, engine.ApplyTxn("main", t).Tag) << t.Description;
  }
}

// An import that leaves enough rows outside the kept search corpus writes
// it anew, for the browser's next opening; one that stores fewer, or
// nothing, leaves the file and its stamp alone.
TEST_F(Fixture, AnImportOfManyRowsKeepsTheSearchCorpus) {
  addAccount("main");
  const std::string kept = (root.path / ".orvex/corpus").string();
  const Options keep{.KeepCorpus = kept, .KeepCorpusFrom = 3};
  const auto stamp = [&] {
    auto state = store::ReadCorpusState(db);
    EXPECT_TRUE(state) << state.error().message;
    return state ? state->Kept : std::nullopt;
  };
  const auto loaded = [&]() -> std::size_t {
    auto state = store::ReadCorpusState(db);
    auto corpus = store::SearchCorpus::Load(kept, *state);
    EXPECT_TRUE(corpus) << corpus.error().message;
    return corpus ? corpus->Size() : 0;
  };

  write("main/1.txt", "2024-01-01|coffee|-300\n2024-01-02|rent|-80000\n");
  ASSERT_FALSE(runWith(keep).Err);
  EXPECT_FALSE(fs::exists(kept)) << "two rows are too few";
  write("main/2.txt", "2024-02-01|coffee|-300\n");
  ASSERT_FALSE(runWith(keep).Err);
  const auto first = stamp();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Covered, 3);
  EXPECT_EQ(loaded(), 3u);

  // Nothing new, then too few rows outside the file, then enough.
  ASSERT_FALSE(runWith(keep).Err);
  write("main/3.txt", "2024-03-01|tea|-200\n2024-03-02|tea|-200\n");
  ASSERT_FALSE(runWith(keep).Err);
  EXPECT_EQ(stamp(), first);
  write("main/4.txt", "2024-04-01|bread|-150\n");
  ASSERT_FALSE(runWith(keep).Err);
  EXPECT_NE(stamp(), first);
  EXPECT_EQ(loaded(), 6u);

  // Without a place to keep it (the browser's own import), none is kept.
  const auto last = stamp();
  write("main/5.txt", "2024-05-01|a|-1\n2024-05-02|b|-1\n2024-05-03|c|-1\n");
  ASSERT_FALSE(runWith(Options{.KeepCorpusFrom = 3}).Err);
  EXPECT_EQ(stamp(), last);
}

// What each kind of statement states of itself is recorded with its file:
// the rows' count, sum and dates, and the period and balances it states,
// from a balance column (either order), lines before and after the rows,
// an extractor's statement records, or the PDF statements' running balances.
TEST_F(Fixture, WhatAStatementStatesIsRecorded) {
  static std::once_flag builtins;
  std::call_once(builtins, parser::RegisterBuiltins);
  const std::string csv =
      "currency = \"EUR\"\nparser = \"csv\"\n[csv]\ndelimiter = \";\"\n"
      "date = { col = 0, layout = \"2006-01-02\" }\ndescription = { col = 1 }\n"
      "amount = { col = 2, decimal = \",\" }\n";
  const std::string samples = std::string(ORVEX_TEST_DATA) + "/samples/";
  struct Case {
    std::string name, toml, file, content;
    model::Statement want;  // the path and ids are not compared
  } cases[] = {
      {"a balance column",
       csv + "balance = { col = 3, decimal = \",\" }\n",
       "a.csv",
       "2024-01-02;pay;100,00;1100,00\n2024-01-05;shop;-20,00;1080,00\n",
       {.Recorded = true,
        .Rows = 2,
        .Sum = 8000,
        .FirstDate = "2024-01-02",
        .LastDate = "2024-01-05",
        .Opening = 100000,
        .Closing = 108000}},
      {"a balance column, newest row first",
       csv + "balance = { col = 3, decimal = \",\" }\n",
       "a.csv",
       "2024-01-05;shop;-20,00;1080,00\n2024-01-02;pay;100,00;1100,00\n",
       {.Recorded = true,
        .Rows = 2,
        .Sum = 8000,
        .FirstDate = "2024-01-02",
        .LastDate = "2024-01-05",
        .Opening = 100000,
        .Closing = 108000}},
      {"balance lines before and after the rows",
       csv + "skip_rows = 1\nskip_last_rows = 1\n"
             "balance_line = [{ state = \"opening\", col = 0, match = \"Anfangssaldo*\" },"
             " { state = \"closing\", col = 1, match = \"Endsaldo\", amount = 3 }]\n",
       "a.csv",
       "Anfangssaldo:;;1.000,00 EUR\n2024-01-02;pay;100,00\n;Endsaldo;;1100,00;EUR\n",
       {.Recorded = true,
        .Rows = 1,
        .Sum = 10000,
        .FirstDate = "2024-01-02",
        .LastDate = "2024-01-02",
        .Opening = 100000,
        .Closing = 110000}},
      {"no stated balance",
       csv,
       "a.csv",
       "2024-01-02;pay;100,00\n",
       {.Recorded = true,
        .Rows = 1,
        .Sum = 10000,
        .FirstDate = "2024-01-02",
        .LastDate = "2024-01-02"}},
      {"an extractor's statement records",
       "currency = \"EUR\"\nparser = \"cmd\"\n[cmd]\nargv = [\"cat\", \"{{file}}\"]\n",
       "a.txt",
       "!period,2024-01-01,2024-01-31\n!opening,,10.00\n2024-01-02,pay,1.50\n!closing,,11.50\n",
       {.Recorded = true,
        .Rows = 1,
        .Sum = 150,
        .FirstDate = "2024-01-02",
        .LastDate = "2024-01-02",
        .From = "2024-01-01",
        .To = "2024-01-31",
        .Opening = 1000,
        .Closing = 1150}},
      {"an empty statement", csv, "a.csv", "", {.Recorded = true, .Rows = 0, .Sum = 0}},
      {"an NLB statement",
       "currency = \"EUR\"\nparser = \"nlb\"\n",
       "a.pdf",
       testutil::ReadFile(samples + "nlb-sample.pdf"),
       {.Recorded = true,
        .Rows = 9,
        .Sum = 108466,
        .FirstDate = "2023-12-28",
        .LastDate = "2024-01-15",
        .From = "2023-12-28",
        .To = "2024-01-15",
        .Opening = 131990,
        .Closing = 240456}},
      {"a Trade Republic statement",
       "currency = \"EUR\"\nparser = \"traderepublic\"\n",
       "a.pdf",
       testutil::ReadFile(samples + "traderepublic-sample.pdf"),
       {.Recorded = true,
        .Rows = 11,
        .Sum = 123354658,
        .FirstDate = "2024-01-01",
        .LastDate = "2024-01-26",
        .From = "2024-01-01",
        .To = "2024-01-31",
        .Opening = 123864,
        .Closing = 123478522}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write("acct/account.toml", c.toml);
    write("acct/" + c.file, c.content);
    auto account = config::LoadAccount(root.str(), "acct");
    ASSERT_TRUE(account) << account.error().message;
    accounts.push_back(*account);
    auto res = run();
    ASSERT_EQ(res.Files.size(), 1u);
    ASSERT_FALSE(res.Files[0].Err) << res.Files[0].Err->message;
    auto got = db.Statements();
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_EQ(got->size(), 1u);
    model::Statement g = (*got)[0];
    EXPECT_EQ(g.Path, "acct/" + c.file);
    g.FileID = g.AccountID = 0;
    g.Path.clear();
    EXPECT_EQ(g.Recorded, c.want.Recorded);
    EXPECT_EQ(g.Rows, c.want.Rows);
    EXPECT_EQ(g.Sum, c.want.Sum);
    EXPECT_EQ(g.FirstDate, c.want.FirstDate);
    EXPECT_EQ(g.LastDate, c.want.LastDate);
    EXPECT_EQ(g.From, c.want.From);
    EXPECT_EQ(g.To, c.want.To);
    EXPECT_EQ(g.Opening, c.want.Opening);
    EXPECT_EQ(g.Closing, c.want.Closing);
  }
}

// A file recorded by a build that kept no statement records is read once
// more for them; its rows are stored already, and the next run skips it.
TEST_F(Fixture, FilesWithoutStatementRecordsAreReadAgainOnce) {
  addAccount("main");
  write("main/a.txt", "2024-01-02|pay|150\n");
  run();
  exec("UPDATE source_files SET rows_count = NULL");
  auto again = run();
  ASSERT_EQ(again.Files.size(), 1u);
  EXPECT_EQ(again.Files[0].Parsed, 1);
  EXPECT_EQ(again.Files[0].Skipped, 1);
  auto got = db.Statements();
  ASSERT_TRUE(got);
  EXPECT_TRUE((*got)[0].Recorded);
  EXPECT_EQ((*got)[0].Sum, 150);
  EXPECT_EQ(run().Files[0].Parsed, 0);
}

// The backups that rebuilds leave in the state directory, oldest first as
// the rebuild orders them.
struct Backups : Fixture {
  std::vector<std::string> backups() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root.path / ".orvex")) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("index-"))
        names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
  }
  // Rebuilds at the time now gives, then opens the new index.
  std::string rebuild(std::time_t at) {
    auto out = importer::Rebuild(root.str(), db, accounts, engine,
                                 {.Now = [at] { return at; }, .KeepBackups = 3});
    EXPECT_FALSE(out.Err) << out.Err->message;
    db = store::DB();
    open();
    return out.Result.BackupPath;
  }
};

TEST_F(Backups, TheNewestStaysWhateverTheClockSays) {
  addAccount("main");
  write("main/1.txt", "2024-01-01|coffee|-300\n");
  run();
  constexpr std::time_t kNoon = 1704110400;
  struct Case {
    std::string name;
    std::vector<std::time_t> times;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"seven in one second",  {kNoon, kNoon, kNoon, kNoon, kNoon, kNoon, kNoon}},
      {"a clock set back",     {kNoon, kNoon + 3600, kNoon, kNoon - 3600, kNoon - 7200}},
      {"back within a second", {kNoon + 1, kNoon, kNoon + 1, kNoon, kNoon}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& b : backups())
      fs::remove(root.path / ".orvex" / b);
    std::vector<std::string> made;
    for (const std::time_t t : c.times) {
      const std::string path = rebuild(t);
      ASSERT_TRUE(fs::exists(path)) << path << " was removed as it was made";
      made.push_back(fs::path(path).filename().string());
    }
    // The three made last, and they sort in the order they were made.
    EXPECT_EQ(backups(), std::vector<std::string>(made.end() - 3, made.end()));
  }
}

TEST_F(Backups, NamesOfTheOlderFormGoFirstAndOtherFilesStay) {
  addAccount("main");
  write("main/1.txt", "2024-01-01|coffee|-300\n");
  run();
  // The older form's names: stamped, then numbered within one second.
  const std::vector<std::string> older = {"index-20991231-235959.db", "index-20991231-235959-2.db",
                                          "index-20991231-235959-3.db"};
  for (const auto& name : older)
    testutil::WriteFile(root.path / ".orvex" / name, "");
  testutil::WriteFile(root.path / ".orvex/index-mine.db", "");
  const std::string first = fs::path(rebuild(1704110400)).filename().string();
  // In name order: the numbered ones sort before the older form.
  EXPECT_EQ(backups(), (std::vector<std::string>{first, older[1], older[2], "index-mine.db"}));
  const std::string second = fs::path(rebuild(1704110400)).filename().string();
  EXPECT_EQ(backups(), (std::vector<std::string>{first, second, older[2], "index-mine.db"}));
}

TEST_F(Backups, AKilledRebuildsFileGoesWithTheNextLock) {
  addAccount("main");
  write("main/1.txt", "2024-01-01|coffee|-300\n");
  const fs::path state = root.path / ".orvex";
  // What a rebuild killed at different moments leaves.
  const std::vector<std::string> left = {"index.db.rebuild-0123456789abcdef",
                                         "index.db.rebuild-0123456789abcdef-journal"};
  // Not made by a rebuild: these stay.
  const std::vector<std::string> kept = {"index.db.rebuild-mine", "index.db.rebuild"};
  for (const auto& name : left)
    testutil::WriteFile(state / name, "half");
  for (const auto& name : kept)
    testutil::WriteFile(state / name, "mine");
  run();
  for (const auto& name : left)
    EXPECT_FALSE(fs::exists(state / name)) << name;
  for (const auto& name : kept)
    EXPECT_TRUE(fs::exists(state / name)) << name;
}

}  // namespace
}  // namespace orvex::importer

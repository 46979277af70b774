// The decoding layer: key matching, type failures and syntax failures, each
// message asserted whole.
#include "config/tomldecode.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex::config::tomldecode {
namespace {

// Runs small TOML texts through the parser and the table accessors, then compares the resulting
// records or the full error text. Most tests go through one helper, which parses a text, wraps the
// document in a Table and fills a Doc accessor by accessor, stopping at the first failure. The
// nesting, file and key-log tests call the parser, the file readers or the log directly. A Table
// points into the parsed document, so the document has to outlive it, and a log must be filled by
// decoding before it is asked for a report.
struct Inner {
  int64_t N = 0;
  std::string S;
};

// One field per Table accessor, so a decoded Doc exercises them all. Opt and Sub are optional to
// keep "absent" apart from "present with the value 0" and "present but empty"; the plain fields
// keep their defaults when the key is missing.
struct Doc {
  std::string Text;
  int64_t Count = 0;
  std::optional<int64_t> Opt;
  bool Flag = false;
  std::vector<std::string> List;
  std::vector<int64_t> Nums;
  std::optional<Inner> Sub;
  std::vector<Inner> Items;
};

// Shared by the sub-table and the array items. n is read before s, so when both have a wrong type
// the failure names n, whichever comes first in the file.
Status decodeInner(const Table& t, Inner& in) {
  if (auto st = t.Int("n", in.N); !st)
    return st;
  return t.String("s", in.S);
}

Result<Doc> decode(std::string_view text) {
  auto parsed = ParseText(text);
  if (!parsed)
    return std::unexpected(parsed.error());
  // The Table keeps a pointer to the document inside parsed, which therefore must stay alive and
  // in place until the last accessor has run. The Doc owns its strings and vectors, so it can be
  // returned afterwards.
  Table t(*parsed, "");
  Doc d;
  if (auto st = t.String("text", d.Text); !st)
    return std::unexpected(st.error());
  if (auto st = t.Int("count", d.Count); !st)
    return std::unexpected(st.error());
  if (auto st = t.Int("opt", d.Opt); !st)
    return std::unexpected(st.error());
  if (auto st = t.Bool("flag", d.Flag); !st)
    return std::unexpected(st.error());
  if (auto st = t.Strings("list", d.List); !st)
    return std::unexpected(st.error());
  if (auto st = t.Ints("nums", d.Nums); !st)
    return std::unexpected(st.error());
  auto sub = t.Sub("sub");
  if (!sub)
    return std::unexpected(sub.error());
  // Two layers: the Result was checked above for a wrong type, and the optional inside tells
  // whether the key exists. The emplace comes before decoding, so a bare [sub] still yields an
  // Inner, with N at 0.
  if (*sub) {
    d.Sub.emplace();
    if (auto st = decodeInner(**sub, *d.Sub); !st)
      return std::unexpected(st.error());
  }
  auto items = t.Tables("items");
  if (!items)
    return std::unexpected(items.error());
  for (const Table& it : *items) {
    // A new Inner for each item matters because accessors leave the target alone when a key is
    // absent. With one reused, an item without n would inherit the n of the item before it.
    Inner in;
    if (auto st = decodeInner(it, in); !st)
      return std::unexpected(st.error());
    d.Items.push_back(in);
  }
  return d;
}

TEST(TomlDecode, Values) {
  struct Case {
    const char* name;
    const char* text;
    std::string Text;
    int64_t count;
    std::optional<int64_t> opt;
    bool flag;
    std::vector<std::string> list;
    // nullopt expects no sub-table at all, while 0 expects one that is present without n.
    std::optional<int64_t> subN;
    size_t items;
    // Kept last so that rows without integers can leave it out; aggregate initialization then
    // makes it an empty vector.
    std::vector<int64_t> nums;
  };
  // Some rows prove more than their name says. Text and text are two distinct TOML keys, so both
  // may stand in one document. In the unknown-key row, text = 1 sits under [other]; were it taken
  // for the top-level field, its integer would be a type failure. 0x10 is read as 16.
  const Case cases[] = {
      {"empty document", "", "", 0, std::nullopt, false, {}, std::nullopt, 0},
      {"all fields",
       "text = \"a\"\ncount = 3\nopt = 0\nflag = true\nlist = [\"x\", \"y\"]\n",
       "a",
       3,
       0,
       true,
       {"x", "y"},
       std::nullopt,
       0},
      {"letter case ignored",
       "TEXT = 'b'\nCount = -2\nFlag = true\n",
       "b",
       -2,
       std::nullopt,
       true,
       {},
       std::nullopt,
       0},
      {"exact key wins over folded",
       "Text = 'folded'\ntext = 'exact'\n",
       "exact",
       0,
       std::nullopt,
       false,
       {},
       std::nullopt,
       0},
      {"unknown keys ignored",
       "textt = 5\n[other]\ntext = 1\n",
       "",
       0,
       std::nullopt,
       false,
       {},
       std::nullopt,
       0},
      {"sub-table by header", "[sub]\nn = 7\n", "", 0, std::nullopt, false, {}, 7, 0},
      {"inline sub-table", "sub = { n = 8, s = 'q' }\n", "", 0, std::nullopt, false, {}, 8, 0},
      {"dotted keys make a sub-table", "sub.n = 9\n", "", 0, std::nullopt, false, {}, 9, 0},
      {"empty sub-table is present", "[sub]\n", "", 0, std::nullopt, false, {}, 0, 0},
      {"array of tables",
       "[[items]]\nn = 1\n[[items]]\nn = 2\n",
       "",
       0,
       std::nullopt,
       false,
       {},
       std::nullopt,
       2},
      {"array of inline tables",
       "items = [{n = 1}, {}, {}]\n",
       "",
       0,
       std::nullopt,
       false,
       {},
       std::nullopt,
       3},
      {"empty list", "list = []\n", "", 0, std::nullopt, false, {}, std::nullopt, 0},
      {"integer list",
       "nums = [3, -1, 0x10]\n",
       "",
       0,
       std::nullopt,
       false,
       {},
       std::nullopt,
       0,
       {3, -1, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = decode(c.text);
    // Ends the test at the first row that fails to decode, because the checks below dereference d.
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(d->Text, c.Text);
    EXPECT_EQ(d->Count, c.count);
    EXPECT_EQ(d->Opt, c.opt);
    EXPECT_EQ(d->Flag, c.flag);
    EXPECT_EQ(d->List, c.list);
    EXPECT_EQ(d->Sub.has_value(), c.subN.has_value());
    // The check above already reports a mismatch in presence; this guard keeps either empty
    // optional from being dereferenced after it.
    if (d->Sub && c.subN) {
      EXPECT_EQ(d->Sub->N, *c.subN);
    }
    EXPECT_EQ(d->Items.size(), c.items);
    EXPECT_EQ(d->Nums, c.nums);
  }
}

TEST(TomlDecode, ItemsInFileOrder) {
  // The values 3, 1, 2 are in no sorted order, so a reordering would show. The second item puts s
  // before n, the reverse of the order in which they are read.
  auto d = decode("[[items]]\nn = 3\n[[items]]\ns = 'b'\nn = 1\n[[items]]\nn = 2\n");
  ASSERT_TRUE(d) << d.error().message;
  ASSERT_EQ(d->Items.size(), 3u);
  EXPECT_EQ(d->Items[0].N, 3);
  EXPECT_EQ(d->Items[1].N, 1);
  EXPECT_EQ(d->Items[1].S, "b");
  EXPECT_EQ(d->Items[2].N, 2);
}

TEST(TomlDecode, Failures) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"string for integer", "text = 'a'\n\ncount = \"2\"\n",
       "line 3: key \"count\": expected an integer, got a string"},
      {"float for integer", "count = 2.0\n",
       "line 1: key \"count\": expected an integer, got a float"},
      {"string for optional integer", "opt = 'x'\n",
       "line 1: key \"opt\": expected an integer, got a string"},
      {"integer for string", "Text = 5\n",
       "line 1: key \"Text\": expected a string, got an integer"},
      {"string for boolean", "flag = \"true\"\n",
       "line 1: key \"flag\": expected a boolean, got a string"},
      {"single string for list", "list = \"*.csv\"\n",
       "line 1: key \"list\": expected an array of strings, got a string"},
      {"wrong element in list", "list = [\n  \"a\",\n  3,\n]\n",
       "line 3: key \"list\", element 2: expected a string, got an integer"},
      {"single integer for integer list", "nums = 2\n",
       "line 1: key \"nums\": expected an array of integers, got an integer"},
      {"wrong element in integer list", "nums = [1, \"2\"]\n",
       "line 1: key \"nums\", element 2: expected an integer, got a string"},
      {"date for string", "text = 2024-01-02\n",
       "line 1: key \"text\": expected a string, got a date"},
      {"value for table", "sub = 3\n", "line 1: key \"sub\": expected a table, got an integer"},
      {"wrong type inside sub-table", "[sub]\nn = 1\ns = false\n",
       "line 3: key \"sub.s\": expected a string, got a boolean"},
      {"wrong type inside inline table", "sub = { n = 'one' }\n",
       "line 1: key \"sub.n\": expected an integer, got a string"},
      {"table for array of tables", "[items]\nn = 1\n",
       "line 1: key \"items\": expected an array of tables, got a table"},
      {"wrong element in array of tables", "items = [{}, 2]\n",
       "line 1: key \"items\", element 2: expected a table, got an integer"},
      {"wrong type inside array of tables", "[[items]]\n[[items]]\nn = true\n",
       "line 3: key \"items.n\": expected an integer, got a boolean"},
      {"missing value", "text = 'a'\ncount =\n",
       "line 2, column 8: key \"count\": expected value, saw '\\n'"},
      {"unterminated string", "\ntext = \"abc\n",
       "line 2, column 12: key \"text\": invalid string: unescaped control "
       "characters other than TAB (U+0009) are explicitly prohibited"},
      {"duplicate key", "count = 1\ncount = 2\n",
       "line 2, column 9: key \"count\": cannot redefine existing integer 'count'"},
      {"no equals sign", "text = 'a'\nfoo bar\n",
       "line 2, column 5: invalid key-value pair: expected '=', saw 'b'"},
      {"table redefined", "[[items]]\n[items]\n",
       "line 2, column 1: invalid table header: cannot redefine existing array 'items' as table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = decode(c.text);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message, c.message);
  }
}

// Parts joined by sep, as a dotted key or header of that depth.
std::string parts(size_t n, std::string_view part, std::string_view sep = ".") {
  // The string starts with one part, hence the loop from 1: n = 3 with "a" gives "a.a.a". An n of
  // 0 would still give one part.
  std::string s(part);
  for (size_t i = 1; i < n; i++)
    s.append(sep).append(part);
  return s;
}

TEST(TomlDecode, DeepKeysRefusedBeforeToml) {
  const std::string deep = "line 1: keys nested more than 128 levels deep";
  struct Case {
    std::string name;
    // Array brackets are not counted as key levels. In the row of 300, the first bracket is at
    // column 5 and toml++ stops at column 261, the 257th, by its own limit of 256.
    std::string text;
    std::string message;  // empty: parses
  };
  // clang-format off
  const Case cases[] = {
      {"dotted key of 100000",         parts(100000, "a") + " = 1\n",                                    deep},
      {"header of 100000",             "[" + parts(100000, "a") + "]\n",                                 deep},
      {"array header of 100000",       "[[" + parts(100000, "a") + "]]\n",                               deep},
      {"dotted key of 128",            parts(128, "a") + " = 1\n",                                       ""},
      {"dotted key of 129",            parts(129, "a") + " = 1\n",                                       deep},
      {"header plus key",              "[" + parts(100, "a") + "]\n" + parts(29, "b") + " = 1\n",        "line 2: keys nested more than 128 levels deep"},
      {"each header on its own",       "[" + parts(100, "a") + "]\n[" + parts(100, "b") + "]\nx = 1\n",  ""},
      {"keys inside inline tables",    "x = " + parts(200, "{a.a = ", "") + "1" + std::string(200, '}'), deep},
      {"arrays left to toml++",        "x = " + std::string(300, '[') + std::string(300, ']'),           "line 1, column 261: key \"x\": invalid value: exceeded maximum nested value depth of 256 (TOML_MAX_NESTED_VALUES)"},
      {"quoted dots are no parts",     "\"" + parts(500, "a") + "\" = 1\n'" + parts(500, "b") + "' = 2\n", ""},
      {"dots in values and comments",  "x = 1.5 # " + parts(500, "c") + "\ny = \"\"\"\n" + parts(500, "d") + "\"\"\"\n", ""},
      {"empty inline tables close",    "x = {}\n" + parts(127, "a") + " = [{}, {b = 1}]\n",              ""},
      {"lines counted through strings", "s = '''\n\n'''\n" + parts(129, "a") + " = 1\n",                 "line 4: keys nested more than 128 levels deep"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseText(c.text);
    // Rows meant to parse end here, since error() may not be called on a successful result.
    if (c.message.empty()) {
      EXPECT_TRUE(r) << r.error().message;
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(TomlDecode, ParseFile) {
  testutil::TempDir dir;
  std::string missingPath = (dir.path / "none.toml").string();

  auto r = ParseFile(missingPath);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "open " + missingPath + ": No such file or directory");
  // The same missing path is a failure for ParseFile but a success holding nullopt here, so the
  // outer result and the inner optional are checked separately.
  auto maybe = ParseFileIfExists(missingPath);
  ASSERT_TRUE(maybe) << maybe.error().message;
  EXPECT_FALSE(*maybe);

  // A directory exists, so it counts as a failure and not as an absent file.
  maybe = ParseFileIfExists(dir.str());
  ASSERT_FALSE(maybe);
  EXPECT_EQ(maybe.error().message, "open " + dir.str() + ": not a regular file");

  const std::string huge = (dir.path / "huge.toml").string();
  // The file is one long comment, valid TOML, which leaves its size as the sole reason to refuse
  // it: 2 + 16777216 + 1 bytes, three over the limit.
  testutil::WriteFile(huge, "# " + std::string(kMaxFileSize, 'x') + "\n");
  r = ParseFile(huge);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "read " + huge + ": larger than 16 MiB");

  testutil::WriteFile(dir.path / "a.toml", "k = 1\n");
  r = ParseFile((dir.path / "a.toml").string());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->at("k").value<int64_t>(), 1);
  maybe = ParseFileIfExists((dir.path / "a.toml").string());
  ASSERT_TRUE(maybe && *maybe);
  EXPECT_EQ((*maybe)->at("k").value<int64_t>(), 1);
}

// Decoding with a log tells the keys that match no field, with their line and
// the field they most likely meant, from the fields found, by field path.
TEST(TomlDecode, KeyLogReportsUnknownKeys) {
  const std::string text =
      "text = \"a\"\n"  // 1
      "Count = 2\n"     // 2: any letter case is known
      "cuont = 3\n"     // 3
      "[sub]\n"         // 4
      "n = 1\n"         // 5
      "ss = \"x\"\n"    // 6
      "[[items]]\n"     // 7
      "n = 2\n"         // 8
      "[[items]]\n"     // 9
      "m = 3\n"         // 10
      "[[itemz]]\n"     // 11
      "n = 4\n"         // 12
      "[elsewhere]\n"   // 13
      "n = 5\n";        // 14
  auto parsed = ParseText(text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  // The log is filled as accessors are called and identifies tables by their address. It must
  // outlive the Tables using it, and the report needs the very document that was decoded, not a
  // copy.
  KeyLog log;
  Table t(*parsed, "", &log);
  Doc d;
  ASSERT_TRUE(t.String("text", d.Text));
  ASSERT_TRUE(t.Int("count", d.Count));
  auto sub = t.Sub("sub");
  ASSERT_TRUE(sub && *sub);
  Inner in;
  ASSERT_TRUE(decodeInner(**sub, in));
  auto items = t.Tables("items");
  ASSERT_TRUE(items);
  for (const Table& it : *items)
    ASSERT_TRUE(decodeInner(it, in));
  // Taken after all fields have been asked for; any field asked for later would still count as
  // unknown here.
  const KeyReport report = log.Report(*parsed);

  struct Want {
    int64_t line;
    // The enclosing table is named without an item number, so m in the second item is in "items".
    // An unknown table is reported once, and the n inside itemz and elsewhere gets no entry of its
    // own.
    std::string key, in, nearest;
    bool table;
  };
  // clang-format off
  const Want want[] = {
      {3,  "cuont",     "",      "count", false},
      {6,  "ss",        "sub",   "",      false},  // one edit, but "s" has one letter,
      {10, "m",         "items", "",      false},
      {11, "itemz",     "",      "items", true},
      {13, "elsewhere", "",      "",      true},
  };
  // clang-format on
  ASSERT_EQ(report.Unknown.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].key);
    const UnknownKey& got = report.Unknown[i];
    EXPECT_EQ(got.Line, want[i].line);
    EXPECT_EQ(got.Key, want[i].key);
    EXPECT_EQ(got.In, want[i].in);
    EXPECT_EQ(got.Nearest, want[i].nearest);
    EXPECT_EQ(got.IsTable, want[i].table);
  }
  // Paths use the field's name, so Count in the file appears as count. Array items are numbered
  // from 1, and items itself takes the line of its first header, 7. Fields asked for but absent,
  // such as sub.s, have no entry.
  const std::map<std::string, int64_t, std::less<>> lines = {
      {"count", 2},   {"items", 7}, {"items.1", 7}, {"items.1.n", 8},
      {"items.2", 9}, {"sub", 4},   {"sub.n", 5},   {"text", 1}};
  EXPECT_EQ(report.Lines, lines);
}

}  // namespace
}  // namespace orvex::config::tomldecode

// The external extractor parser with small shell scripts as extractors:
// argument substitution, working directory, run failures, time-outs and the
// output contract.
#include "parser/cmd.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testutil/testutil.h"

namespace orvex::parser {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The three fields the output contract can fill, with equality so that whole results compare in
// one expectation.
struct Row {
  std::string date, desc;
  int64_t amount;
  bool operator==(const Row&) const = default;
};

// Each test gets its own temporary directory, which serves as the account folder and so as the
// extractor's working directory. Scripts and statements are written there, and run() takes them
// through the factory and the parser as a real account would go.
class CmdTest : public ::testing::Test {
 protected:
  // An executable sh script in the account folder.
  std::string script(const std::string& name, std::string_view body) {
    const fs::path p = dir.path / name;
    testutil::WriteFile(p, "#!/bin/sh\n" + std::string(body));
    // Without the execute bit the script could not be started by its path, since no shell is put
    // in front of it.
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  std::string statement(const std::string& name, std::string_view content) {
    testutil::WriteFile(dir.path / name, content);
    return (dir.path / name).string();
  }
  config::Account account(config::CmdConfig cmd, int digits = 2) const {
    return config::Account{.Slug = "ext",
                           .Dir = dir.str(),
                           .Currency = "EUR",
                           .MinorDigits = digits,
                           .Parser = "cmd",
                           .Cmd = std::move(cmd)};
  }
  // Failures of the factory and of the parse come back the same way, so a test that expects an
  // error should compare its message to know which stage refused. The limit goes to cmdFactory,
  // which lets the time-out test run in a fraction of a second.
  Result<std::vector<Row>> run(const config::CmdConfig& cmd, const std::string& file,
                               std::chrono::milliseconds limit = kExtractorLimit, int digits = 2,
                               std::vector<std::string>* warnings = nullptr) {
    const auto acct = account(cmd, digits);
    auto p = cmdFactory(limit)(acct);
    if (!p)
      return std::unexpected(p.error());
    auto txns = (*p)->Parse(file, acct);
    // Read before the result is checked, so a caller gets the warnings of a failed parse too. The
    // cast goes sideways from Parser to Warner and throws std::bad_cast if the parser does not
    // implement Warner.
    if (warnings != nullptr)
      *warnings = dynamic_cast<const Warner&>(**p).Warnings();
    if (!txns)
      return std::unexpected(txns.error());
    std::vector<Row> rows;
    for (const auto& t : *txns) {
      // The contract has no place for a counterparty, a type or a row's balance, so these must
      // stay empty even when the extractor prints extra columns.
      EXPECT_TRUE(t.Counterparty.empty() && t.Type.empty() && !t.BalanceMinor);
      rows.push_back({t.Date, t.Description, t.AmountMinor});
    }
    return rows;
  }

  testutil::TempDir dir;
};

TEST_F(CmdTest, FactoryChecks) {
  struct Case {
    const char* name;
    // No value stands for an account without a [cmd] section, an empty config for a section
    // without argv; both must give the same message.
    std::optional<config::CmdConfig> cmd;
    std::string want;  // empty: accepted
  };
  const Case cases[] = {
      {"no section", std::nullopt,
       "account ext: parser \"cmd\" requires [cmd] with a non-empty argv"},
      {"empty argv", config::CmdConfig{},
       "account ext: parser \"cmd\" requires [cmd] with a non-empty argv"},
      {"no token", config::CmdConfig{.Argv = {"convert"}},
       "account ext: [cmd] argv must contain {{file}} so the script knows which file to read"},
      {"token inside a longer argument", config::CmdConfig{.Argv = {"convert", "--in={{file}}"}},
       ""},
      {"a layout without a year",
       config::CmdConfig{.Argv = {"convert", "{{file}}"}, .Layout = "01-02"},
       "account ext: [cmd] layout \"01-02\" has no year; write 2006 (or 06) where the statement "
       "writes it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // account() always sets a [cmd] section, so the case's optional is assigned afterwards;
    // otherwise the missing section could not be tested.
    auto acct = account({});
    acct.Cmd = c.cmd;
    auto p = newCmdParser(acct);
    if (c.want.empty()) {
      EXPECT_TRUE(p) << p.error().message;
    } else {
      // error() may be called only when there is no value, so this has to be an ASSERT. It ends
      // the whole test, and the cases after it do not run.
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().message, c.want);
    }
  }
}

TEST_F(CmdTest, ArgumentsAndWorkingDirectory) {
  // Each argument arrives whole: a path with spaces, a token inside a longer
  // argument, and the token twice in one argument.
  const std::string ex = script("args.sh",
                                "printf '2024-01-01,%s|,1\\n' \"$#\" \"$1\" \"$2\"\n"
                                "printf '2024-01-02,%s,2\\n' \"$(pwd -P)\"\n");
  const std::string file = statement("my statement 1.pdf", "");
  auto got = run({.Argv = {ex, "--in={{file}}", "{{file}}+{{file}}"}}, file);
  ASSERT_TRUE(got) << got.error().message;
  // pwd -P prints the directory with symbolic links resolved, so the expected folder must be made
  // canonical too; a temporary directory reached through a link would differ otherwise.
  EXPECT_EQ(*got, (std::vector<Row>{{"2024-01-01", "2|", 100},
                                    {"2024-01-01", "--in=" + file + "|", 100},
                                    {"2024-01-01", file + "+" + file + "|", 100},
                                    {"2024-01-02", fs::canonical(dir.path).string(), 200}}));
}

TEST_F(CmdTest, ProgramLookup) {
  // A name without a slash is looked up in PATH; a relative path with a slash
  // is taken from the account folder; the token may be the program itself.
  const std::string file = statement("s.csv", "2024-01-01,from cat,1\n");
  // The statement is already in the contract's form, so cat serves as the extractor.
  auto viaPath = run({.Argv = {"cat", "{{file}}"}}, file);
  ASSERT_TRUE(viaPath) << viaPath.error().message;
  EXPECT_EQ(*viaPath, (std::vector<Row>{{"2024-01-01", "from cat", 100}}));

  script("rel.sh", "cat \"$1\"\n");
  auto relative = run({.Argv = {"./rel.sh", "{{file}}"}}, file);
  ASSERT_TRUE(relative) << relative.error().message;
  EXPECT_EQ(*relative, *viaPath);

  // Here the script is the statement file itself, so "{{file}}" alone both names the program and
  // satisfies the factory's demand for the token.
  const std::string self = script("self.sh", "echo 2024-02-02,self,3\n");
  auto token = run({.Argv = {"{{file}}"}}, self);
  ASSERT_TRUE(token) << token.error().message;
  EXPECT_EQ(*token, (std::vector<Row>{{"2024-02-02", "self", 300}}));
}

TEST_F(CmdTest, RunFailures) {
  const std::string file = statement("s.csv", "");
  // It writes to both streams, but only the error stream belongs in the message, trimmed of its
  // spaces and newlines.
  const std::string withStderr = script("e1.sh", "echo out\necho '  bad input \n' >&2\nexit 1\n");
  // Prints a valid row and then exits with 1: the status decides, and the row must not be
  // accepted.
  const std::string silent = script("e2.sh", "echo 2024-01-01,a,1\nexit 1\n");
  // $$ is the shell's own process id, so the run ends by a signal and has no exit status to
  // report.
  const std::string killed = script("e3.sh", "kill -9 $$\n");
  // Writes 100000 letters to the error stream; the message keeps the first 200 and an ellipsis.
  const std::string chatty = script("e4.sh", "head -c 100000 /dev/zero | tr '\\0' e >&2\nexit 2\n");
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string want;
  };
  const Case cases[] = {
      {"exit status and stderr",
       {withStderr, "{{file}}"},
       "extractor [" + withStderr + " " + file + "] failed: exit status 1: bad input"},
      {"exit status alone",
       {silent, "{{file}}"},
       "extractor [" + silent + " " + file + "] failed: exit status 1"},
      {"long stderr clipped",
       {chatty, "{{file}}"},
       "extractor [" + chatty + " " + file + "] failed: exit status 2: " + std::string(200, 'e') +
           "\u2026"},
      {"killed by a signal",
       {killed, "{{file}}"},
       "extractor [" + killed + " " + file + "] failed: signal: killed"},
      {"program not found",
       {"orvex-no-such-extractor", "{{file}}"},
       "extractor [orvex-no-such-extractor " + file +
           "] failed: exec: \"orvex-no-such-extractor\": executable file not found in $PATH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = run({.Argv = c.argv}, file);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.want);
  }
}

TEST_F(CmdTest, TimeLimit) {
  // That the extractor's whole group goes is the process runner's to show.
  const std::string file = statement("s.csv", "");
  // A valid row is printed before the sleep, so the test also shows that output from before the
  // time-out does not turn the run into a success.
  const std::string slow = script("slow.sh", "echo 2024-01-01,a,1\nsleep 300\n");
  const auto start = std::chrono::steady_clock::now();
  auto got = run({.Argv = {slow, "{{file}}"}}, file, 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "extractor [" + slow + " " + file + "] timed out after 300ms");
  EXPECT_LT(took, 100s);  // far below the sleep, however busy the machine
}

TEST_F(CmdTest, OutputContract) {
  struct Case {
    const char* name;
    config::CmdConfig cmd;  // argv filled in below
    std::string output;
    std::vector<Row> want;
    std::string warning;  // empty: none
  };
  // At two digits "12,50" loses its comma and becomes 1250.00, so 125000, with a warning, while
  // "1,234.56" is proper grouping and raises none. In the next case "-3,5" gives -3500 and
  // "1.000,00" gives 100; these two are counted, but "1,000" is not. The first is at row 2 because
  // the skipped header is row 1. Likewise the record ",," uses up one of the two skipped rows.
  const Case cases[] = {
      {"header skipped",
       {.SkipRows = 1},
       "date,description,amount\n2024-03-05, Cafe ,-4.50\n",
       {{"2024-03-05", "Cafe", -450}}},
      {"skip counts any record",
       {.SkipRows = 2},
       ",,\nh\n2024-03-05,x,1\n",
       {{"2024-03-05", "x", 100}}},
      {"extra fields ignored",
       {},
       "2024-03-05,x,1,DE89370400440532013000,TYPE\n",
       {{"2024-03-05", "x", 100}}},
      {"commas are grouping",
       {},
       "2024-03-05,a,\"1,234.56\"\n2024-03-06,b,\"12,50\"\n",
       {{"2024-03-05", "a", 123456}, {"2024-03-06", "b", 125000}},
       "1 amount looks misread with decimal \".\", first \"12,50\" at output row 2; the extractor "
       "must print amounts with a \".\" decimal point"},
      {"comma decimals counted",
       {.SkipRows = 1},
       "d,t,a\n2024-03-05,a,\"-3,5\"\n2024-03-06,b,\"1.000,00\"\n2024-03-07,c,\"1,000\"\n",
       {{"2024-03-05", "a", -3500}, {"2024-03-06", "b", 100}, {"2024-03-07", "c", 100000}},
       "2 amounts look misread with decimal \".\", first \"-3,5\" at output row 2; the extractor "
       "must print amounts with a \".\" decimal point"},
      {"layout", {.Layout = "02.01.2006"}, " 05.03.2024 ,a,1\n", {{"2024-03-05", "a", 100}}},
      {"blank records and empty lines",
       {},
       "\n , ,\n2024-03-05,a,1\r\n\r\n",
       {{"2024-03-05", "a", 100}}},
      {"nothing printed", {}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = statement("out.txt", c.output);
    // The cases are const, so argv is added to a copy. With cat as the extractor, the case's text
    // is exactly what the parser reads.
    auto cmd = c.cmd;
    cmd.Argv = {"cat", "{{file}}"};
    std::vector<std::string> warnings;
    auto got = run(cmd, file, kExtractorLimit, 2, &warnings);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
    EXPECT_EQ(warnings,
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
  }

  // Standard error of a successful run is ignored; digits come from the account.
  const std::string noisy = script("noisy.sh", "echo warning >&2\necho 2024-01-01,a,1.5\n");
  // With three digits 1.5 becomes 1500 minor units. The script's "warning" lacks the colon and
  // space of the prefix, so it is not taken as a warning.
  auto got = run({.Argv = {noisy, "{{file}}"}}, statement("x", ""), kExtractorLimit, 3);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, (std::vector<Row>{{"2024-01-01", "a", 1500}}));
  // At 0 digits the half would have to be rounded: the row fails.
  got = run({.Argv = {noisy, "{{file}}"}}, statement("x", ""), kExtractorLimit, 0);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message,
            fmt::format("extractor [{} {}]: output row 1: cannot parse amount \"1.5\": 1 decimal "
                        "places, more than the account's 0",
                        noisy, (dir.path / "x").string()));
}

TEST_F(CmdTest, OutputFailures) {
  struct Case {
    const char* name;
    config::CmdConfig cmd;
    std::string output;
    std::string want;  // after "extractor [cat FILE]: "
  };
  // One bad record fails the whole file, even after good ones: in "two fields" the first row is
  // valid and the second is named. A blank record is passed over but still counted, so the short
  // record after ",," is row 2. Statement records go through the same column check before their
  // kind is looked at, which is why "!closing,5.00" is refused for its two columns.
  const Case cases[] = {
      {"header without skip_rows",
       {},
       "date,description,amount\n",
       "output row 1: date \"date\" does not match layout \"2006-01-02\""},
      {"untrimmed date in message",
       {.Layout = "02.01.2006"},
       "x,y,z\n 31.02.2024 ,a,1\n",
       "output row 1: date \"x\" does not match layout \"02.01.2006\""},
      {"two fields",
       {},
       "2024-01-01,a,1\n2024-01-02,b\n",
       "output row 2 has 2 columns, want date,description,amount"},
      {"one field after a blank record",
       {},
       ",,\nonly\n",
       "output row 2 has 1 columns, want date,description,amount"},
      {"bad amount", {}, "2024-01-01,a,\n", "output row 1: empty amount"},
      {"comma never the decimal separator",
       {},
       "2024-01-01,a,1.2.3\n",
       "output row 1: cannot parse amount \"1.2.3\": multiple decimal separators"},
      // What the statement states of itself: the same three fields.
      {"a statement record of two fields",
       {},
       "!closing,5.00\n",
       "output row 1 has 2 columns, want date,description,amount"},
      {"an unknown statement record",
       {},
       "!balance,,5.00\n",
       "output row 1: unknown statement record \"!balance\" (want !period, !opening or !closing)"},
      {"a period date in another layout",
       {.Layout = "02.01.2006"},
       "!period,2024-01-01,31.01.2024\n",
       "output row 1: !period date \"2024-01-01\" does not match layout \"02.01.2006\""},
      {"a period that ends before it begins",
       {},
       "!period,2024-02-01,2024-01-31\n",
       "output row 1: !period ends before it begins"},
      {"a balance that is no amount",
       {},
       "!opening,,ten\n",
       "output row 1: !opening: cannot parse amount \"ten\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = statement("out.txt", c.output);
    auto cmd = c.cmd;
    cmd.Argv = {"cat", "{{file}}"};
    auto got = run(cmd, file);
    ASSERT_FALSE(got);
    // The run itself succeeded, so the text after the argument list is a colon and the row, not
    // "failed:" as in RunFailures.
    EXPECT_EQ(got.error().message, "extractor [cat " + file + "]: " + c.want);
  }
}

}  // namespace
}  // namespace orvex::parser

// The reading commands beyond their tables, as a user meets them: date
// ranges and their failures, the month-by-month table, the bar chart on a
// fixed width, the machine formats read back by Python's csv and json
// modules, the journal export checked by hledger, ledger and Beancount
// themselves, and --version.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/process.h"
#include "e2e/harness.h"

namespace orvex::e2e {
namespace {

// Day-first dates, a semicolon between fields and a decimal comma: "05.01.2024;Supermarket
// one;-12,50" has to come out as 2024-01-05 and -12.50. skip_rows = 1 passes over the
// "Date;Text;Amount" line that the checking file starts with; the layout spells the reference date
// 2 January 2006.
constexpr std::string_view kCheckingToml = R"(name = "Main checking"
currency = "EUR"
parser = "csv"
[csv]
delimiter = ";"
skip_rows = 1
date = { col = 0, layout = "02.01.2006" }
description = { col = 1 }
amount = { col = 2, decimal = "," }
)";

// minor_digits = 0 makes one yen the smallest unit, so -1500 is expected as amount -1500 and as
// -1500 minor units too. There is no skip_rows because yen/march.csv has no header line, and a
// skipped row would be its only transaction.
constexpr std::string_view kYenToml = R"(name = "Yen cash"
currency = "JPY"
minor_digits = 0
parser = "csv"
[csv]
date = { col = 0, layout = "2006-01-02" }
description = { col = 1 }
amount = { col = 2 }
)";

// The patterns are upper case while some statement texts are not: "Supermarket one" and "Coffee
// bar" still have to get their tags, so the expectations rely on matching that ignores case. The
// last two rules mark both ends of the 100.00 moved from checking to wallet, which keeps it out of
// the reports. Nothing matches "Ramen", which gives the (untagged) rows.
constexpr std::string_view kRules = R"([[rule]]
match = "*SUPERMARKET*"
tag = "groceries"
[[rule]]
match = "RENT*"
tag = "rent"
[[rule]]
match = "SALARY"
tag = "salary"
[[rule]]
match = "COFFEE*"
tag = "eating out"
[[rule]]
match = "TRANSFER*"
transfer = true
[[rule]]
match = "TOP-UP*"
transfer = true
)";

constexpr std::string_view kRevolutHeader =
    "Type,Product,Started Date,Completed Date,Description,Amount,Fee,Currency,State,Balance\n";

// The dates that start the listing's lines.
std::vector<std::string> listedDates(const std::string& out) {
  // Dates are kept in printed order and with repeats, so comparing the result also checks the
  // newest-first order and how many rows share a day.
  std::vector<std::string> dates;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // The length test comes first because it makes line[4] and the ten-character substr valid. A
    // closing line such as "5 transactions" begins with a digit too, but has an 'a' at index 4 and
    // is left out.
    if (line.size() > 10 && line[0] >= '0' && line[0] <= '9' && line[4] == '-')
      dates.push_back(line.substr(0, 10));
  }
  return dates;
}

// Three accounts: checking (EUR, CSV), wallet (EUR, Revolut with running
// balances, topped up from checking) and yen (JPY, no minor digits).
class Reports : public ::testing::Test {
 protected:
  // Each test gets a fixture object of its own, so a file or variable one test adds to the sandbox
  // does not reach the next.
  Sandbox sb;

  // The accounts, statements and rules are all in place before the single import. Many expected
  // values below are sums over these rows, so a changed or added row has to be carried through the
  // tables, charts, balances and row ids.
  void SetUp() override {
    sb.WriteAccount("checking", kCheckingToml);
    // These seven rows add up to 760.20, the balance the accounts and export tests expect. The
    // last description holds doubled quotes and a comma, so it must be unquoted on import and
    // quoted again when written as CSV.
    sb.WriteRoot("checking/2024.csv",
                 "Date;Text;Amount\n"
                 "02.01.2024;RENT JANUARY;-800,00\n"
                 "05.01.2024;Supermarket one;-12,50\n"
                 "25.01.2024;Salary;2500,00\n"
                 "01.02.2024;TRANSFER TO WALLET;-100,00\n"
                 "02.02.2024;RENT FEBRUARY;-800,00\n"
                 "14.02.2024;Supermarket two;-20,25\n"
                 "03.04.2024;\"Supermarket \"\"three\"\", big\";-7,05\n");
    sb.WriteAccount("wallet", "name = \"Wallet\"\ncurrency = \"EUR\"\nparser = \"revolut\"\n");
    // The running balance ends at 82.00 on 2024-03-10: 100.00 - 3.80 - 10.00 - 4.20. That figure
    // becomes the account's stated balance and the assertion in the exported journals. The two
    // purchases on 2024-02-03 give the listing two rows with the same date.
    sb.WriteRoot("wallet/statement.csv",
                 std::string(kRevolutHeader) +
                     "TOPUP,Current,2024-02-01 09:00:00,2024-02-01 09:00:05,Top-up from "
                     "checking,100.00,0.00,EUR,COMPLETED,100.00\n"
                     "CARD_PAYMENT,Current,2024-02-03 10:00:00,2024-02-03 10:00:01,Coffee "
                     "bar,-3.80,0.00,EUR,COMPLETED,96.20\n"
                     "CARD_PAYMENT,Current,2024-02-03 12:00:00,2024-02-03 12:00:01,Supermarket "
                     "wallet,-10.00,0.00,EUR,COMPLETED,86.20\n"
                     "CARD_PAYMENT,Current,2024-03-10 12:00:00,2024-03-10 12:00:01,Coffee "
                     "bar,-4.20,0.00,EUR,COMPLETED,82.00\n");
    sb.WriteAccount("yen", kYenToml);
    // The only transaction in a second currency, and the only one whose month has nothing in
    // checking; it proves that totals are kept per currency.
    sb.WriteRoot("yen/march.csv", "2024-03-05,Ramen,-1500\n");
    sb.WriteRoot("rules.toml", kRules);
    auto imported = sb.RunRoot({"import"});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a broken import shows up
    // once here and not as a string of wrong tables.
    ASSERT_EQ(imported.Status, 0) << imported;
  }
};

// Bounds are inclusive at both ends: --from 2024-03-10 still lists the row of that day. Week
// 2024-W05 runs from Monday 29 January to Sunday 4 February, which takes in five rows of two
// accounts. The year 2023 holds no rows and must still succeed.
TEST_F(Reports, PeriodsNarrowTheListing) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> dates;
  };
  // clang-format off
  const Case cases[] = {
      {"from, inclusive",         {"--from", "2024-03-10"},                     {"2024-04-03", "2024-03-10"}},
      {"to, inclusive",           {"--to=2024-01-05"},                          {"2024-01-05", "2024-01-02"}},
      {"from and to",             {"--from", "2024-02-02", "--to", "2024-02-14"}, {"2024-02-14", "2024-02-03", "2024-02-03", "2024-02-02"}},
      {"a year",                  {"--period", "2023"},                         {}},
      {"a quarter",               {"--period", "2024Q2"},                       {"2024-04-03"}},
      {"a month",                 {"--period", "2024-03"},                      {"2024-03-10", "2024-03-05"}},
      {"an ISO week",             {"--period", "2024-W05"},                     {"2024-02-03", "2024-02-03", "2024-02-02", "2024-02-01", "2024-02-01"}},
      {"with the other filters",  {"--period", "2024Q1", "--account", "wallet", "--search", "coffee"}, {"2024-03-10", "2024-02-03"}},
      {"--month as before",       {"--month", "2024-01"},                       {"2024-01-25", "2024-01-05", "2024-01-02"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Names the case in the failure output, since the assertions in the loop share the same source
    // lines.
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"ls"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto got = sb.RunRoot(args);
    EXPECT_EQ(got.Status, 0) << got;
    EXPECT_EQ(got.Stderr, "");
    EXPECT_EQ(listedDates(got.Stdout), c.dates);
    // The count has to stand on a line of its own at the very end, with the singular for one row:
    // 2024Q2 ends in "1 transaction", the empty year in "0 transactions". The leading newline
    // stops "15 transactions" from passing for "5 transactions".
    EXPECT_TRUE(got.Stdout.ends_with(fmt::format(
        "\n{} {}\n", c.dates.size(), c.dates.size() == 1 ? "transaction" : "transactions")));
  }
}

TEST_F(Reports, PeriodFailuresNameTheFormExpected) {
  // Both bad --period cases end in this same list of forms, so a new form has to be added here
  // once.
  const std::string forms =
      "expected YYYY, YYYYQn, YYYY-MM, YYYY-Www, this-month, last-month, this-year, last-year or "
      "last-12-months";
  // The cases cover values that fail to parse, a well-formed date that does not exist
  // (2024-02-30), a range whose ends are swapped, and options that exclude each other.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
      {{"ls", "--from", "2024-02-30"},                  "invalid date \"2024-02-30\" for --from: expected YYYY-MM-DD"},
      {{"ls", "--to", "24-01-01"},                      "invalid date \"24-01-01\" for --to: expected YYYY-MM-DD"},
      {{"report", "--from", "2024-03-01", "--to", "2024-02-01"}, "--from 2024-03-01 is after --to 2024-02-01"},
      {{"ls", "--period", "2024-13"},                   "invalid period \"2024-13\" for --period: " + forms},
      {{"report", "--period", "next-month"},            "invalid period \"next-month\" for --period: " + forms},
      {{"ls", "--period", "2024", "--from", "2024-01-01"}, "--period cannot be combined with --from or --to"},
      {{"ls", "--month", "2024-01", "--to", "2024-01-31"}, "--month cannot be combined with --from, --to or --period"},
      {{"report", "--month", "2024-01", "--period", "2024"}, "--month cannot be combined with --from, --to or --period"},
      {{"report", "--by", "week"},                      "invalid value \"week\" for --by: expected month, quarter or year"},
      {{"ls", "--format", "xml"},                       "invalid value \"xml\" for --format: expected text, csv, csv-safe, tsv or json"},
      {{"report", "--chart", "--format", "csv"},        "--chart draws text and cannot be combined with --format"},
      {{"export"},                                      "export needs --format ledger, hledger or beancount"},
      {{"export", "--format", "gnucash"},               "invalid value \"gnucash\" for --format: expected ledger, hledger or beancount"},
      {{"export", "--format", "ledger", "--from", "x"}, "invalid date \"x\" for --from: expected YYYY-MM-DD"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Each failure exits with 1, leaves stdout empty and writes exactly one line to stderr, so a
    // script reading the output gets no partial listing.
    expectRun(sb.RunRoot(c.args), {1, "", "orvex: " + c.message + "\n"});
  }
}

// Relative periods against the real clock: rows dated today, on the first of
// last month and in the middle of last year.
TEST(RelativePeriods, CountFromToday) {
  Sandbox sb;
  // The expected dates are worked out from the clock in local time, because fixed ones would stop
  // matching as the calendar moves on.
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // std::tm counts years from 1900 and months from 0, so both are shifted to calendar numbers
  // before they are formatted.
  const int y = t.tm_year + 1900, m = t.tm_mon + 1;
  const std::string today = fmt::format("{:04}-{:02}-{:02}", y, m, t.tm_mday);
  // January has to step back into December of the year before: in January 2025 this gives
  // 2024-12-01, where m - 1 would give month 00.
  const std::string lastMonth =
      m == 1 ? fmt::format("{:04}-12-01", y - 1) : fmt::format("{:04}-{:02}-01", y, m - 1);
  const std::string lastYear = fmt::format("{:04}-06-15", y - 1);
  // The last day before last year begins. It appears in none of the expected lists, so a period
  // that starts a day too early is caught.
  const std::string old = fmt::format("{:04}-12-31", y - 2);
  sb.WriteAccount("main",
                  "currency = \"EUR\"\nparser = \"csv\"\n[csv]\ndate = { col = 0, layout = "
                  "\"2006-01-02\" }\ndescription = { col = 1 }\namount = { col = 2 }\n");
  sb.WriteRoot("main/a.csv", today + ",A,-1.00\n" + lastMonth + ",B,-2.00\n" + lastYear +
                                 ",C,-3.00\n" + old + ",D,-4.00\n");
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  const bool januaryNow = m == 1;  // last month then lies in last year
  struct Case {
    std::string period;
    std::vector<std::string> dates;
  };
  // The twelve months include the current one and are whole calendar months. Run in May 2025 they
  // start on 2024-06-01 and take in 2024-06-15; run in June 2025 they start on 2024-07-01 and
  // leave it out, hence the split at m == 6. In January last month's row moves from this-year to
  // last-year.
  const Case cases[] = {
      {"this-month", {today}},
      {"last-month", {lastMonth}},
      {"this-year",
       januaryNow ? std::vector<std::string>{today} : std::vector<std::string>{today, lastMonth}},
      {"last-year", januaryNow ? std::vector<std::string>{lastMonth, lastYear}
                               : std::vector<std::string>{lastYear}},
      {"last-12-months", m == 6 || m > 6 ? std::vector<std::string>{today, lastMonth}
                                         : std::vector<std::string>{today, lastMonth, lastYear}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    auto got = sb.RunRoot({"ls", "--period", c.period});
    EXPECT_EQ(got.Status, 0) << got;
    EXPECT_EQ(listedDates(got.Stdout), c.dates);
  }
}

// AVG divides by the number of period columns, empty ones included: groceries are -49.80 over four
// months, so -12.45. The EUR total of 842.20 equals the two EUR balances, 760.20 + 82.00, because
// the left-out transfers of -100.00 and +100.00 cancel out.
TEST_F(Reports, MonthByMonth) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
  };
  // Without a period the columns run from the first to the last month of the data; with --period
  // 2024 they cover the whole year, though the wallet has rows in its first quarter alone. An
  // open-ended range without rows yields no period columns, only the headings and the note on
  // transfers.
  const Case cases[] = {
      {"months of the data, transfers left out, March kept",
       {"report", "--by", "month"},
       "TAG         CUR  2024-01  2024-02  2024-03  2024-04  TOTAL     AVG\n"
       "rent        EUR  -800.00  -800.00  0.00     0.00     -1600.00  -400.00\n"
       "groceries   EUR  -12.50   -30.25   0.00     -7.05    -49.80    -12.45\n"
       "eating out  EUR  0.00     -3.80    -4.20    0.00     -8.00     -2.00\n"
       "salary      EUR  2500.00  0.00     0.00     0.00     2500.00   625.00\n"
       "(untagged)  JPY  0        0        -1500    0        -1500     -375\n"
       "TOTAL       EUR  1687.50  -834.05  -4.20    -7.05    842.20    210.55\n"
       "TOTAL       JPY  0        0        -1500    0        -1500     -375\n"
       "\n"
       "transfers between own accounts are excluded\n"},
      {"a period's quarters, the empty ones too",
       {"report", "--period", "2024", "--by", "quarter", "--account", "wallet"},
       "TAG         CUR  2024Q1  2024Q2  2024Q3  2024Q4  TOTAL   AVG\n"
       "groceries   EUR  -10.00  0.00    0.00    0.00    -10.00  -2.50\n"
       "eating out  EUR  -8.00   0.00    0.00    0.00    -8.00   -2.00\n"
       "TOTAL       EUR  -18.00  0.00    0.00    0.00    -18.00  -4.50\n"
       "\n"
       "transfers between own accounts are excluded\n"},
      {"nothing in range, no end to the columns",
       {"report", "--from", "2030-01-01", "--by", "year"},
       "TAG  CUR  TOTAL  AVG\n"
       "\n"
       "transfers between own accounts are excluded\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole output is compared, so column widths and the spaces between them count as much as
    // the figures.
    expectRun(sb.RunRoot(c.args), {0, c.out, ""});
  }
}

TEST_F(Reports, ChartOnAFixedWidth) {
  // The longest bar fills what the labels and its amount leave of 48 columns. By month that is 48
  // - 13 for the label - 8 for " 2500.00" = 27 cells; by quarter the label is one shorter and the
  // bar has 28.
  sb.Env["COLUMNS"] = "48";
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string out;
  };
  // Bars scale to the largest amount of their currency. In UTF-8 they end in eighths of a cell:
  // 812.50 / 2500 * 27 = 8.78, drawn as eight full blocks and a six-eighths one. In ASCII 1650.75
  // / 2500 * 28 = 18.49 gives 18 marks, and 7.05 still gets one mark though it rounds to none. JPY
  // has a scale of its own, so 1500 fills its line.
  const Case cases[] = {
      {"UTF-8 blocks",
       {{"LANG", "en_US.UTF-8"}},
       {"report", "--chart", "--period", "2024Q1", "--account", "checking"},
       "EUR: spending (out) and income (in) by month\n"
       "2024-01  out ████████▊ 812.50\n"
       "         in  ███████████████████████████ 2500.00\n"
       "2024-02  out ████████▉ 820.25\n"
       "         in  0.00\n"
       "2024-03  out 0.00\n"
       "         in  0.00\n"
       "\n"
       "transfers between own accounts are excluded\n"},
      {"ASCII when the locale is not UTF-8, no colour with NO_COLOR",
       {{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}, {"NO_COLOR", "1"}},
       {"report", "--chart", "--by", "quarter"},
       "EUR: spending (out) and income (in) by quarter\n"
       "2024Q1  out ################## 1650.75\n"
       "        in  ############################ 2500.00\n"
       "2024Q2  out # 7.05\n"
       "        in  0.00\n"
       "\n"
       "JPY: spending (out) and income (in) by quarter\n"
       "2024Q1  out ############################### 1500\n"
       "        in  0\n"
       "2024Q2  out 0\n"
       "        in  0\n"
       "\n"
       "transfers between own accounts are excluded\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy keeps COLUMNS but lets the variables of one case be dropped after it. Otherwise a
    // LC_ALL or NO_COLOR from one case would still hold in whatever case is added after it; LC_ALL
    // takes precedence over LANG.
    const auto saved = sb.Env;
    for (const auto& [k, v] : c.env)
      sb.Env[k] = v;
    expectRun(sb.RunRoot(c.args), {0, c.out, ""});
    sb.Env = saved;
  }
}

// Colour needs a terminal: the chart runs under script(1), which gives it one.
TEST_F(Reports, ChartColoursOnlyATerminalWithoutNoColor) {
  // A missing script(1) skips the test instead of failing it, as no other way to get a terminal is
  // tried here.
  if (RunTool(sb, {"script", "--version"}).ExitCode != 0)
    GTEST_SKIP() << "script(1) not installed";
  // script(1) takes the command as one string for a shell, so the program and its root are spelled
  // out here instead of going through RunRoot, and both paths are quoted to survive spaces.
  const std::string command =
      fmt::format("'{}' --root '{}' report --chart --account wallet", Binary(), sb.Root());
  for (bool noColor : {false, true}) {
    SCOPED_TRACE(noColor ? "NO_COLOR set" : "NO_COLOR unset");
    const auto saved = sb.Env;
    sb.Env["COLUMNS"] = "40";
    if (noColor)
      sb.Env["NO_COLOR"] = "1";
    // -q drops script's own messages, -e passes on the exit status of the command, which the check
    // below needs, and /dev/null takes the recording that would otherwise become a file.
    auto got = RunTool(sb, {"script", "-qec", command, "/dev/null"});
    sb.Env = saved;
    EXPECT_EQ(got.ExitCode, 0) << got.Stderr;
    // The red sequence must be there exactly when NO_COLOR is unset: one assertion for both runs,
    // as noColor flips the expected side.
    EXPECT_EQ(got.Stdout.find("\x1b[31m") != std::string::npos, !noColor) << got.Stdout;
    // Shows that a chart was drawn at all; without it an empty output would pass as one without
    // colour.
    EXPECT_NE(got.Stdout.find("2024-02  out "), std::string::npos) << got.Stdout;
  }
}

// Machine formats keep a description's bytes for a program, but a terminal
// gets no control character as it is: an ESC would recolour it, a BEL ring.
TEST(MachineFormats, NoRawControlCharactersOnATerminal) {
  Sandbox sb;
  if (RunTool(sb, {"script", "--version"}).ExitCode != 0)
    GTEST_SKIP() << "script(1) not installed";
  sb.WriteAccount("giro",
                  "currency = \"EUR\"\nparser = \"csv\"\n[csv]\n"
                  "date = { col = 0, layout = \"2006-01-02\" }\n"
                  "description = { col = 1 }\namount = { col = 2 }\n");
  // ESC, BEL and DEL sit inside a quoted field. In the C++ literal a hex escape runs on through
  // any hex digits, so the character after each one must not be such a digit: the space in "\x07
  // bell" ends the escape before the b.
  sb.WriteRoot("giro/2024.csv", "2024-01-02,\"\x1b[2Jwiped \x07 bell \x7f del\",-1.00\n");
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  for (const char* format : {"csv", "csv-safe", "tsv"}) {
    SCOPED_TRACE(format);
    // The same command twice: through a pipe the stored bytes must come back unchanged, under
    // script(1) they must not. Only the kind of output differs between the runs.
    const auto piped = sb.RunRoot({"ls", "--format", format});
    ASSERT_EQ(piped.Status, 0) << piped;
    EXPECT_NE(piped.Stdout.find("\x1b[2Jwiped \x07 bell \x7f del"), std::string::npos)
        << "a program reads the bytes as stored";
    auto shown =
        RunTool(sb, {"script", "-qec",
                     fmt::format("'{}' --root '{}' ls --format {}", Binary(), sb.Root(), format),
                     "/dev/null"});
    ASSERT_EQ(shown.ExitCode, 0) << shown.Stderr;
    // Carriage return is not in the list, since a terminal normally turns each line end into CR LF
    // itself, and neither is tab, which separates the columns in tsv.
    for (const char c : {'\x1b', '\x07', '\x7f', '\0'})
      EXPECT_EQ(shown.Stdout.find(c), std::string::npos) << int(c) << " in " << shown.Stdout;
    // Each control character becomes one U+FFFD and the text around it stays. What is left of the
    // escape sequence, "[2J", is then plain text that clears no screen.
    EXPECT_NE(shown.Stdout.find("\uFFFD[2Jwiped \uFFFD bell \uFFFD del"), std::string::npos)
        << shown.Stdout;
  }
}

// Reads a file back with Python: csv and tsv through the csv module (tsv
// unescaped as written), json through the json module; prints the rows as a
// JSON array of arrays, the header first. For json the second row holds the
// Python type name of each value of the first record.
constexpr std::string_view kReadBack = R"(import csv, json, sys
fmt, path = sys.argv[1], sys.argv[2]
with open(path, newline="", encoding="utf-8") as f:
    if fmt == "json":
        doc = json.load(f)
        assert isinstance(doc, list)
        keys = list(doc[0].keys()) if doc else []
        rows = [keys, [type(v).__name__ for v in doc[0].values()] if doc else []]
        for o in doc:
            assert list(o.keys()) == keys
            rows.append(["" if v is None else str(v).lower() if isinstance(v, bool) else str(v) for v in o.values()])
    elif fmt == "csv":
        rows = list(csv.reader(f, strict=True))
    else:
        esc = {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}
        def un(s):
            out, i = "", 0
            while i < len(s):
                if s[i] == "\\":
                    out += esc[s[i + 1]]; i += 2
                else:
                    out += s[i]; i += 1
            return out
        rows = [[un(c) for c in r] for r in csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE)]
print(json.dumps(rows))
)";

TEST_F(Reports, MachineFormatsReadBackByPython) {
  // Written once for all cases; python3 is given its full path below.
  sb.Write("readback.py", kReadBack);
  using Rows = std::vector<std::vector<std::string>>;
  // One set of records serves all three formats, because the script turns a JSON null into the
  // empty string that csv and tsv hold for a missing value, and a JSON boolean into lower-case
  // text.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Rows want;         // header, then records, as text
    Rows jsonTypes{};  // the Python types of the first record's JSON values
  };
  // Decimal amounts are JSON strings and the minor units integers, so -7.05 reaches a program
  // exactly, as "-7.05" and -705. Ids follow the import: checking holds 1 to 7, wallet 8 to 11.
  // Groceries in 2024Q1 are 12.50 + 20.25 + 10.00 = 42.75 over three rows. By month there is a
  // record only for a tag that has rows, unlike the table, which fills gaps with zeros.
  const Case cases[] = {
      {"ls",
       {"ls", "--account", "checking", "--from", "2024-02-01"},
       {{"id", "date", "account", "amount", "amount_minor", "currency", "digits", "balance",
         "balance_minor", "tag", "tag_source", "transfer", "transfer_source", "type",
         "counterparty", "description", "source"},
        {"7", "2024-04-03", "checking", "-7.05", "-705", "EUR", "2", "", "", "groceries", "rule",
         "false", "", "", "", "Supermarket \"three\", big", "checking/2024.csv"},
        {"6", "2024-02-14", "checking", "-20.25", "-2025", "EUR", "2", "", "", "groceries", "rule",
         "false", "", "", "", "Supermarket two", "checking/2024.csv"},
        {"5", "2024-02-02", "checking", "-800.00", "-80000", "EUR", "2", "", "", "rent", "rule",
         "false", "", "", "", "RENT FEBRUARY", "checking/2024.csv"},
        {"4", "2024-02-01", "checking", "-100.00", "-10000", "EUR", "2", "", "", "", "", "true",
         "rule", "", "", "TRANSFER TO WALLET", "checking/2024.csv"}},
       {{"int", "str", "str", "str", "int", "str", "int", "NoneType", "NoneType", "str", "str",
         "bool", "NoneType", "NoneType", "NoneType", "str", "str"}}},
      {"ls of a statement with balances",
       {"ls", "--account", "wallet", "--period", "2024-03"},
       {{"id", "date", "account", "amount", "amount_minor", "currency", "digits", "balance",
         "balance_minor", "tag", "tag_source", "transfer", "transfer_source", "type",
         "counterparty", "description", "source"},
        {"11", "2024-03-10", "wallet", "-4.20", "-420", "EUR", "2", "82.00", "8200", "eating out",
         "rule", "false", "", "CARD_PAYMENT", "", "Coffee bar", "wallet/statement.csv"}},
       {{"int", "str", "str", "str", "int", "str", "int", "str", "int", "str", "str", "bool",
         "NoneType", "str", "NoneType", "str", "str"}}},
      {"accounts",
       {"accounts"},
       {{"slug", "name", "balance", "balance_minor", "currency", "digits", "transactions",
         "stated_balance", "stated_balance_minor", "stated_on", "stated_difference",
         "stated_difference_minor"},
        {"checking", "Main checking", "760.20", "76020", "EUR", "2", "7", "", "", "", "", ""},
        {"wallet", "Wallet", "82.00", "8200", "EUR", "2", "4", "82.00", "8200", "2024-03-10",
         "0.00", "0"},
        {"yen", "Yen cash", "-1500", "-1500", "JPY", "0", "1", "", "", "", "", ""}},
       {{"str", "str", "str", "int", "str", "int", "int", "NoneType", "NoneType", "NoneType",
         "NoneType", "NoneType"}}},
      {"report",
       {"report", "--period", "2024Q1"},
       {{"tag", "currency", "out", "out_minor", "in", "in_minor", "net", "net_minor", "count",
         "digits"},
        {"rent", "EUR", "1600.00", "160000", "0.00", "0", "-1600.00", "-160000", "2", "2"},
        {"groceries", "EUR", "42.75", "4275", "0.00", "0", "-42.75", "-4275", "3", "2"},
        {"eating out", "EUR", "8.00", "800", "0.00", "0", "-8.00", "-800", "2", "2"},
        {"salary", "EUR", "0.00", "0", "2500.00", "250000", "2500.00", "250000", "1", "2"},
        {"(untagged)", "JPY", "1500", "1500", "0", "0", "-1500", "-1500", "1", "0"}},
       {{"str", "str", "str", "int", "str", "int", "str", "int", "int", "int"}}},
      {"report by month",
       {"report", "--by", "month", "--account", "wallet"},
       {{"period", "tag", "currency", "out", "out_minor", "in", "in_minor", "net", "net_minor",
         "count", "digits"},
        {"2024-02", "groceries", "EUR", "10.00", "1000", "0.00", "0", "-10.00", "-1000", "1", "2"},
        {"2024-02", "eating out", "EUR", "3.80", "380", "0.00", "0", "-3.80", "-380", "1", "2"},
        {"2024-03", "eating out", "EUR", "4.20", "420", "0.00", "0", "-4.20", "-420", "1", "2"}},
       {{"str", "str", "str", "str", "int", "str", "int", "str", "int", "int", "int"}}},
  };
  for (const Case& c : cases) {
    for (std::string format : {"csv", "tsv", "json"}) {
      SCOPED_TRACE(c.name + ", " + format);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--format", format});
      auto got = sb.RunRoot(args);
      // Fatal, because output of a failed run would only produce a confusing parse error in the
      // Python step.
      ASSERT_EQ(got.Status, 0) << got;
      EXPECT_EQ(got.Stderr, "");
      const std::string file = sb.Dir() + "/out." + format;
      sb.Write(file, got.Stdout);
      auto read = RunTool(sb, {"python3", sb.Dir() + "/readback.py", format, file});
      ASSERT_EQ(read.ExitCode, 0) << read.Stderr << got.Stdout;
      // The script prints each cell as a string, numbers included, so the conversion to rows of
      // strings cannot meet another JSON type.
      Rows rows = nlohmann::json::parse(read.Stdout).get<Rows>();
      Rows want = c.want;
      // For json the script puts the type names right after the header, so the expected types go
      // in at index 1, ahead of the first record.
      if (format == "json")
        want.insert(want.begin() + 1, c.jsonTypes.front());
      EXPECT_EQ(rows, want) << got.Stdout;
    }
  }
}

// The balances hledger, ledger and Beancount compute from the export, as
// "ACCOUNT AMOUNT CUR" lines of the orvex accounts.
TEST_F(Reports, ExportCheckedByTheRealPeers) {
  // Each peer is looked for before the first export, so the test either runs against all of them
  // or is skipped as a whole. NotFound is tested and not the exit code: a peer that is installed
  // but broken does not count as missing.
  for (const char* tool : {"hledger", "ledger", "bean-check", "bean-query"}) {
    if (RunTool(sb, {tool, "--version"}).NotFound)
      GTEST_SKIP() << tool << " not installed (scripts/install-deps installs it)";
  }
  const std::vector<std::string> want = {"Assets:Bank:Checking 760.20 EUR",
                                         "Assets:Bank:Wallet 82.00 EUR",
                                         "Assets:Bank:Yen -1500 JPY"};
  // Pins orvex's own balances first. The peers must then reach the same three figures from the
  // exported postings.
  auto accounts = sb.RunRoot({"accounts"});
  ASSERT_EQ(accounts.Status, 0);
  EXPECT_EQ(accounts.Stdout,
            "SLUG      NAME           BALANCE  CUR  TXNS\n"
            "checking  Main checking  760.20   EUR  7\n"
            "wallet    Wallet         82.00    EUR  4\n"
            "yen       Yen cash       -1500    JPY  1\n");
  // Reduces the differing layouts of the peers to "ACCOUNT AMOUNT CUR": runs of spaces collapse,
  // and a line with fewer than three words is dropped.
  auto lines = [](const std::string& out) {
    std::vector<std::string> got;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string a, b, c;
      if (words >> a >> b >> c)
        got.push_back(a + " " + b + " " + c);
    }
    return got;
  };
  const std::string file = sb.Dir() + "/export.journal";
  for (const JournalPeer& p : JournalPeers(file, "Assets:Bank")) {
    SCOPED_TRACE(p.Format);
    auto exported = sb.RunRoot({"export", "--format", p.Format});
    ASSERT_EQ(exported.Status, 0) << exported;
    // The assertion takes two forms: Beancount has a directive of its own, while ledger and
    // hledger put "= 82.00 EUR" on a posting. Looking for it in the text matters because a journal
    // without assertions would pass the peers' check just as well.
    EXPECT_NE(
        exported.Stdout.find(p.Format == "beancount" ? " balance Assets:Bank:Wallet  82.00 EUR"
                                                     : " = 82.00 EUR"),
        std::string::npos)
        << "the statement's closing balance is asserted\n"
        << exported.Stdout;
    sb.Write(file, exported.Stdout);
    auto checked = RunTool(sb, p.Check);
    EXPECT_EQ(checked.ExitCode, 0) << checked.Stdout << checked.Stderr << exported.Stdout;
    auto balance = RunTool(sb, p.Balance);
    ASSERT_EQ(balance.ExitCode, 0) << balance.Stderr;
    std::string out = balance.Stdout;
    // A comma-separated row such as "Assets:Bank:Wallet,82.00 EUR" becomes three words for
    // lines(). This works as long as no balance is printed with a comma inside the number.
    for (char& ch : out) {
      if (ch == ',')
        ch = ' ';
    }
    // bean-query's header row has two words and so drops out.
    EXPECT_EQ(lines(out), want) << balance.Stdout;
  }
}

// A statement whose stated balance disagrees with its amounts: every peer
// refuses the journal, so the assertions really check.
TEST_F(Reports, ExportedAssertionsCatchABrokenBalance) {
  for (const char* tool : {"hledger", "ledger", "bean-check"}) {
    if (RunTool(sb, {tool, "--version"}).NotFound)
      GTEST_SKIP() << tool << " not installed (scripts/install-deps installs it)";
  }
  // The wallet stood at 82.00, so a payment of 1.00 leaves 81.00 while the statement says 80.00.
  // The import is expected to accept this; the disagreement must surface in the peers.
  sb.WriteRoot("wallet/april.csv",
               std::string(kRevolutHeader) +
                   "CARD_PAYMENT,Current,2024-04-01 12:00:00,2024-04-01 12:00:01,Coffee "
                   "bar,-1.00,0.00,EUR,COMPLETED,80.00\n");
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  const std::string file = sb.Dir() + "/export.journal";
  // Asking hledger and ledger for a plain balance is enough, as they test balance assertions while
  // reading the journal.
  const std::pair<std::string, std::vector<std::string>> peers[] = {
      {"hledger", {"hledger", "-f", file, "balance"}},
      {"ledger", {"ledger", "-f", file, "balance"}},
      {"beancount", {"bean-check", file}},
  };
  for (const auto& [format, argv] : peers) {
    SCOPED_TRACE(format);
    auto exported = sb.RunRoot({"export", "--format", format});
    ASSERT_EQ(exported.Status, 0) << exported;
    sb.Write(file, exported.Stdout);
    // Any failing exit code counts, since the peers word and number their errors differently. The
    // export is printed when a peer accepts it.
    EXPECT_NE(RunTool(sb, argv).ExitCode, 0) << exported.Stdout;
  }
}

// Texts from the configuration and the statements that would start journal
// lines of their own, hide a payee or break a tool's reading: the peers
// accept the export and find exactly the balances orvex holds.
TEST(Export, HostileTextsCannotBendTheJournal) {
  Sandbox sb;
  for (const char* tool : {"hledger", "ledger", "bean-check"}) {
    if (RunTool(sb, {tool, "--version"}).NotFound)
      GTEST_SKIP() << tool << " not installed (scripts/install-deps installs it)";
  }
  // The peers read the file as UTF-8 only in such a locale.
  sb.Env["LC_ALL"] = "C.UTF-8";
  // The line break in the slug is a real one, those in the name are TOML escapes: "\\n" in C++
  // writes \n to the file, which keeps the TOML string on one line and turns into a line break
  // once parsed. The exported account is expected as Gi-ro and the lower-case currency as EUR.
  sb.WriteAccount("gi\nro", "name = \"Main" +
                                std::string("\\r\\n2024-01-01 * injected\\n    "
                                            "Assets:Bank:Gi-ro  1000000.00 EUR\\n"
                                            "    Equity:X\\n") +
                                "\"\ncurrency = \"eur\"\nparser = \"csv\"\n[csv]\n"
                                "date = { col = 0, layout = \"2006-01-02\" }\n"
                                "description = { col = 1 }\namount = { col = 2 }\n");
  // The payments come to -815.00 and the last row brings in 1815.00, so the balance is 1000.00; a
  // row lost or read wrongly by a peer shifts it. Among the texts are a leading code and a leading
  // semicolon, control characters, line breaks inside quotes, a 5000-character description and a
  // byte that is not valid UTF-8.
  sb.WriteRoot("gi\nro/2024.csv",
               "2024-01-02,\"(12345) Rent\",-800.00\n"
               "2024-01-03,\"; hidden payee\",-1.00\n"
               "2024-01-04,\"Bell\x07 and \x1b[31mred\x1b[0m\x7f\",-2.00\n"
               "2024-01-05,\"two\nlines\r\n2024-01-05 * more\",-3.00\n"
               "2024-01-06,\"quote \"\" and back\\slash\",-4.00\n"
               "2024-01-07,\"" +
                   std::string(5000, 'x') +
                   "\",-5.00\n"
                   "2024-01-08,\"bad \xff byte\",1815.00\n");
  // A currency code with a digit in it, which ledger and hledger would not read as a bare
  // commodity name. Their expected balance shows the letters-only name XGFDC that the export uses
  // instead.
  sb.WriteAccount("odd",
                  "currency = \"e2\"\nparser = \"csv\"\n[csv]\n"
                  "date = { col = 0, layout = \"2006-01-02\" }\n"
                  "description = { col = 1 }\namount = { col = 2 }\n");
  sb.WriteRoot("odd/2024.csv", "2024-02-01,coins,7.50\n");
  auto imported = sb.RunRoot({"import"});
  ASSERT_EQ(imported.Status, 0) << imported;
  auto accounts = sb.RunRoot({"accounts", "--format", "tsv"});
  ASSERT_EQ(accounts.Status, 0) << accounts;
  // The tabs on both sides make this a whole field, so 21000.00 or 1000.001 would not match.
  EXPECT_NE(accounts.Stdout.find("\t1000.00\t"), std::string::npos) << accounts.Stdout;

  const std::string file = sb.Dir() + "/export.journal";
  // An empty balance command means that the peer only checks the journal; want is then not looked
  // at.
  struct Peer {
    std::string format;
    std::vector<std::string> check;
    std::vector<std::string> balance;
    std::vector<std::string> want;
  };
  // --strict and --pedantic make hledger and ledger refuse accounts and commodities that the
  // journal does not declare, so the declarations in the export are tested along with its
  // transactions.
  const Peer peers[] = {
      {"hledger",
       {"hledger", "--strict", "-f", file, "check"},
       {"hledger", "-f", file, "balance", "Assets:Bank", "--flat", "--no-total", "--format",
        "%(account) %(total)"},
       {"Assets:Bank:Gi-ro 1000.00 EUR", "Assets:Bank:Odd 7.50 XGFDC"}},
      {"ledger",
       {"ledger", "-f", file, "--pedantic", "balance"},
       {"ledger", "-f", file, "balance", "Assets:Bank", "--flat", "--no-total", "--balance-format",
        "%(account) %(display_total)\n"},
       {"Assets:Bank:Gi-ro 1000.00 EUR", "Assets:Bank:Odd 7.50 XGFDC"}},
      {"beancount", {"bean-check", file}, {}, {}},
  };
  for (const Peer& p : peers) {
    SCOPED_TRACE(p.format);
    auto exported = sb.RunRoot({"export", "--format", p.format});
    ASSERT_EQ(exported.Status, 0) << exported;
    // A date at the start of a line opens a transaction, so it is the line break before the text
    // that is searched for. The words themselves may stay in the journal, inside a comment or a
    // payee.
    EXPECT_EQ(exported.Stdout.find("\n2024-01-01 * injected"), std::string::npos)
        << "the name stays inside its comment line\n"
        << exported.Stdout;
    EXPECT_EQ(exported.Stdout.find("\n2024-01-05 * more"), std::string::npos) << exported.Stdout;
    EXPECT_EQ(exported.Stdout.find("\x1b"), std::string::npos);
    EXPECT_EQ(exported.Stdout.find('\r'), std::string::npos);
    // In ledger and hledger a payee starting with "(12345)" would be read as a transaction code
    // and one starting with ";" as a comment; the apostrophe in front keeps both as text.
    // Beancount puts its texts in quotes and needs no such mark.
    if (p.format != "beancount") {
      EXPECT_NE(exported.Stdout.find(" * '(12345) Rent\n"), std::string::npos) << exported.Stdout;
      EXPECT_NE(exported.Stdout.find(" * '; hidden payee\n"), std::string::npos) << exported.Stdout;
    }
    sb.Write(file, exported.Stdout);
    auto checked = RunTool(sb, p.check);
    EXPECT_EQ(checked.ExitCode, 0) << checked.Stdout << checked.Stderr << exported.Stdout;
    if (p.balance.empty())
      continue;
    auto balance = RunTool(sb, p.balance);
    ASSERT_EQ(balance.ExitCode, 0) << balance.Stderr;
    std::vector<std::string> got;
    std::istringstream in(balance.Stdout);
    // Both balance formats already print account, amount and currency with spaces between them, so
    // no commas have to be replaced here.
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string a, b, c;
      if (words >> a >> b >> c)
        got.push_back(a + " " + b + " " + c);
    }
    EXPECT_EQ(got, p.want) << balance.Stdout;
  }
}

TEST(Version, GlobalFlagNeedsNoDataRoot) {
  Sandbox sb;
  sb.WriteUserConfig("root = \n");  // malformed: reading it would fail
  // The flag has to win in each position and spelling: the third case puts it after a --root that
  // is not created here and before a command that would need one.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"-V"}, {"--root", "/x", "-version", "ls"}, {"--version=1"}}) {
    SCOPED_TRACE(args.front());
    // Run is used in place of RunRoot, so no data root is passed unless the case names one.
    // ORVEX_VERSION is a string literal that the compiler joins with its neighbours, which ties
    // the expected text to the version of the build.
    expectRun(sb.Run(args), {0, "orvex " ORVEX_VERSION "\n", ""});
  }
}

}  // namespace
}  // namespace orvex::e2e

// orvex transfers on a small data root of four accounts: a pair, a side
// between two equally likely ones, a mark whose other side is unmarked, a
// move into an account of another currency; its formats, its selection,
// its exit status; the transfer window and IBANs from the configuration;
// the word of report and check on marks without another side; and a
// generated root of every kind of case.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "base/calendar.h"
#include "base/utf8.h"
#include "e2e/harness.h"
#include "model/model.h"

namespace orvex::e2e {
namespace {

std::string accountToml(std::string_view currency, std::string_view extra = "") {
  return fmt::format(
      "currency = \"{}\"\nparser = \"csv\"\n{}\n[csv]\ndate = {{ col = 0, layout = "
      "\"2006-01-02\" }}\ndescription = {{ col = 1 }}\namount = {{ col = 2 }}\ncounterparty = "
      "{{ col = 3 }}\n",
      currency, extra);
}

constexpr std::string_view kRules = R"([[rule]]
match = "TRANSFER*"
transfer = true
)";

class Transfers : public ::testing::Test {
 protected:
  Sandbox sb;

  void SetUp() override {
    sb.WriteAccount("checking", accountToml("EUR"));
    sb.WriteRoot("checking/march.csv",
                 "2024-03-01,TRANSFER TO SAVINGS,-500.00,\n"
                 "2024-03-05,TRANSFER,-50.00,SI56 1910 0000 0123 438\n"
                 "2024-03-10,TRANSFER TO CARD,-120.00,\n"
                 "2024-03-20,TRANSFER TO DOLLARS,-100.00,\n"
                 "2024-03-21,BAKERY,-3.00,\n");
    sb.WriteAccount("savings", accountToml("EUR"));
    sb.WriteRoot("savings/march.csv",
                 "2024-03-02,TRANSFER FROM CHECKING,500.00,\n"
                 "2024-03-05,TRANSFER IN,50.00,\n");
    sb.WriteAccount("card", accountToml("EUR"));
    sb.WriteRoot("card/march.csv",
                 "2024-03-05,TRANSFER IN,50.00,\n"
                 "2024-03-11,REPAYMENT RECEIVED,120.00,\n");
    sb.WriteAccount("usd", accountToml("USD"));
    sb.WriteRoot("usd/march.csv", "2024-03-20,TRANSFER FROM EURO,100.00,\n");
    sb.WriteRoot("rules.toml", kRules);
    const auto imported = sb.RunRoot({"import"});
    ASSERT_EQ(imported.Status, 0) << imported;
    EXPECT_NE(imported.Stdout.find("3 marked transfers have no other side (3 more than before): "
                                   "orvex transfers\n"),
              std::string::npos)
        << imported;
  }
};

TEST_F(Transfers, PairsThenWhatDidNotPair) {
  expectRun(
      sb.RunRoot({"transfers"}),
      {1,
       "STATUS     ACCOUNT   DATE        AMOUNT   CUR  OTHER                DESCRIPTION\n"
       "paired     checking  2024-03-01  -500.00  EUR  savings 2024-03-02   TRANSFER TO SAVINGS\n"
       "unpaired   checking  2024-03-10  -120.00  EUR                       TRANSFER TO CARD\n"
       "unpaired   checking  2024-03-20  -100.00  EUR                       TRANSFER TO DOLLARS\n"
       "unpaired   usd       2024-03-20  100.00   USD                       TRANSFER FROM EURO\n"
       "ambiguous  card      2024-03-05  50.00    EUR                       TRANSFER IN\n"
       "ambiguous  checking  2024-03-05  -50.00   EUR                       TRANSFER\n"
       "ambiguous  savings   2024-03-05  50.00    EUR                       TRANSFER IN\n"
       "unmarked   card      2024-03-11  120.00   EUR  checking 2024-03-10  REPAYMENT RECEIVED\n"
       "\n1 pair, 3 unpaired, 3 ambiguous, 1 unmarked\n",
       "orvex: 3 marked transfers have no other side\n"});
}

TEST_F(Transfers, RecordsAndSelections) {
  expectRun(
      sb.RunRoot({"transfers", "--account", "savings", "--format", "json"}),
      {0,
       "[\n"
       "{\"status\":\"paired\",\"account\":\"savings\",\"date\":\"2024-03-02\",\"amount\":\"500."
       "00\","
       "\"amount_minor\":50000,\"currency\":\"EUR\",\"description\":\"TRANSFER FROM CHECKING\","
       "\"other_account\":\"checking\",\"other_date\":\"2024-03-01\"},\n"
       "{\"status\":\"ambiguous\",\"account\":\"savings\",\"date\":\"2024-03-05\",\"amount\":\"50."
       "00\",\"amount_minor\":5000,\"currency\":\"EUR\",\"description\":\"TRANSFER IN\","
       "\"other_account\":null,\"other_date\":null}\n"
       "]\n",
       ""});
  expectRun(sb.RunRoot({"transfers", "--from", "2024-03-11", "--format", "csv"}),
            {1,
             "status,account,date,amount,amount_minor,currency,description,other_account,other_"
             "date\r\n"
             "unpaired,checking,2024-03-20,-100.00,-10000,EUR,TRANSFER TO DOLLARS,,\r\n"
             "unpaired,usd,2024-03-20,100.00,10000,USD,TRANSFER FROM EURO,,\r\n"
             "unmarked,card,2024-03-11,120.00,12000,EUR,REPAYMENT RECEIVED,checking,2024-03-10\r\n",
             "orvex: 2 marked transfers have no other side\n"});
  // The receiving side alone is selected: the pair's line is that side.
  expectRun(sb.RunRoot({"transfers", "--period", "2024-03", "--account", "savings"}),
            {0,
             "STATUS     ACCOUNT  DATE        AMOUNT  CUR  OTHER                DESCRIPTION\n"
             "paired     savings  2024-03-02  500.00  EUR  checking 2024-03-01  TRANSFER FROM "
             "CHECKING\n"
             "ambiguous  savings  2024-03-05  50.00   EUR                       TRANSFER IN\n"
             "\n1 pair, 0 unpaired, 1 ambiguous, 0 unmarked\n",
             ""});
  const auto bad = sb.RunRoot({"transfers", "--format", "xml"});
  EXPECT_EQ(bad.Status, 1) << bad;
  EXPECT_NE(bad.Stderr.find("xml"), std::string::npos) << bad;
}

TEST_F(Transfers, ReportAndCheckTellOfMarksWithoutOtherSide) {
  const auto report = sb.RunRoot({"report"});
  EXPECT_EQ(report.Status, 0) << report;
  EXPECT_TRUE(report.Stdout.ends_with(
      "\ntransfers between own accounts are excluded; 3 have no other side: orvex transfers\n"))
      << report;
  const auto one = sb.RunRoot({"report", "--account", "usd", "--by", "month"});
  EXPECT_TRUE(one.Stdout.ends_with(
      "\ntransfers between own accounts are excluded; 1 has no other side: orvex transfers\n"))
      << one;
  const auto none = sb.RunRoot({"report", "--account", "savings"});
  EXPECT_TRUE(none.Stdout.ends_with("\ntransfers between own accounts are excluded\n")) << none;
  const auto check = sb.RunRoot({"check"});
  EXPECT_NE(check.Stdout.find(
                "warning: .orvex/index.db: 3 rows marked as transfers have no other side, which "
                "leaves money out of every report; orvex transfers lists them: mark the other "
                "side too, or unmark a row that is no transfer\n"
                "warning: .orvex/index.db: 3 rows marked as transfers have more than one equally "
                "likely other side, so they are not paired; orvex transfers lists them\n"),
            std::string::npos)
      << check;
}

// The IBAN the savings account states settles the ambiguous side; a window
// of no days leaves the pair a day apart without its sides, and the user
// configuration's window counts only while rules.toml sets none.
TEST_F(Transfers, IBANAndWindowFromTheConfiguration) {
  sb.WriteAccount("savings", accountToml("EUR", "iban = \"SI56191000000123438\""));
  const auto named = sb.RunRoot({"transfers", "--period", "2024-03", "--format", "tsv"});
  EXPECT_NE(named.Stdout.find("paired\tchecking\t2024-03-05\t-50.00\t-5000\tEUR\tTRANSFER\tsavings"
                              "\t2024-03-05\n"),
            std::string::npos)
      << named;
  EXPECT_NE(named.Stdout.find("unpaired\tcard\t2024-03-05\t50.00\t5000\tEUR\tTRANSFER IN\t\t\n"),
            std::string::npos)
      << named;
  // The report reads the texts only of rows with a choice, and counts alike.
  const auto card = sb.RunRoot({"report", "--account", "card"});
  EXPECT_TRUE(card.Stdout.ends_with("; 1 has no other side: orvex transfers\n")) << card;

  struct Case {
    std::string name;
    std::string rules;
    std::string user;
    std::string state;  // of the row of 2024-03-01
  };
  // clang-format off
  const Case cases[] = {
      {"rules.toml's window",                   "transfer_days = 0\n", "",                    "unpaired "},
      {"the user configuration's",              "",                    "transfer_days = 0\n", "unpaired "},
      {"rules.toml's over the configuration's", "transfer_days = 1\n", "transfer_days = 0\n", "paired "},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sb.WriteRoot("rules.toml", c.rules + std::string(kRules));
    sb.WriteUserConfig(c.user);
    const auto got = sb.RunRoot({"transfers", "--to", "2024-03-02"});
    EXPECT_EQ(got.Stdout.substr(got.Stdout.find('\n') + 1, c.state.size()), c.state) << got;
  }
  sb.WriteRoot("rules.toml", "transfer_days = 40\n" + std::string(kRules));
  expectRun(
      sb.RunRoot({"transfers"}),
      {1, "", "orvex: " + sb.Root() + "/rules.toml: transfer_days must be between 0 and 31\n"});
}

// The export of pairs a day apart either way and on one day, and of marks
// without their other side, with the balances the banks state: a pair is
// one entry between the two bank accounts, only the marks without another
// side go through Assets:Transfers, a tag that reads as an account is that
// account. Every peer accepts the journal, its assertions included, and
// sums the accounts alike.
TEST(TransfersExport, CheckedByThePeers) {
  Sandbox sb;
  for (const char* tool : {"hledger", "ledger", "bean-check", "bean-query"}) {
    if (RunTool(sb, {tool, "--version"}).NotFound)
      GTEST_SKIP() << tool << " not installed (scripts/install-deps installs it)";
  }
  for (const char* slug : {"checking", "savings", "usd"}) {
    sb.WriteAccount(slug, fmt::format("currency = \"{}\"\nparser = \"csv\"\n[csv]\n"
                                      "date = {{ col = 0, layout = \"2006-01-02\" }}\n"
                                      "description = {{ col = 1 }}\namount = {{ col = 2 }}\n"
                                      "balance = {{ col = 3 }}\n",
                                      std::string_view(slug) == "usd" ? "USD" : "EUR"));
  }
  sb.WriteRoot("checking/march.csv",
               "2024-03-01,TRANSFER TO SAVINGS,-500.00,1500.00\n"
               "2024-03-05,TRANSFER FROM SAVINGS [2023-01-01],300.00,1800.00\n"
               "2024-03-06,BAKERY,-3.00,1797.00\n"
               "2024-03-08,TRANSFER TO SAVINGS,-20.00,1777.00\n"
               "2024-03-10,TRANSFER TO DOLLARS,-100.00,1677.00\n");
  // The interest of the day before the first transfer arrives; the second
  // is sent the day after checking books it.
  sb.WriteRoot("savings/march.csv",
               "2024-03-01,INTEREST,1.00,1001.00\n"
               "2024-03-02,TRANSFER FROM CHECKING,500.00,1501.00\n"
               "2024-03-06,TRANSFER TO CHECKING,-300.00,1201.00\n"
               "2024-03-08,TRANSFER FROM CHECKING,20.00,1221.00\n");
  sb.WriteRoot("usd/march.csv", "2024-03-10,TRANSFER FROM EURO,100.00,\n");
  sb.WriteRoot("rules.toml", std::string(kRules) +
                                 "[[rule]]\nmatch = \"BAKERY*\"\n"
                                 "tag = \"expenses:food:bakery\"\n");
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);

  const std::string file = sb.Dir() + "/export.journal";
  // The banks' closing balances; the clearing account the two marks of
  // different currencies.
  const std::vector<std::string> want = {
      "Assets:Bank:Checking 1677.00 EUR", "Assets:Bank:Savings 1221.00 EUR",
      "Assets:Bank:Usd 100.00 USD",       "Assets:Transfers -100.00 USD",
      "Assets:Transfers 100.00 EUR",
  };
  for (const JournalPeer& p : JournalPeers(file, "Assets")) {
    SCOPED_TRACE(p.Format);
    const auto exported = sb.RunRoot({"export", "--format", p.Format});
    ASSERT_EQ(exported.Status, 0) << exported;
    for (const char* payee : {"* TRANSFER FROM CHECKING", "* \"TRANSFER FROM CHECKING"}) {
      EXPECT_EQ(exported.Stdout.find(payee), std::string::npos)
          << "a receiving side is written only with its sender\n"
          << exported.Stdout;
    }
    EXPECT_NE(exported.Stdout.find("Expenses:Food:Bakery  3.00 EUR\n"), std::string::npos)
        << exported.Stdout;
    sb.Write(file, exported.Stdout);
    const auto checked = RunTool(sb, p.Check);
    EXPECT_EQ(checked.ExitCode, 0) << checked.Stdout << checked.Stderr << exported.Stdout;
    const auto balance = RunTool(sb, p.Balance);
    ASSERT_EQ(balance.ExitCode, 0) << balance.Stderr;
    // "ACCOUNT AMOUNT CUR" for each amount; a peer that writes one account's
    // two currencies on two lines names the account on the first.
    std::vector<std::string> got;
    std::string account;
    std::istringstream in(balance.Stdout);
    for (std::string line; std::getline(in, line);) {
      std::ranges::replace_if(
          line, [](char c) { return c == ',' || c == '"'; }, ' ');
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string x; words >> x;)
        w.push_back(x);
      std::size_t at = 0;
      if (!w.empty() && w[0].starts_with("Assets"))
        account = w[at++];
      for (; at + 1 < w.size() && !account.empty(); at += 2)
        got.push_back(account + " " + w[at] + " " + w[at + 1]);
    }
    std::ranges::sort(got);
    EXPECT_EQ(got, want) << balance.Stdout;
  }
  // hledger dates each side by its own day: on the day between, savings
  // holds what its bank states.
  const auto hledger = sb.RunRoot({"export", "--format", "hledger"});
  sb.Write(file, hledger.Stdout);
  const auto between = RunTool(sb, {"hledger", "-f", file, "balance", "Assets:Bank:Savings",
                                    "--end", "2024-03-02", "--no-total", "--format", "%(total)"});
  EXPECT_EQ(TrimSpace(between.Stdout), "1001.00 EUR") << between.Stdout << between.Stderr;
}

// A generated data root: five accounts over four years, two thousand
// transfers of every kind (clear pairs 0 to 3 days apart, equal amounts on
// one day with and without the accounts named, fees that make the amounts
// differ, a side whose statement is missing, marks on one side only with
// the other side unmarked) among spending and income. Every clear pair is
// paired with its own other side, every ambiguous case listed, every
// planted one-sided mark unpaired and every unmarked side listed with it.
TEST(TransfersGenerated, EveryPlantedCaseFound) {
  Sandbox sb;
  const std::vector<std::string> slugs = {"alpha", "bravo", "charlie", "delta", "echo"};
  for (const std::string& slug : slugs)
    sb.WriteAccount(slug, accountToml(slug == "echo" ? "USD" : "EUR"));
  sb.WriteRoot("rules.toml", kRules);

  struct row {
    std::string account;
    std::string date;
    int64_t amount = 0;
    std::string description;
  };
  // What orvex transfers must say of a row: "status", or "status ACCOUNT
  // DATE" of the other side; rows it must not list are not here.
  std::map<std::string, std::string> want;
  std::map<std::string, std::vector<row>> files;  // by path
  const auto key = [](const row& r) {
    return fmt::format("{} {} {} {}", r.account, r.date, r.amount, r.description);
  };
  const auto put = [&](const row& r, std::string expect) {
    files[fmt::format("{}/{}.csv", r.account, r.date.substr(0, 4))].push_back(r);
    if (!expect.empty())
      want[key(r)] = std::move(expect);
  };
  const auto side = [](const row& r) { return " " + r.account + " " + r.date; };
  const auto dayText = [](int n) {
    return ISOText(
        AddDays(CivilDay{std::chrono::year(2021), std::chrono::January, std::chrono::day(1)}, n));
  };

  std::mt19937 rng(28);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  constexpr int kTransfers = 2000;
  constexpr int kDays = 4 * 365 - 10;
  int counts[7] = {};
  for (int i = 0; i < kTransfers; ++i) {
    // Every transfer its own amount, so that only the cases planted to meet meet.
    const int64_t amount = 100000 + int64_t{i} * 37;
    const int day = pick(kDays);
    const int s = pick(4);
    const int r = (s + 1 + pick(3)) % 4;
    const std::string id = std::to_string(i);
    const row out{slugs[s], dayText(day), -amount, "TRANSFER OUT " + id};
    const row in{slugs[r], dayText(day + pick(4)), amount, "TRANSFER IN " + id};
    const int kind = i % 20 < 14 ? 0 : i % 20 - 13;  // seven in ten clear
    ++counts[kind];
    switch (kind) {
      case 0:  // a clear pair
        put(out, "paired" + side(in));
        put(in, "paired" + side(out));
        break;
      case 1: {  // two equal amounts on one day, nothing named
        const int r2 = (r + 1) % 4 == s ? (r + 2) % 4 : (r + 1) % 4;
        const row out2{out.account, out.date, out.amount, out.description + "B"};
        const row in1{in.account, out.date, amount, in.description};
        const row in2{slugs[r2], out.date, amount, in.description + "B"};
        for (const row& x : {out, out2, in1, in2})
          put(x, "ambiguous");
        break;
      }
      case 2: {  // the same, the accounts named on both sides
        const int r2 = (r + 1) % 4 == s ? (r + 2) % 4 : (r + 1) % 4;
        auto upper = [](std::string t) {
          for (char& c : t)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          return t;
        };
        const row out1{out.account, out.date, out.amount,
                       "TRANSFER TO " + upper(slugs[r]) + " " + id};
        const row out2{out.account, out.date, out.amount,
                       "TRANSFER TO " + upper(slugs[r2]) + " " + id};
        const row in1{slugs[r], out.date, amount, "TRANSFER FROM " + upper(out.account) + " " + id};
        const row in2{slugs[r2], out.date, amount,
                      "TRANSFER FROM " + upper(out.account) + " " + id + "B"};
        put(out1, "paired" + side(in1));
        put(in1, "paired" + side(out1));
        put(out2, "paired" + side(in2));
        put(in2, "paired" + side(out2));
        break;
      }
      case 3: {  // a fee taken from the sending side
        const row fee{out.account, out.date, out.amount - 250, out.description};
        put(fee, "unpaired");
        put(in, "unpaired");
        break;
      }
      case 4:  // the receiving side's statement is missing
        put(out, "unpaired");
        break;
      case 5: {  // marked on one side only
        const row plain{in.account, in.date, in.amount, "DEPOSIT " + id};
        put(out, "unpaired");
        put(plain, "unmarked" + side(out));
        break;
      }
      case 6: {  // into the dollar account: no pair by amount
        const row usd{"echo", in.date, in.amount, in.description};
        put(out, "unpaired");
        put(usd, "unpaired");
        break;
      }
    }
  }
  // Spending and income of amounts no transfer has.
  for (int i = 0; i < 1500; ++i) {
    const int64_t amount = (1 + pick(9000)) * (pick(4) == 0 ? 1 : -1);
    put({slugs[static_cast<std::size_t>(pick(5))], dayText(pick(kDays)), amount,
         "SHOP " + std::to_string(i)},
        "");
  }
  for (const auto& [path, rows] : files) {
    std::string text;
    for (const row& r : rows)
      text += fmt::format("{},{},{},,\n", r.date, r.description, model::FormatMinor(r.amount, 2));
    sb.WriteRoot(path, text);
  }
  ASSERT_GT(counts[1], 50);
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);

  const auto got = sb.RunRoot({"transfers", "--format", "json"});
  ASSERT_EQ(got.Status, 1) << got;
  std::map<std::string, std::string> listed;
  for (const auto& r : nlohmann::json::parse(got.Stdout)) {
    std::string what = r["status"].get<std::string>();
    if (!r["other_account"].is_null())
      what +=
          " " + r["other_account"].get<std::string>() + " " + r["other_date"].get<std::string>();
    const row x{r["account"].get<std::string>(), r["date"].get<std::string>(),
                r["amount_minor"].get<int64_t>(), r["description"].get<std::string>()};
    EXPECT_TRUE(listed.emplace(key(x), what).second) << "listed twice: " << key(x);
  }
  EXPECT_EQ(listed.size(), want.size());
  for (const auto& [k, w] : want) {
    const auto it = listed.find(k);
    EXPECT_TRUE(it != listed.end() && it->second == w)
        << k << ": want " << w << ", got " << (it == listed.end() ? "nothing" : it->second);
  }
  for (const auto& [k, g] : listed)
    EXPECT_TRUE(want.contains(k)) << k << " listed as " << g << " but planted as nothing";
}

}  // namespace
}  // namespace orvex::e2e

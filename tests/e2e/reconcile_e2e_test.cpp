// Statements that together must be complete: a generated root of several
// accounts with two years of monthly statements that state their balances
// (CSV with a balance column, CSV with balance lines before and after the
// rows, OFX, CAMT) and one account of quarterly statements that state none.
// Faults planted into copies of it must each be named by reconcile with
// their account, dates and amount, and the clean root must reconcile and
// export journals whose balances the peers take for the bank's.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/calendar.h"
#include "base/process.h"
#include "e2e/harness.h"
#include "testutil/testutil.h"

namespace orvex::e2e {
namespace {

namespace fs = std::filesystem;

struct Row {
  int Month = 1;  // a quarterly statement's rows fall in its three months
  int Day = 1;
  std::string Description;
  int64_t Amount = 0;   // cents
  int64_t Balance = 0;  // after the row, as the clean statement states it
};

struct Statement {
  int Year = 0, Month = 0;
  int64_t Opening = 0, Closing = 0;  // as the clean statement states them
  std::vector<Row> Rows;
  std::string Footer;  // an extra line after the rows (a fault)
};

std::string money(int64_t cents, char decimal = '.') {
  const int64_t a = cents < 0 ? -cents : cents;
  return fmt::format("{}{}{}{:02}", cents < 0 ? "-" : "", a / 100, decimal, a % 100);
}

std::string iso(int y, int m, int d) {
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

int lastDay(int y, int m) {
  return DaysInMonth(y, m);
}

// Statements of `months` months from January 2024, one a month (every third
// month for a quarterly account), with amounts from a small linear
// congruential generator so the root is the same on every run.
std::vector<Statement> statements(uint32_t seed, int64_t opening, int everyMonths, int months) {
  std::vector<Statement> out;
  uint32_t state = seed;
  auto next = [&](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  int64_t balance = opening;
  for (int i = 0; i < months; i += everyMonths) {
    Statement s{.Year = 2024 + i / 12, .Month = 1 + i % 12, .Opening = balance};
    const int rows = 3 + static_cast<int>(next(3));
    for (int r = 0; r < rows; ++r) {
      const int64_t amount =
          r == 0 ? 150000 + next(50000) : -static_cast<int64_t>(next(40000) + 100);
      balance += amount;
      s.Rows.push_back(Row{.Month = s.Month + r * everyMonths / rows,
                           .Day = 3 + r * 6,
                           .Description = fmt::format("Payee {} {}", i, r),
                           .Amount = amount,
                           .Balance = balance});
    }
    s.Closing = balance;
    out.push_back(std::move(s));
  }
  return out;
}

// A CSV export with a balance column: DD.MM.YYYY;text;amount;balance.
std::string giroFile(const Statement& s) {
  std::string out = "Datum;Text;Betrag;Saldo\n";
  for (const Row& r : s.Rows)
    out += fmt::format("{:02}.{:02}.{};{};{};{}\n", r.Day, r.Month, s.Year, r.Description,
                       money(r.Amount, ','), money(r.Balance, ','));
  return out + s.Footer;
}

// A CSV export that states its balances in a line before and after the rows.
std::string depotFile(const Statement& s) {
  std::string out = fmt::format("Anfangssaldo;;{}\nDatum;Text;Betrag\n", money(s.Opening, ','));
  for (const Row& r : s.Rows)
    out += fmt::format("{:02}.{:02}.{};{};{}\n", r.Day, r.Month, s.Year, r.Description,
                       money(r.Amount, ','));
  return out + s.Footer + fmt::format("Endsaldo;;{}\n", money(s.Closing, ','));
}

std::string ofxFile(const Statement& s) {
  std::string out = fmt::format(
      "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>4711</BANKACCTFROM>\n"
      "<BANKTRANLIST><DTSTART>{:04}{:02}01<DTEND>{:04}{:02}{:02}\n",
      s.Year, s.Month, s.Year, s.Month, lastDay(s.Year, s.Month));
  for (const Row& r : s.Rows)
    out += fmt::format("<STMTTRN><DTPOSTED>{:04}{:02}{:02}<TRNAMT>{}<NAME>{}</STMTTRN>\n", s.Year,
                       r.Month, r.Day, money(r.Amount), r.Description);
  return out + fmt::format(
                   "</BANKTRANLIST><LEDGERBAL><BALAMT>{}<DTASOF>{:04}{:02}{:02}</LEDGERBAL>\n"
                   "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n",
                   money(s.Closing), s.Year, s.Month, lastDay(s.Year, s.Month));
}

std::string camtBalance(std::string_view kind, int64_t v) {
  return fmt::format(
      "<Bal><Tp><CdOrPrtry><Cd>{}</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">{}</Amt>"
      "<CdtDbtInd>{}</CdtDbtInd></Bal>\n",
      kind, money(v < 0 ? -v : v), v < 0 ? "DBIT" : "CRDT");
}

std::string camtFile(const Statement& s) {
  std::string out = fmt::format(
      "<Document><BkToCstmrStmt><Stmt><Acct><Id><IBAN>AT000</IBAN></Id></Acct>\n"
      "<FrToDt><FrDtTm>{}T00:00:00</FrDtTm><ToDtTm>{}T23:59:59</ToDtTm></FrToDt>\n",
      iso(s.Year, s.Month, 1), iso(s.Year, s.Month, lastDay(s.Year, s.Month)));
  out += camtBalance("OPBD", s.Opening) + camtBalance("CLBD", s.Closing);
  for (const Row& r : s.Rows)
    out += fmt::format(
        "<Ntry><Amt Ccy=\"EUR\">{}</Amt><CdtDbtInd>{}</CdtDbtInd><Sts>BOOK</Sts>"
        "<BookgDt><Dt>{}</Dt></BookgDt><AddtlNtryInf>{}</AddtlNtryInf></Ntry>\n",
        money(r.Amount < 0 ? -r.Amount : r.Amount), r.Amount < 0 ? "DBIT" : "CRDT",
        iso(s.Year, r.Month, r.Day), r.Description);
  return out + "</Stmt></BkToCstmrStmt></Document>\n";
}

// A CSV export that states nothing but its rows.
std::string cashFile(const Statement& s) {
  std::string out;
  for (const Row& r : s.Rows)
    out += fmt::format("{},{},{}\n", iso(s.Year, r.Month, r.Day), r.Description, money(r.Amount));
  return out;
}

struct Account {
  std::string Slug;
  std::string Toml;
  std::string Extension;
  std::function<std::string(const Statement&)> Render;
  std::vector<Statement> Statements;

  std::string FileOf(const Statement& s) const {
    return fmt::format("{}/{:04}-{:02}.{}", Slug, s.Year, s.Month, Extension);
  }
};

const char kGiro[] = R"(currency = "EUR"
parser = "csv"
[csv]
delimiter = ";"
skip_rows = 1
[csv.date]
col = 0
layout = "02.01.2006"
[csv.description]
col = 1
[csv.amount]
col = 2
decimal = ","
[csv.balance]
col = 3
decimal = ","
)";

const char kDepot[] = R"(currency = "EUR"
parser = "csv"
[csv]
delimiter = ";"
skip_rows = 2
skip_last_rows = 1
[csv.date]
col = 0
layout = "02.01.2006"
[csv.description]
col = 1
[csv.amount]
col = 2
decimal = ","
[[csv.balance_line]]
state = "opening"
col = 0
match = "Anfangssaldo"
[[csv.balance_line]]
state = "closing"
col = 0
match = "Endsaldo"
)";

const char kCard[] = R"(currency = "EUR"
parser = "cmd"
[cmd]
argv = ["orvex-ofx", "{{file}}"]
)";

const char kSavings[] = R"(currency = "EUR"
parser = "cmd"
[cmd]
argv = ["orvex-camt053", "{{file}}"]
)";

const char kCash[] = R"(currency = "EUR"
parser = "cmd"
[cmd]
argv = ["cat", "{{file}}"]
)";

// Two years of statements; the fault cases take fourteen months, which
// still span two years, to stay quick.
std::vector<Account> cleanRoot(int months = 24) {
  return {
      {"card", kCard, "ofx", ofxFile, statements(3, -20000, 1, months)},
      {"cash", kCash, "txt", cashFile, statements(5, 0, 3, months)},
      {"depot", kDepot, "csv", depotFile, statements(2, 50000, 1, months)},
      {"giro", kGiro, "csv", giroFile, statements(1, 245769, 1, months)},
      {"savings", kSavings, "xml", camtFile, statements(4, 1000000, 1, months)},
  };
}

void write(const Sandbox& sb, const std::vector<Account>& accounts) {
  for (const Account& a : accounts) {
    sb.WriteAccount(a.Slug, a.Toml);
    for (const Statement& s : a.Statements)
      sb.WriteRoot(a.FileOf(s), a.Render(s));
  }
}

Account& find(std::vector<Account>& accounts, std::string_view slug) {
  for (Account& a : accounts) {
    if (a.Slug == slug)
      return a;
  }
  throw std::runtime_error("no account");
}

int64_t sum(const Statement& s) {
  int64_t total = 0;
  for (const Row& r : s.Rows)
    total += r.Amount;
  return total;
}

std::string first(const Statement& s) {
  return iso(s.Year, s.Rows.front().Month, s.Rows.front().Day);
}
std::string last(const Statement& s) {
  return iso(s.Year, s.Rows.back().Month, s.Rows.back().Day);
}
std::string monthStart(const Statement& s) {
  return iso(s.Year, s.Month, 1);
}
std::string monthEnd(const Statement& s) {
  return iso(s.Year, s.Month, lastDay(s.Year, s.Month));
}

// What reconcile must name: the problems' account, kind, dates and amount.
struct Named {
  std::string Account, Kind, From, To;
  std::optional<int64_t> Amount;
  bool operator==(const Named&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Named& n) {
  return os << n.Account << " " << n.Kind << " " << n.From << ".." << n.To << " "
            << (n.Amount ? std::to_string(*n.Amount) : "-");
}

// The shipped extractors on the PATH.
void withExtractors(Sandbox& sb) {
  sb.Env["PATH"] = std::string(ORVEX_EXTRACTOR_DIR) + ":" + sb.Env["PATH"];
}

// The problems reconcile names, from its JSON records.
std::vector<Named> problems(const Sandbox& sb, int wantStatus) {
  auto got = sb.RunRoot({"reconcile", "--format", "json"});
  EXPECT_EQ(got.Status, wantStatus) << got;
  std::vector<Named> out;
  for (const auto& rec : nlohmann::json::parse(got.Stdout)) {
    const std::string kind = rec["kind"];
    if (kind == "reconciles" || kind == "coverage-only")
      continue;
    std::optional<int64_t> amount;
    if (!rec["amount_minor"].is_null())
      amount = rec["amount_minor"].get<int64_t>();
    out.push_back({rec["account"], kind, rec["from"], rec["to"], amount});
  }
  return out;
}

class Reconcile : public ::testing::Test {
 protected:
  void SetUp() override { withExtractors(sb); }
  Sandbox sb;
};

TEST_F(Reconcile, ACleanRootReconciles) {
  auto accounts = cleanRoot();
  write(sb, accounts);
  auto imported = sb.RunRoot({"import"});
  ASSERT_EQ(imported.Status, 0) << imported;
  EXPECT_EQ(imported.Stderr, "");
  EXPECT_EQ(problems(sb, 0), std::vector<Named>{});

  auto text = sb.RunRoot({"reconcile"});
  EXPECT_EQ(text.Status, 0) << text;
  std::string want;
  for (const Account& a : accounts) {
    const Statement& end = a.Statements.back();
    const bool rowsOnly = a.Slug == "giro" || a.Slug == "cash";
    const std::string from = a.Slug == "card" || a.Slug == "savings" ? monthStart(a.Statements[0])
                                                                     : first(a.Statements[0]);
    const std::string to = rowsOnly || a.Slug == "depot" ? last(end) : monthEnd(end);
    want += fmt::format("{}: {} statements from {} to {}", a.Slug, a.Statements.size(), from, to);
    if (a.Slug == "cash")
      want += ", no balance stated: checked for coverage only\n";
    else
      want += fmt::format(", reconcile: the bank states {} on {}\n", money(end.Closing), to);
  }
  EXPECT_EQ(text.Stdout, want);

  // The bank's closing balance beside the sum.
  auto wide = sb.RunRoot({"accounts", "--wide", "--format", "json"});
  ASSERT_EQ(wide.Status, 0) << wide;
  for (const auto& rec : nlohmann::json::parse(wide.Stdout)) {
    SCOPED_TRACE(rec.dump());
    const Account& a = find(accounts, rec["slug"].get<std::string>());
    if (a.Slug == "cash") {
      EXPECT_TRUE(rec["stated_balance"].is_null());
      continue;
    }
    EXPECT_EQ(rec["stated_balance_minor"], a.Statements.back().Closing);
    EXPECT_EQ(rec["stated_difference_minor"], a.Slug == "card"    ? -20000
                                              : a.Slug == "depot" ? 50000
                                              : a.Slug == "giro"  ? 245769
                                                                  : 1000000);
  }
}

// The journals open each account at the bank's first opening balance, so the
// peers' balances are the bank's closing balances, every one of them asserted.
TEST_F(Reconcile, ExportHoldsTheBanksBalances) {
  for (const char* tool : {"hledger", "ledger", "bean-check", "bean-query"}) {
    if (RunProcess(ProcessSpec{.Argv = {tool, "--version"}, .Dir = sb.Work()}).NotFound)
      GTEST_SKIP() << tool << " not installed (scripts/install-deps installs it)";
  }
  auto accounts = cleanRoot();
  write(sb, accounts);
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  std::vector<std::string> want;
  for (const Account& a : accounts) {
    const std::string name =
        "Assets:Bank:" + std::string(1, char(a.Slug[0] - 'a' + 'A')) + a.Slug.substr(1);
    int64_t total = 0;
    for (const Statement& s : a.Statements)
      total += sum(s);
    // The account without stated balances is the sum of its rows.
    want.push_back(fmt::format("{} {} EUR", name,
                               money(a.Slug == "cash" ? total : a.Statements.back().Closing)));
  }
  const std::string file = sb.Dir() + "/export.journal";
  struct Peer {
    std::string format;
    std::vector<std::string> balance;
  } peers[] = {
      {"hledger",
       {"hledger", "--strict", "-f", file, "balance", "Assets:Bank", "--flat", "--no-total",
        "--format", "%(account) %(total)"}},
      {"ledger",
       {"ledger", "-f", file, "--pedantic", "balance", "Assets:Bank", "--flat", "--no-total",
        "--balance-format", "%(account) %(display_total)\n"}},
      {"beancount",
       {"bean-query", "-q", "-f", "csv", file,
        "SELECT account, sum(position) WHERE account ~ '^Assets:Bank' GROUP BY account ORDER BY "
        "account"}},
  };
  for (const Peer& p : peers) {
    SCOPED_TRACE(p.format);
    auto exported = sb.RunRoot({"export", "--format", p.format});
    ASSERT_EQ(exported.Status, 0) << exported;
    // Every stated closing balance is asserted.
    const auto& giro = find(accounts, "giro").Statements;
    for (const Statement& s : giro) {
      const std::string assertion =
          p.format == "beancount"
              ? fmt::format(" balance Assets:Bank:Giro  {} EUR", money(s.Closing))
              : fmt::format(" = {} EUR", money(s.Closing));
      EXPECT_NE(exported.Stdout.find(assertion), std::string::npos) << assertion;
    }
    sb.Write(file, exported.Stdout);
    if (p.format == "beancount") {
      auto checked = RunProcess(ProcessSpec{.Argv = {"bean-check", file}, .Dir = sb.Work()});
      EXPECT_EQ(checked.ExitCode, 0) << checked.Stderr;
    }
    auto balance = RunProcess(ProcessSpec{.Argv = p.balance, .Dir = sb.Work()});
    ASSERT_EQ(balance.ExitCode, 0) << balance.Stderr << exported.Stdout;
    std::vector<std::string> got;
    std::string out = balance.Stdout;
    std::replace(out.begin(), out.end(), ',', ' ');
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string a, b, c;
      if (words >> a >> b >> c && a.starts_with("Assets:"))
        got.push_back(a + " " + b + " " + c);
    }
    EXPECT_EQ(got, want) << balance.Stdout;
  }
}

// The PDF statements state their own period and balances: a statement whose
// last row the text lost adds up to its rows' balance but not to the closing
// balance the bank states.
TEST(PDFStatements, TheirStatedClosingBalanceIsChecked) {
  const std::string samples = std::string(ORVEX_TEST_DATA) + "/samples/";
  struct Case {
    const char* name;
    const char* lost;  // a line the text loses; empty for none
    std::vector<Named> want;
  };
  const Case cases[] = {
      {"every row read", "", {}},
      {"the last row lost",
       "PROVIZIJA",
       {{"nlb", "unbalanced", "2023-12-28", "2024-01-15", -3500}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    // The real pdftotext, with the line dropped from what it prints.
    sb.Write("bin/pdftotext",
             fmt::format("#!/bin/sh\nPATH='{}' pdftotext \"$@\"{}\n", sb.Env["PATH"],
                         *c.lost ? fmt::format(" | grep -v '{}'", c.lost) : ""));
    fs::permissions(sb.Dir() + "/bin/pdftotext", fs::perms::owner_all);
    sb.Env["PATH"] = sb.Dir() + "/bin:" + sb.Env["PATH"];
    sb.WriteAccount("nlb", "currency = \"EUR\"\nparser = \"nlb\"\n");
    sb.WriteRoot("nlb/2024-01.pdf", testutil::ReadFile(samples + "nlb-sample.pdf"));
    sb.WriteAccount("tr", "currency = \"EUR\"\nparser = \"traderepublic\"\n");
    sb.WriteRoot("tr/2024-01.pdf", testutil::ReadFile(samples + "traderepublic-sample.pdf"));
    ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
    EXPECT_EQ(problems(sb, c.want.empty() ? 0 : 1), c.want);
    auto text = sb.RunRoot({"reconcile", "--account", "tr"});
    EXPECT_EQ(text.Stdout,
              "tr: 1 statement from 2024-01-01 to 2024-01-31, reconciles: the bank states "
              "1234785.22 on 2024-01-31\n");
  }
}

// Each fault planted into a copy of the clean root, and what reconcile must
// name, nothing more.
TEST(PlantedFaults, EveryOneIsNamed) {
  struct Case {
    std::string name;
    // Changes the root before it is written; returns what must be named.
    std::function<std::vector<Named>(std::vector<Account>&)> plant;
    // Changes the root after a first import (nothing when empty).
    std::function<void(const Sandbox&)> after = nullptr;
  };
  const std::vector<Case> cases = {
      {"a missing statement (rows with balances)",
       [](std::vector<Account>& r) {
         auto& st = find(r, "giro").Statements;
         const Statement gone = st[9];
         st.erase(st.begin() + 9);
         return std::vector<Named>{{"giro", "gap", last(st[8]), first(st[9]), sum(gone)}};
       }},
      {"a missing statement (stated periods)",
       [](std::vector<Account>& r) {
         auto& st = find(r, "savings").Statements;
         const Statement gone = st[5];
         st.erase(st.begin() + 5);
         return std::vector<Named>{
             {"savings", "gap", monthEnd(st[4]), monthStart(st[5]), sum(gone)}};
       }},
      {"a missing statement (no balances)",
       [](std::vector<Account>& r) {
         auto& st = find(r, "cash").Statements;
         st.erase(st.begin() + 3);
         return std::vector<Named>{{"cash", "uncovered", last(st[2]), first(st[3]), std::nullopt}};
       }},
      {"a row dropped inside a statement",
       [](std::vector<Account>& r) {
         Statement& s = find(r, "giro").Statements[7];
         const int64_t dropped = s.Rows[1].Amount;
         s.Rows.erase(s.Rows.begin() + 1);
         return std::vector<Named>{{"giro", "unbalanced", first(s), last(s), dropped}};
       }},
      {"a row dropped at the end of a statement (balance column)",
       [](std::vector<Account>& r) {
         auto& st = find(r, "giro").Statements;
         const int64_t dropped = st[3].Rows.back().Amount;
         st[3].Rows.pop_back();
         return std::vector<Named>{{"giro", "gap", last(st[3]), first(st[4]), dropped}};
       }},
      {"a row dropped at the end of a statement (closing stated)",
       [](std::vector<Account>& r) {
         auto& st = find(r, "card").Statements;
         const int64_t dropped = st[9].Rows.back().Amount;
         st[9].Rows.pop_back();
         return std::vector<Named>{{"card", "gap", monthEnd(st[8]), monthEnd(st[9]), dropped}};
       }},
      {"a duplicated row",
       [](std::vector<Account>& r) {
         Statement& s = find(r, "savings").Statements[11];
         s.Rows.insert(s.Rows.begin() + 2, s.Rows[2]);
         return std::vector<Named>{
             {"savings", "unbalanced", monthStart(s), monthEnd(s), -s.Rows[2].Amount}};
       }},
      {"a flipped sign",
       [](std::vector<Account>& r) {
         Statement& s = find(r, "depot").Statements[12];
         s.Rows[1].Amount = -s.Rows[1].Amount;
         return std::vector<Named>{
             {"depot", "unbalanced", first(s), last(s), -2 * s.Rows[1].Amount}};
       }},
      {"an amount read a hundred times too large",
       [](std::vector<Account>& r) {
         Statement& s = find(r, "giro").Statements[10];
         const int64_t amount = s.Rows[2].Amount;
         s.Rows[2].Amount = amount * 100;
         return std::vector<Named>{{"giro", "unbalanced", first(s), last(s), -99 * amount}};
       }},
      {"a footer stored as a row",
       [](std::vector<Account>& r) {
         Statement& s = find(r, "giro").Statements[13];
         s.Footer = fmt::format("{:02}.{:02}.{};Endsaldo;{};\n", lastDay(s.Year, s.Month), s.Month,
                                s.Year, money(s.Closing, ','));
         return std::vector<Named>{{"giro", "unbalanced", first(s), monthEnd(s), -s.Closing}};
       }},
      {"a renamed folder imported again",
       [](std::vector<Account>& r) {
         const auto& st = find(r, "depot").Statements;
         return std::vector<Named>{
             {"depot", "folder-gone", first(st.front()), last(st.back()), std::nullopt}};
       },
       [](const Sandbox& sb) { fs::rename(sb.Root() + "/depot", sb.Root() + "/depot-2024"); }},
      {"a statement file gone after its import",
       [](std::vector<Account>& r) {
         const Statement& s = find(r, "card").Statements[2];
         return std::vector<Named>{{"card", "file-gone", first(s), last(s), sum(s)}};
       },
       [](const Sandbox& sb) { fs::remove(sb.Root() + "/card/2024-03.ofx"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    withExtractors(sb);
    auto root = cleanRoot(14);
    const std::vector<Named> want = c.plant(root);
    // Only the account the fault is planted in: the others are the clean
    // root's, which reconciles (and a full root on every case is slow).
    std::erase_if(root, [&](const Account& a) { return a.Slug != want.front().Account; });
    write(sb, root);
    auto imported = sb.RunRoot({"import"});
    if (c.after) {
      ASSERT_EQ(imported.Status, 0) << imported;
      c.after(sb);
      imported = sb.RunRoot({"import"});
    }
    const bool warningOnly = want.front().Kind == "uncovered";
    EXPECT_EQ(problems(sb, warningOnly ? 0 : 1), want);
    // The import ends with one line for the account that does not
    // reconcile, and check (which reads every statement again: once is
    // enough) says the same.
    if (!warningOnly) {
      const std::string line =
          fmt::format("warning: {}: statements do not reconcile (", want.front().Account);
      EXPECT_NE(imported.Stderr.find(line), std::string::npos) << imported;
      if (&c == &cases.front()) {
        auto checked = sb.RunRoot({"check"});
        EXPECT_NE(checked.Stdout.find(line), std::string::npos) << checked;
      }
    }
  }
}

}  // namespace
}  // namespace orvex::e2e

// What import says of its own, end to end: bank files that a naive reading
// gets wrong are read as the bank meant them (or warned of), and the
// mistakes of a data root that check would find are reported by the import
// itself, each with its fix.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "e2e/harness.h"
#include "e2e/one_account.h"

namespace orvex::e2e {
namespace {

// "DATE AMOUNT DESCRIPTION" of every stored row, newest first.
std::string rows(const Sandbox& sb) {
  // The text format is tab-separated, so the rows can be split without knowing column widths. A
  // failed ls is recorded here but does not stop the helper; the comparison in the calling test
  // then fails as well.
  Outcome ls = sb.RunRoot({"ls", "--format", "tsv"});
  EXPECT_EQ(ls.Status, 0) << ls;
  std::istringstream in(ls.Stdout);
  std::string line, out;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // The row is cut at its tabs, so a tab or line break inside a description must reach this
    // point escaped. The quote-free export case relies on that: it expects a backslash followed by
    // t or n, not the real characters.
    std::vector<std::string> f;
    std::istringstream cells(line);
    // getline yields no cell after a tab that ends the line, so a row whose last cell is empty
    // comes out one cell short.
    for (std::string c; std::getline(cells, c, '\t');)
      f.push_back(c);
    // Index 15 is read below, so at least 16 cells are needed. Shorter lines are left out without
    // a failure, which means that a row missing from the result may have been short rather than
    // absent.
    if (f.size() >= 16)
      out += f[1] + " " + f[3] + " " + f[15] + "\n";
  }
  // Nothing is sorted here; the order is the one ls printed, and the expected strings of the cases
  // depend on it.
  return out;
}

// The keys land at the end of the [csv] table, so a case can add an amount column, a delimiter or
// skip_rows there. Doubled braces in the pattern come out as single ones. The keys are an argument
// and not part of the pattern, so their own braces, as in "amount = { col = 2 }", are written
// once.
std::string csvAccount(std::string_view keys) {
  return fmt::format(R"(currency = "EUR"
parser = "csv"
[csv]
date = {{ col = 0, layout = "2006-01-02" }}
description = {{ col = 1 }}
{})",
                     keys);
}

// argv is the text of a whole TOML array. Since it is put in as an argument, the doubled braces in
// "{{file}}" reach account.toml as they are; written into the pattern itself they would shrink to
// single ones.
std::string cmdAccount(std::string_view argv) {
  return fmt::format("currency = \"EUR\"\nparser = \"cmd\"\n[cmd]\nargv = {}\n", argv);
}

// One import of one account. An empty list of warnings is an expectation too: the import must then
// print nothing on its error stream.
struct FileCase {
  std::string name;
  std::string account;                       // the account "bank"
  std::map<std::string, std::string> files;  // under bank/
  std::string rows;                          // as rows() gives them
  std::vector<std::string> warnings;         // lines of import's error stream
};

// Each case checks three things together: the exit status is 0, the error stream is exactly the
// listed warnings, and the stored rows are the expected ones. A case that reads the rows correctly
// but warns needlessly fails.
TEST(OddFiles, ReadAsTheBankMeantThem) {
  const std::string ofxHead =
      "OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n";
  const std::string ofxTail = "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
  // The entry is a booked debit of 7.50 on 2024-02-01, which is why the expected row shows -7.50.
  // The argument fills the rest of the <Ntry>, after its booking date, so a case needs to supply
  // only the details it is about.
  const auto camt = [](std::string_view entry) {
    return fmt::format(
        "<?xml "
        "version=\"1.0\"?><Document><BkToCstmrStmt><Stmt><Acct><Id><IBAN>DE1</IBAN></Id></Acct>"
        "<Ntry><Amt>7.50</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2024-02-01</"
        "Dt></BookgDt>{}</Ntry>"
        "</Stmt></BkToCstmrStmt></Document>\n",
        entry);
  };
  // 25 cannot be a month, so this file can only be read day first. Placed beside an ambiguous file
  // of the same account, it settles the order for both.
  const std::string qifDMY = "!Type:Bank\nD25/01/2024\nT-9.00\nPLATER\n^\n";
  // 03/04/2024 fits both orders. With the file above in the same folder it becomes 2024-04-03;
  // alone it is read month first, as 2024-03-04, and the import warns.
  const std::string qifAmbiguous = "!Type:Bank\nD03/04/2024\nT-1.00\nPBAKERY\n^\n";
  // clang-format off
  const std::vector<FileCase> cases = {
      {"lone CR line ends", csvAccount("skip_rows = 1\namount = { col = 2 }\n"),
       {{"a.csv", "Date,Text,Amount\r2024-01-02,A,-1.00\r2024-01-03,B,-2.00\r"}},
       "2024-01-03 -2.00 B\n2024-01-02 -1.00 A\n", {}},
      {"quotes the bank did not double", csvAccount("amount = { col = 2 }\n"),
       {{"a.csv", "2024-01-02,\"UAB \"Naktida\"\",-1.00\n2024-01-03,B,-2.00\n"}},
       "2024-01-03 -2.00 B\n2024-01-02 -1.00 UAB \"Naktida\"\n",
       {"warning: bank/a.csv: quotes inside a quoted field are not doubled, first at row 1; they are read as part of the field"}},
      {"a quote-free export, warned of", csvAccount("delimiter = \"\\t\"\namount = { col = 2 }\n"),
       {{"a.csv", "2024-01-02\t\"Swedbank\" AB\t-1.00\n2024-01-03\tB\t-2.00\n2024-01-04\tC\"\t-3.00\n2024-01-05\tD\t-4.00\n"}},
       "2024-01-05 -4.00 D\n2024-01-02 -3.00 Swedbank\" AB\\t-1.00\\n2024-01-03\\tB\\t-2.00\\n2024-01-04\\tC\n",
       {"warning: bank/a.csv: row 1 runs over 3 lines: a field that begins with a quote goes on to a later quote; if the bank does not quote its fields, set quote = \"\" in [csv]"}},
      {"a quote-free export with quote = \"\"", csvAccount("delimiter = \"\\t\"\nquote = \"\"\namount = { col = 2 }\n"),
       {{"a.csv", "2024-01-02\t\"Swedbank\" AB\t-1.00\n2024-01-03\tB\t-2.00\n"}},
       "2024-01-03 -2.00 B\n2024-01-02 -1.00 \"Swedbank\" AB\n", {}},
      {"amounts in minor units", csvAccount("amount = { col = 2, minor_units = true }\nbalance = { col = 3, minor_units = true }\n"),
       {{"a.csv", "2024-01-02,A,100,1100\n2024-01-03,B,-1410,-310\n"}},
       "2024-01-03 -14.10 B\n2024-01-02 1.00 A\n", {}},
      {"negative credits of a card", csvAccount("debit = { col = 2 }\ncredit = { col = 3 }\n"),
       {{"a.csv", "2024-01-02,CHARGE,1421.44,\n2024-01-03,PAYMENT,,-1410.34\n"}},
       "2024-01-03 1410.34 PAYMENT\n2024-01-02 -1421.44 CHARGE\n",
       {"warning: bank/a.csv: 1 credit value is negative, first \"-1410.34\" at row 2; a credit column's value is money in whatever its sign, so it is read as money in; if the column holds both directions, make it the amount column"}},
      {"an OFX notice with a blank amount", cmdAccount("[\"orvex-ofx\", \"{{file}}\"]"),
       {{"a.ofx", ofxHead + "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240102<TRNAMT>-5.00<NAME>PADARIA</STMTTRN>\n"
                            "<STMTTRN><TRNTYPE>OTHER<DTPOSTED>20240102<TRNAMT>  .  <NAME>SALDO DIA</STMTTRN>\n" + ofxTail}},
       "2024-01-02 -5.00 PADARIA\n",
       {"warning: bank/a.ofx: line 6: <STMTTRN> \"SALDO DIA\" has a blank amount (<TRNAMT> \".\"): skipped, a notice such as a day's balance is no transaction"}},
      {"a CAMT placeholder passed over", cmdAccount("[\"orvex-camt053\", \"{{file}}\"]"),
       {{"a.xml", camt("<NtryDtls><TxDtls><RltdPties><Cdtr><Nm>BAKERY SMITH</Nm></Cdtr></RltdPties><RmtInf><Ustrd>?REJECT?0</Ustrd></RmtInf></TxDtls></NtryDtls>")}},
       "2024-02-01 -7.50 BAKERY SMITH\n", {}},
      {"QIF dates decided by the account's other file", cmdAccount("[\"orvex-qif\", \"{{file}}\"]"),
       {{"a.qif", qifAmbiguous}, {"b.qif", qifDMY}},
       "2024-04-03 -1.00 BAKERY\n2024-01-25 -9.00 LATER\n", {}},
      {"QIF dates no file decides", cmdAccount("[\"orvex-qif\", \"{{file}}\"]"),
       {{"a.qif", qifAmbiguous}},
       "2024-03-04 -1.00 BAKERY\n",
       {"warning: bank/a.qif: every date fits both day first and month first, and no other statement of the account tells which: read month first (MM/DD/YYYY); if they are day first, add \"--date-order\", \"dmy\" to argv in [cmd]"}},
  };
  // clang-format on
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox for each case keeps the files and stored rows of one case out of the next.
    // That matters for the two QIF cases, where a leftover b.qif would decide the dates.
    Sandbox sb;
    // The cmd accounts name their extractors without a path, so the directory that holds them goes
    // in front of the search path. The old value is kept behind it.
    sb.Env["PATH"] = std::string(ORVEX_EXTRACTOR_DIR) + ":" + sb.Env["PATH"];
    sb.WriteAccount("bank", c.account);
    for (const auto& [name, content] : c.files)
      sb.WriteRoot("bank/" + name, content);
    const Outcome imported = sb.RunRoot({"import"});
    EXPECT_EQ(imported.Status, 0) << imported;
    // Every expected warning gets its own line end, so the joined text can be compared with the
    // stream as a whole.
    std::string want;
    for (const std::string& w : c.warnings)
      want += w + "\n";
    // This is equality, not a search: an extra line, a missing one or a different order fails the
    // case.
    EXPECT_EQ(imported.Stderr, want);
    EXPECT_EQ(rows(sb), c.rows);
  }
}

// Only the first occurrence is changed, and the text is taken by value, so the caller's string
// stays as it was. For "\"csv\"" with its quotes that first hit is the parser line, not the [csv]
// heading.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // A missing text must not reach replace, which throws for a position past the end. EXPECT_NE has
  // already recorded the failure, and an ASSERT could not be used in a function that returns a
  // value.
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// One mistake each on a root that imports cleanly: import names it, with
// the fix, in a line of its own (or fails with it).
TEST(OddFiles, ImportReportsEveryMistakeItself) {
  // The files are written over a root that is already complete, so an entry with the path of a
  // base file replaces it and any other path adds a file.
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;  // under the data root
    int status;
    std::string line;  // a whole line of the error stream; "{root}" is the data root
  };
  const std::string rulesPlus = std::string(kRules) + "\n[[rule]]\n";
  const std::string main = std::string(kMainToml);
  // clang-format off
  const std::vector<Case> cases = {
      {"a misspelt key", {{"main/account.toml", replaced(main, "delimiter", "delimeter")}}, 1,
       "warning: main/account.toml line 4: unknown key \"delimeter\" in [csv]; did you mean \"delimiter\"?; run orvex check for details"},
      {"[[rules]] for [[rule]]", {{"rules.toml", std::string(kRules) + "\n[[rules]]\nmatch = \"*LIDL*\"\ntag = \"food\"\n"}}, 0,
       "warning: rules.toml line 9: unknown table \"rules\"; did you mean \"rule\"?; run orvex check for details"},
      {"a regular expression", {{"rules.toml", rulesPlus + "match = \"*REWE*|*EDEKA*\"\ntag = \"food\"\n"}}, 0,
       "warning: rules.toml line 9: rule 3 (\"*REWE*|*EDEKA*\"): pattern \"*REWE*|*EDEKA*\" looks like a regular expression, but patterns know only * and ? and match the whole text; write one rule per alternative; run orvex check for details"},
      {"a rule for an account that does not exist", {{"rules.toml", rulesPlus + "match = \"*\"\naccount = \"mian\"\ntag = \"other\"\n"}}, 0,
       "warning: rules.toml line 11: rule 3 (\"*\") is restricted to account \"mian\", which does not exist; did you mean \"main\"?; run orvex check for details"},
      {"a misspelt acount", {{"rules.toml", rulesPlus + "match = \"*CITY*\"\nacount = \"main\"\ntag = \"city\"\n"}}, 0,
       "warning: rules.toml line 11: unknown key \"acount\" in [rule]; did you mean \"account\"?; run orvex check for details"},
      {"an include pattern matching no file", {{"main/account.toml", "include = [\"*.csv\", \"*.ofx\"]\n" + main}}, 0,
       "warning: main/account.toml line 1: include pattern \"*.ofx\" matches no file in main/; patterns cover the whole file name, letter case ignored; run orvex check for details"},
      {"statements without account.toml", {{"old/2023-12.csv", "x\n"}}, 0,
       "warning: old/: no account.toml, so its statement-like file (2023-12.csv) is not imported; add an account.toml to make it an account; run orvex check for details"},
      {"a statement without rows", {{"main/2024-02.csv", "Date;Text;Amount\n"}}, 0,
       "warning: main/2024-02.csv: holds no transactions; if it should, check skip_rows, skip and skip_last_rows in [csv], or run orvex check"},
      {"a row without description", {{"main/2024-02.csv", "Date;Text;Amount\n02.02.2024; ;-1,00\n"}}, 0,
       "warning: main/2024-02.csv: 1 row with an empty description, the first 2024-02-02 -1.00; check the description column in [csv]"},
      {"a balance line taken for a row", {{"main/2024-02.csv", "Date;Text;Amount\n02.02.2024;KIOSK;-1,00\n29.02.2024;Saldo 29.02.2024;-1,00\n"}}, 0,
       "warning: main/2024-02.csv: 1 row looks like a statement's balance line, not a transaction, the first 2024-02-29 \"Saldo 29.02.2024\"; leave such rows out with skip or skip_last_rows in [csv]"},
      {"latin1 where windows-1252 is meant", {{"main/account.toml", replaced(main, "[csv]\n", "[csv]\nencoding = \"latin1\"\n")}, {"main/2024-01.csv", std::string(kStatement) + "04.01.2024;EUR \x80 CARD;-1,00\n"}}, 0,
       "warning: main/2024-01.csv: row 4 holds control characters that ISO-8859-1 reads where windows-1252 has letters (the euro sign, quotes, dashes); set encoding = \"windows-1252\" in [csv]"},
      {"UTF-8 that is not", {{"main/account.toml", replaced(main, "[csv]\n", "[csv]\nencoding = \"UTF-8\"\n")}, {"main/2024-02.csv", "Date;Text;Amount\n02.02.2024;Caf\xE9;-1,00\n"}}, 1,
       "error: main/2024-02.csv: row 2: text is not valid UTF-8 (byte 0xE9); set encoding = \"windows-1252\" in [csv] if that is the file's"},
      {"skip_rows skipping a transaction, not UTF-8", {{"main/account.toml", replaced(main, "[csv]\n", "[csv]\nencoding = \"windows-1252\"\n")}, {"main/2024-02.csv", "02.02.2024;Caf\xE9;-1,00\n03.02.2024;KIOSK;-1,00\n"}}, 0,
       "warning: main/2024-02.csv: skip_rows = 1 skips row 1, which holds a date of layout \"02.01.2006\"; set skip_rows = 0 in [csv] if it is a transaction"},
      {"a rule that matches nothing", {{"rules.toml", rulesPlus + "match = \"*LIDL*\"\ntag = \"food\"\n"}}, 0,
       "warning: rules.toml line 9: rule 3 (\"*LIDL*\") matches no stored or parsed transaction; check its patterns; run orvex check for details"},
      {"a rule an earlier one always takes", {{"rules.toml", rulesPlus + "match = \"REWE CITY\"\ntag = \"city\"\n"}}, 0,
       "warning: rules.toml line 9: rule 3 (\"REWE CITY\") never applies: every transaction it matches is taken first by rule 1 (\"*REWE*\"); move it above that rule or narrow that rule; run orvex check for details"},
      {"a strftime layout", {{"main/account.toml", replaced(main, "02.01.2006", "%d.%m.%Y")}}, 1,
       "error: main: account main: [csv] date layout \"%d.%m.%Y\" is not orvex's notation, which writes 2 January 2006 the way the bank writes dates: layout = \"02.01.2006\""},
      {"a template layout", {{"main/account.toml", replaced(main, "02.01.2006", "DD.MM.YYYY")}}, 1,
       "error: main: account main: [csv] date layout \"DD.MM.YYYY\" is not orvex's notation, which writes 2 January 2006 the way the bank writes dates: layout = \"02.01.2006\""},
      {"parser = \"ofx\"", {{"main/account.toml", replaced(main, "\"csv\"", "\"ofx\"")}}, 1,
       "error: main: account main: unknown parser \"ofx\" (available: [cmd csv nlb revolut traderepublic]); OFX files are read by the extractor orvex-ofx: set parser = \"cmd\" and, in [cmd], argv = [\"orvex-ofx\", \"{{file}}\"]"},
      {"tga for tag", {{"rules.toml", rulesPlus + "match = \"*LIDL*\"\ntga = \"food\"\n"}}, 1,
       "orvex: {root}/rules.toml: rule 3 (\"*LIDL*\") sets neither tag nor transfer; line 11: unknown key \"tga\", did you mean \"tag\"?"},
      {"mach for match", {{"rules.toml", rulesPlus + "mach = \"*LIDL*\"\ntag = \"food\"\n"}}, 1,
       "orvex: {root}/rules.toml: rule 3 has no match, counterparty or type pattern; line 10: unknown key \"mach\", did you mean \"match\"?"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    // These three files are the root that imports cleanly; they come before the case's own files,
    // which would otherwise be overwritten by them.
    sb.WriteAccount("main", kMainToml);
    sb.WriteRoot("main/2024-01.csv", kStatement);
    sb.WriteRoot("rules.toml", kRules);
    for (const auto& [rel, content] : c.files)
      sb.WriteRoot(rel, content);
    const Outcome got = sb.RunRoot({"import"});
    // The status is separate from the kind of line looked for: the misspelt delimiter is reported
    // by a warning, yet the import ends with 1.
    EXPECT_EQ(got.Status, c.status) << got;
    std::string line = c.line;
    // The table is built before any sandbox exists, so the path of the root can be filled in only
    // now. The 6 is the length of "{root}"; a line without the placeholder stays unchanged.
    if (auto at = line.find("{root}"); at != std::string::npos)
      line.replace(at, 6, sb.Root());
    // The line ends around both texts make this a match of a complete line, the first one
    // included, so a message with something added before or after it does not pass. Other lines in
    // the stream are allowed.
    EXPECT_NE(("\n" + got.Stderr).find("\n" + line + "\n"), std::string::npos) << got;
  }
}

}  // namespace
}  // namespace orvex::e2e

// CAMT.053 statements of an older and a newer schema version, booked and
// unbooked entries, descriptions, and documents that are not statements.
#include "extractors/camt053.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "extractors/extract_testing.h"

namespace orvex::extractors {
namespace {

using testing::Fixture;

// Binds the shared test helper to the CAMT reader, so a test gets back either the CSV text or the
// error. The default options name no account, which is enough as long as the document's statements
// share one account id.
Result<std::string> Extract(std::string_view text, Options options = {}) {
  return testing::Extract(ParseCAMT053, text, options);
}

TEST(ParseCAMT053, Statements) {
  // The expected text is raw CSV, so it also pins the quoting: the description with a comma is
  // wrapped in quotes, and the quotes around Payroll are doubled. Amounts keep their own fraction
  // digits, hence -3.5 and not -3.50.
  const testing::FixtureCase cases[] = {
      {"version 2",
       "statement-v02.xml",
       {},
       "!opening,,1000.00\n"
       "2024-03-02,\"EINKAUF 114, FILIALE K\xC3\x96LN\",-42.10\n"
       "2024-03-05,\"ACME \"\"Payroll\"\" AG\",2500.00\n"
       "2024-03-31,Kontof\xC3\xBChrungsentgelt,-3.5\n"},
      {"version 8 with prefixes",
       "statement-v08.xml",
       {},
       "2024-02-29,Hausverwaltung Muster,-1234.50\n"
       "2024-03-01,Reversal of fee,0.45\n"},
  };
  testing::ExpectFixtures(ParseCAMT053, cases);
}

// The period and balances a statement states become records of their own:
// the first opening (OPBD, else PRCD), the closing (CLBD), a debit balance
// negative; other balance kinds and unreadable amounts state nothing.
TEST(ParseCAMT053, StatedPeriodAndBalances) {
  // One booked credit that is appended to the document of each case. It yields the record
  // 2024-05-02,X,5.00 throughout, so the cases differ just in the records that begin with an
  // exclamation mark.
  const std::string entry =
      "<Ntry><Amt>5.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>"
      "<BookgDt><Dt>2024-05-02</Dt></BookgDt><AddtlNtryInf>X</AddtlNtryInf></Ntry>";
  // The case's elements go before the entry, inside a statement of account X. A single account id
  // keeps SelectAccount from asking for a choice.
  const auto doc = [&](std::string_view inner) {
    return "<Document><BkToCstmrStmt><Stmt><Acct><Id><IBAN>X</IBAN></Id></Acct>" +
           std::string(inner) + entry + "</Stmt></BkToCstmrStmt></Document>";
  };
  // Builds a balance with its kind in Cd, the place that stated() looks at before it falls back to
  // Prtry.
  const auto bal = [](std::string_view kind, std::string_view amount, std::string_view dir) {
    return fmt::format(
        "<Bal><Tp><CdOrPrtry><Cd>{}</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">{}</Amt>"
        "<CdtDbtInd>{}</CdtDbtInd></Bal>",
        kind, amount, dir);
  };
  // The wanted text holds the full output, so the order counts as well: period, opening, entries,
  // closing. In the case of two openings PRCD 2.00 comes after OPBD 1.00 and is ignored, because
  // Opening is already filled. The amount 1,5 has a comma, which the point style refuses; for a
  // balance this drops the record, while the same text in an entry's Amt fails the whole document.
  struct Case {
    std::string name, inner, want;
  } cases[] = {
      // clang-format off
      {"period by date-times", "<FrToDt><FrDtTm>2024-05-01T00:00:00+02:00</FrDtTm><ToDtTm>2024-05-31T23:59:59+02:00</ToDtTm></FrToDt>", "!period,2024-05-01,2024-05-31\n2024-05-02,X,5.00\n"},
      {"opening and closing",  bal("OPBD", "10.00", "CRDT") + bal("CLBD", "15.00", "CRDT"),   "!opening,,10.00\n2024-05-02,X,5.00\n!closing,,15.00\n"},
      {"a debit balance",      bal("PRCD", "20.00", "DBIT") + bal("CLBD", "15.00", "DBIT"),   "!opening,,-20.00\n2024-05-02,X,5.00\n!closing,,-15.00\n"},
      {"the first opening",    bal("OPBD", "1.00", "CRDT") + bal("PRCD", "2.00", "CRDT"),     "!opening,,1.00\n2024-05-02,X,5.00\n"},
      {"other kinds",          bal("CLAV", "9.00", "CRDT") + bal("ITBD", "9.00", "CRDT"),     "2024-05-02,X,5.00\n"},
      {"an unreadable amount", bal("CLBD", "1,5", "CRDT"),                                    "2024-05-02,X,5.00\n"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = testing::Extract(ParseCAMT053, doc(c.inner), {});
    // The result must be checked before it is dereferenced below; ASSERT leaves the test here and
    // prints the reader's message.
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

std::string Entry(std::string_view inner) {
  return "<Document><BkToCstmrStmt><Stmt><Acct><Id><IBAN>X</IBAN></Id></Acct>\n<Ntry>" +
         std::string(inner) + "</Ntry></Stmt></BkToCstmrStmt></Document>";
}

// Checks the whole message, line prefix included. An entry is checked in a fixed order: status,
// amount, direction, booking date. The case without a status also lacks a booking date, yet
// reports the status because that check comes first. Errors about the kind of document carry no
// line number.
TEST(ParseCAMT053, BrokenDocuments) {
  // What a booked entry needs besides its amount and direction. The cases on amounts and
  // directions append it, so that nothing else in the entry is missing.
  const std::string booked = "<Sts>BOOK</Sts><BookgDt><Dt>2024-01-02</Dt></BookgDt>";
  // Two cases reach the date error by different ways: 2024-02-30 has the right shape but is no
  // calendar day, so ISODate returns an empty text, while 02.01.2024 already fails the test for
  // hyphens at positions 4 and 7. Where CdtDbtInd is absent, the line reported is that of the
  // entry itself.
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"cut short", Fixture("statement-cut.xml"),
       "line 20: malformed XML: Start-end tags mismatch"},
      {"not XML", "date,description,amount\n", "line 2: malformed XML: No document element found"},
      {"a report without reports", Fixture("report-camt052.xml"),
       "line 3: <BkToCstmrAcctRpt> holds no <Rpt>"},
      {"a statement without statements",
       "<Document><BkToCstmrStmt><GrpHdr/>\n<Rpt/></BkToCstmrStmt></Document>",
       "line 1: <BkToCstmrStmt> holds no <Stmt>"},
      {"a notification",
       "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.08\"><BkToCstmrDbtCdtNtfctn>"
       "<Ntfctn/></BkToCstmrDbtCdtNtfctn></Document>",
       "a CAMT.054 notification (<BkToCstmrDbtCdtNtfctn>) tells of single payments, it is no "
       "statement: import the account's CAMT.053 statements instead"},
      {"another document", "<OFX/>",
       "not a CAMT.053 statement: found <OFX> where <Document><BkToCstmrStmt> belongs"},
      {"no status", Entry("<Amt>1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd>"),
       "line 2: <Ntry> without <Sts>"},
      {"no amount", Entry("<CdtDbtInd>CRDT</CdtDbtInd>" + booked), "line 2: <Ntry> without <Amt>"},
      {"negative amount", Entry("<Amt>-1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd>" + booked),
       "line 2: invalid amount \"-1.00\""},
      {"comma amount", Entry("<Amt>1,00</Amt><CdtDbtInd>CRDT</CdtDbtInd>" + booked),
       "line 2: invalid amount \"1,00\""},
      {"no direction", Entry("<Amt>1.00</Amt>" + booked),
       "line 2: <CdtDbtInd> \"\" is neither CRDT nor DBIT"},
      {"bad direction", Entry("<Amt>1.00</Amt><CdtDbtInd>CR</CdtDbtInd>" + booked),
       "line 2: <CdtDbtInd> \"CR\" is neither CRDT nor DBIT"},
      {"no booking date", Entry("<Amt>1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>"),
       "line 2: booked <Ntry> without <BookgDt>"},
      {"bad booking date",
       Entry("<Amt>1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>"
             "<BookgDt><Dt>2024-02-30</Dt></BookgDt>"),
       "line 2: invalid booking date \"2024-02-30\""},
      {"booking date of another shape",
       Entry("<Amt>1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>"
             "<BookgDt><Dt>02.01.2024</Dt></BookgDt>"),
       "line 2: invalid booking date \"02.01.2024\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Extract(c.text);
    // The streamed value is evaluated just when the assertion fails, that is when there is a
    // result, so the dereference is valid there.
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().message, c.want);
  }
}

// Walks down the order of sources in description(): a case offers a text at one level, often with
// lower ranking texts beside it that must lose. The search runs twice, first for texts with words
// and then for any text. So ?REJECT?0 gives way to PAYEE when parties are present, but is taken
// when the entry has nothing else. In /EREF/123/REMI/Rent the last slash has no partner, so the
// letters of Rent count as words.
TEST(ParseCAMT053, DescriptionFromTheFirstTextTheEntryHas) {
  // clang-format off
  const std::string debit  = "<Amt>1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2024-01-02</Dt></BookgDt>";
  // Differs from the debit text in the direction alone, which decides the order of the parties and
  // the sign of the amount.
  const std::string credit = "<Amt>1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2024-01-02</Dt></BookgDt>";
  // Has all four roles, the debtors with a direct Nm and the creditors with Pty/Nm, so both forms
  // that partyName() reads are covered. A debit must give PAYEE and a credit PAYER.
  const std::string parties = "<RltdPties><Dbtr><Nm>PAYER</Nm></Dbtr><UltmtDbtr><Nm>FOR PAYER</Nm></UltmtDbtr><Cdtr><Pty><Nm>PAYEE</Nm></Pty></Cdtr><UltmtCdtr><Pty><Nm>FOR PAYEE</Nm></Pty></UltmtCdtr></RltdPties>";
  struct Case {
    std::string name, entry, want;
  } cases[] = {
      {"remittance lines",             debit + "<NtryDtls><TxDtls>" + parties + "<RmtInf><Ustrd>RENT</Ustrd><Ustrd>MARCH</Ustrd><Strd><AddtlRmtInf>X</AddtlRmtInf></Strd></RmtInf></TxDtls></NtryDtls><AddtlNtryInf>SEPA</AddtlNtryInf>", "RENT MARCH"},
      {"of a later transaction",       debit + "<NtryDtls><TxDtls><RmtInf><Ustrd> </Ustrd></RmtInf></TxDtls><TxDtls><RmtInf><Ustrd>SECOND</Ustrd></RmtInf></TxDtls></NtryDtls>", "SECOND"},
      {"structured information",       debit + "<NtryDtls><TxDtls><RmtInf><Strd><CdtrRefInf><Ref>RF18 539</Ref></CdtrRefInf><AddtlRmtInf>INVOICE 7</AddtlRmtInf></Strd></RmtInf></TxDtls></NtryDtls>", "INVOICE 7"},
      {"a creditor reference",         debit + "<NtryDtls><TxDtls><RmtInf><Strd><RfrdDocInf><Nb>D-1</Nb></RfrdDocInf><CdtrRefInf><Ref>RF18 539</Ref></CdtrRefInf></Strd></RmtInf></TxDtls></NtryDtls>", "RF18 539"},
      {"a document number",            debit + "<NtryDtls><TxDtls><RmtInf><Strd><RfrdDocInf><Nb>D-1</Nb></RfrdDocInf></Strd></RmtInf></TxDtls></NtryDtls>", "D-1"},
      {"transaction information",      debit + "<NtryDtls><TxDtls>" + parties + "<AddtlTxInf>CARD 1234</AddtlTxInf></TxDtls></NtryDtls><AddtlNtryInf>SEPA</AddtlNtryInf>", "CARD 1234"},
      {"entry information",            debit + "<NtryDtls><TxDtls>" + parties + "</TxDtls></NtryDtls><AddtlNtryInf>SEPA</AddtlNtryInf>", "SEPA"},
      {"the creditor of a debit",      debit + "<NtryDtls><TxDtls>" + parties + "</TxDtls></NtryDtls>", "PAYEE"},
      {"the debtor of a credit",       credit + "<NtryDtls><TxDtls>" + parties + "</TxDtls></NtryDtls>", "PAYER"},
      {"the ultimate creditor",        debit + "<NtryDtls><TxDtls><RltdPties><Dbtr><Nm>ME</Nm></Dbtr><UltmtCdtr><Nm>SHOP</Nm></UltmtCdtr></RltdPties></TxDtls></NtryDtls>", "SHOP"},
      {"the ultimate debtor",          credit + "<NtryDtls><TxDtls><RltdPties><UltmtDbtr><Pty><Nm>AUNT</Nm></Pty></UltmtDbtr></RltdPties></TxDtls></NtryDtls>", "AUNT"},
      {"a placeholder passed over",    debit + "<NtryDtls><TxDtls>" + parties + "<RmtInf><Ustrd>?REJECT?0</Ustrd></RmtInf></TxDtls></NtryDtls>", "PAYEE"},
      {"marker codes passed over",     credit + "<NtryDtls><TxDtls>" + parties + "<AddtlTxInf>/EREF/123/</AddtlTxInf></TxDtls></NtryDtls><AddtlNtryInf>Gutschrift</AddtlNtryInf>", "Gutschrift"},
      {"codes beside words are kept",  debit + "<NtryDtls><TxDtls>" + parties + "<RmtInf><Ustrd>/EREF/123/REMI/Rent</Ustrd></RmtInf></TxDtls></NtryDtls>", "/EREF/123/REMI/Rent"},
      {"a placeholder as the only text", debit + "<AddtlNtryInf>?REJECT?0</AddtlNtryInf>", "?REJECT?0"},
      {"the own side at last",         debit + "<NtryDtls><TxDtls><RltdPties><Dbtr><Nm>ME</Nm></Dbtr></RltdPties></TxDtls></NtryDtls>", "ME"},
      {"no text at all",               credit, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Extract(Entry(c.entry));
    ASSERT_TRUE(got) << got.error().message;
    // The sign is derived from the text the entry starts with, so a new case has to begin with
    // debit or credit. The wanted description is inserted as it stands and must hold no comma,
    // quote or line break, since the output would quote it. With no text at all the line is
    // 2024-01-02,,1.00.
    EXPECT_EQ(*got, "2024-01-02," + c.want + "," + (c.entry.starts_with(debit) ? "-1.00" : "1.00") +
                        "\n");
  }
}

// The status sits in Sts/Cd here, not directly in Sts. The pending entry has no booking date and
// still causes no error, because the status is looked at first and the entry is dropped before its
// other elements are read.
TEST(ParseCAMT053, AccountReportsReadLikeStatements) {
  auto got = Extract(
      "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.052.001.08\"><BkToCstmrAcctRpt>"
      "<GrpHdr><MsgId>R</MsgId></GrpHdr><Rpt><Acct><Id><IBAN>DE02</IBAN></Id></Acct>"
      "<Ntry><Amt>7.50</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts><Cd>BOOK</Cd></Sts>"
      "<BookgDt><Dt>2024-05-02</Dt></BookgDt><AddtlNtryInf>FEE</AddtlNtryInf></Ntry>"
      "<Ntry><Amt>9.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts><Cd>PDNG</Cd></Sts></Ntry>"
      "</Rpt></BkToCstmrAcctRpt></Document>");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, "2024-05-02,FEE,-7.50\n");
}

// Covers the three outcomes of SelectAccount for two accounts: an error without a choice, then the
// records of either one. The entry of DE02 has blanks around BOOK, which are trimmed before the
// comparison, and no text, so its description is empty.
TEST(ParseCAMT053, OnlyBookedEntriesAndTheChosenAccount) {
  std::string two =
      "<Document><BkToCstmrStmt>"
      "<Stmt><Acct><Id><IBAN>DE01</IBAN></Id></Acct>"
      "<Ntry><Amt>1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>"
      "<BookgDt><Dt>2024-01-01</Dt></BookgDt><AddtlNtryInf>ONE</AddtlNtryInf></Ntry>"
      "<Ntry><Amt>2.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts><Cd>PDNG</Cd></Sts></Ntry>"
      "</Stmt>"
      "<Stmt><Acct><Id><IBAN>DE02</IBAN></Id></Acct>"
      "<Ntry><Amt>3.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts> BOOK </Sts>"
      "<BookgDt><Dt>2024-01-03</Dt></BookgDt></Ntry>"
      "</Stmt></BkToCstmrStmt></Document>";
  // Two distinct ids and no chosen account must fail rather than mix the entries of both; the
  // message lists the ids in file order.
  auto both = Extract(two);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message,
            "the file holds statements of several accounts [DE01 DE02]; choose one with --account");
  auto first = Extract(two, Options{.Account = "DE01"});
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, "2024-01-01,ONE,1.00\n");
  auto second = Extract(two, Options{.Account = "DE02"});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, "2024-01-03,,-3.00\n");
}

}  // namespace
}  // namespace orvex::extractors

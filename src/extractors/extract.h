// What the three statement extractors share: the record they print, the
// options they take, and the pieces of text handling that every format needs
// (amounts and dates in the output form, descriptions, character sets, the
// CSV they print). The formats themselves live in ofx.h, qif.h and camt053.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvex::extractors {

// One booked transaction in the form orvex reads from an extractor: an ISO
// date, the description, and a signed decimal amount with "." as the decimal
// mark and no grouping, positive when it raises the account's balance.
struct Record {
  std::string Date;
  std::string Description;
  std::string Amount;
};

// How a date written as three numbers is read when the form alone does not
// say which number is the day.
enum class DateOrder { Auto, DMY, MDY };

struct Options {
  // Only the statement of this account (an OFX ACCTID, a QIF account name,
  // a CAMT IBAN or other id); empty means the file must hold one account.
  std::string Account;
  DateOrder Order = DateOrder::Auto;  // read by the QIF extractor only
  // What the extractor left out or assumed without failing; none when empty.
  std::function<void(std::string)> Warn;
  // The order that the account's other statements prove (Auto when none
  // does), for a QIF file whose every date fits both orders; asked only then.
  std::function<DateOrder()> OtherFilesOrder;
};

// The records of one account's statement within a file, and what it states
// of itself where it does: its period (ISO dates) and its balances before
// its first and after its last record (amounts in the output form).
struct Statement {
  std::string Account;  // the account's id as the file writes it; may be empty
  std::vector<Record> Records;
  std::string From, To;
  std::string Opening, Closing;
};

// The records of the statements to print, in file order: those of
// `wanted` when it is set, otherwise all of them provided they belong to one
// account. What the statements state comes as records of their own, whose
// Date is the record's kind: "!period" (From as Description, To as Amount)
// and "!opening" first, "!closing" last (the balance as Amount), from the
// first and the last of the statements. Fails with "no statement of account %q in the file (it
// holds %v)" or "the file holds statements of several accounts %v; choose one with
// --account".
[[nodiscard]] Result<std::vector<Record>> SelectAccount(std::vector<Statement> statements,
                                                        const std::string& wanted);

// The records as CSV lines "date,description,amount", each ended by a line
// feed; a field holding a comma, a quote or a line break is quoted.
std::string FormatCSV(const std::vector<Record>& records);

// The text as UTF-8: valid UTF-8 is returned unchanged, anything else is
// taken as Windows-1252 (what banks' OFX and QIF exports use when not UTF-8).
std::string ToUTF8(std::string_view bytes);

// White space runs (line breaks included) collapsed into one space, trimmed.
std::string CleanText(std::string_view s);

// The description made of a name and a memo: both joined with " - " when both
// are present and differ, otherwise whichever is present.
std::string JoinDescription(std::string_view name, std::string_view memo);

// What a cash movement of an investment account is; it names the word that
// its description starts with.
enum class InvestKind {
  Buy,
  Sell,
  Dividend,
  Interest,
  LongTermGain,
  MidTermGain,
  ShortTermGain,
  Income,
  Expense,
  MarginInterest,
  ReturnOfCapital,
  TransferIn,
  TransferOut,
  Cash,
};

// The description of an investment account's cash movement: the kind's word
// and the security ("Dividend ACME WIDGETS INC") joined with the memo; without
// a security, the name joined with the memo, or else the word alone.
std::string InvestDescription(InvestKind kind, std::string_view security, std::string_view name,
                              std::string_view memo);

// How an amount's decimal mark is found.
enum class DecimalMark {
  Point,     // "." only, no grouping (XML amounts)
  LastMark,  // a lone "." or "," is the decimal mark (but "1,006" is refused);
             // with grouping (the other mark or spaces) the last mark is, when
             // one or two digits follow it (OFX)
  Guess,     // grouping allowed; the mark is guessed from the text (QIF)
};

// The amount text in the output form ("-1234.50"), or "invalid amount %q".
// A leading "+" or "-" is accepted unless `allowSign` is false.
[[nodiscard]] Result<std::string> NormalizeAmount(std::string_view text, DecimalMark mark,
                                                  bool allowSign = true);

// The amount with its sign flipped ("12.50" <-> "-12.50"; zero stays unsigned).
std::string Negate(std::string_view amount);

// "YYYY-MM-DD" when the day exists, otherwise empty.
std::string ISODate(int year, int month, int day);

// The 1-based line number of a byte offset into text.
int LineAt(std::string_view text, std::size_t offset);

}  // namespace orvex::extractors

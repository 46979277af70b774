// NLB statements: a transaction line starts in column 1 with its DD.MM.YY
// date and ends with the signed amount and the running balance; the
// description and the counterparty's account stand between them in columns
// separated by wide gaps, and may go on in lines indented to the
// description column.
#include "parser/nlb.h"

#include <string>

#include <re2/re2.h>

#include "base/quote.h"
#include "base/utf8.h"
#include "parser/amount.h"
#include "parser/layout.h"
#include "parser/pdftext.h"
#include "parser/text.h"

namespace orvex::parser {
namespace {

// Compiled once per process, on first use (at start-up, see compileNLBPatterns).
const RE2& nlbStart() {
  // The white space after the date is required: a line holding just "05.01.24" is passed over
  // instead of failing as an incomplete transaction, and "05.01.2024" does not match either.
  static const RE2 kPattern(R"(^\d{2}\.\d{2}\.\d{2}\s)");
  return kPattern;
}
const RE2& nlbLine() {
  // `middle` is lazy but the end is anchored, so the last two figures become amount and balance.
  // In "REFUND -5,00 +3,00 ... +1,00 2,00" the first two stay in the description. The amount must
  // carry a leading sign; the balance may have its minus on either side.
  static const RE2 kPattern(
      R"(^(?P<date>\d{2}\.\d{2}\.\d{2})\s+(?P<middle>.*?)\s+(?P<amount>[-+\x{2212}][\d.,]+)\s+(?P<balance>[-\x{2212}]?[\d.,]+[-\x{2212}]?)\s*$)");
  return kPattern;
}
const RE2& nlbPeriod() {
  static const RE2 kPattern(R"(Obdobje / Period:\s*(\S+)\s*-\s*(\S+))");
  return kPattern;
}
const RE2& nlbBalance() {
  static const RE2 kPattern(
      R"(^\s*(Začetno stanje / Opening balance|Končno stanje / Closing balance)\s+(\S.*?)\s*$)");
  return kPattern;
}
const RE2& nlbFieldSplit() {
  // Gaps of up to three spaces stay inside a piece, so "A   B" is one description and not a
  // description and an account.
  static const RE2 kPattern(R"(\s{4,})");
  return kPattern;
}
const RE2& nlbAccount() {
  // SI, two check digits and fifteen more, spaced in fours or not. One digit fewer, as in "SI56
  // 1111 2222 3333 44", and the piece stays in the description.
  static const RE2 kPattern(R"(^SI\d{2}(?:\s?\d{4}){3}\s?\d{3}$)");
  return kPattern;
}

// The pieces of `s` between nlbFieldSplit gaps, into `out` (cleared).
void splitFields(std::string_view s, std::vector<std::string_view>& out) {
  out.clear();
  const RE2& gap = nlbFieldSplit();
  std::size_t pos = 0;
  re2::StringPiece m;
  // A match is at least four bytes long, so `pos` moves on each round and the loop ends. The
  // pieces are views into `s` and live no longer than its text.
  while (pos <= s.size() && gap.Match(s, pos, s.size(), RE2::UNANCHORED, &m, 1)) {
    const auto at = static_cast<std::size_t>(m.data() - s.data());
    out.push_back(s.substr(pos, at - pos));
    pos = at + m.size();
  }
  // The rest is pushed even when it is empty, so `out` holds at least one piece and parseNLBText
  // may read fields[0] unchecked.
  out.push_back(s.substr(pos));
}

// Every run of white space as one space, none at the ends.
std::string collapseSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    bool valid = true;
    const char32_t c = DecodeRune(s, pos, &valid);
    if (valid && IsSpace(c)) {
      gap = true;
      continue;
    }
    // A gap is written when the next visible character arrives, which is why leading and trailing
    // white space leave nothing behind. Bytes that do not decode are copied as they are.
    if (gap && !out.empty())
      out.push_back(' ');
    gap = false;
    out.append(s.substr(start, pos - start));
  }
  return out;
}

// to = trim(to + " " + piece), in place: `to` is already trimmed, so only
// its end can need it, and a long run of continuations stays linear.
void appendTrimmed(std::string& to, std::string_view piece) {
  if (to.empty()) {
    to.assign(TrimSpace(piece));
    return;
  }
  to.push_back(' ');
  to.append(piece);
  to.resize(TrimSpace(to).size());
}

// One dated line as read. The account stays outside `txn` because continuation lines may still add
// to it.
struct Line {
  RawTxn txn;
  std::string account;
  std::size_t column = 0;  // where the description column begins
};

Status parseLine(std::string_view line, int digits, std::vector<std::string_view>& fields,
                 Line& out) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  re2::StringPiece g[5];
  // g[0] is the whole match, and the named groups follow in pattern order as g[1] to g[4]; a new
  // group in nlbLine would shift them.
  if (!nlbLine().Match(line, 0, line.size(), RE2::ANCHOR_BOTH, g, 5)) {
    return Failf("line starts with a date but has no amount and balance: {}",
                 QuoteClip(TrimSpace(line)));
  }
  const std::string_view date(g[1]), middle(g[2]), amount(g[3]), balance(g[4]);
  auto iso = ParseDate("02.01.06", date);
  if (!iso)
    return FailWrap(iso.error(), "date " + QuoteClip(date));
  auto amt = ParseAmount(amount, ",", ".", digits);
  if (!amt)
    return FailWrap(amt.error(), "amount " + QuoteClip(amount));
  auto bal = ParseAmount(balance, ",", ".", digits);
  if (!bal)
    return FailWrap(bal.error(), "balance " + QuoteClip(balance));

  // The caller reuses `out` and has moved its contents away, so it is reset before the description
  // is appended to.
  out.txn = RawTxn{};
  out.txn.Date = std::move(*iso);
  out.txn.AmountMinor = *amt;
  out.txn.BalanceMinor = *bal;
  out.account.clear();
  splitFields(TrimSpace(middle), fields);
  for (std::string_view piece : fields) {
    if (piece.empty())
      continue;
    if (RE2::FullMatch(piece, nlbAccount())) {
      // A later account replaces an earlier one, and neither enters the description.
      out.account = piece;
      continue;
    }
    if (!out.txn.Description.empty())
      out.txn.Description.push_back(' ');
    out.txn.Description.append(piece);
  }
  // RE2's groups point into `line`, so the difference is a byte offset: an eight-byte date and
  // four spaces give 12. Trimming the end of `line` earlier does not shift it.
  out.column = static_cast<std::size_t>(middle.data() - line.data());
  return {};
}

// The period or a balance the line states, into `stated`.
Status stateLine(std::string_view line, int digits, Stated& stated) {
  re2::StringPiece from, to, label, text;
  if (RE2::PartialMatch(line, nlbPeriod(), &from, &to))
    return statePeriod("02.01.2006", std::string_view(from), std::string_view(to), stated);
  if (!RE2::PartialMatch(line, nlbBalance(), &label, &text))
    return {};
  // The pattern admits two labels, and the opening one alone starts with "Z".
  const bool opening = std::string_view(label).starts_with("Z");
  const std::string_view figure(text);
  auto amount = ParseAmount(figure, ",", ".", digits);
  if (!amount) {
    return FailWrap(amount.error(),
                    (opening ? "opening balance " : "closing balance ") + QuoteClip(figure));
  }
  (opening ? stated.Opening : stated.Closing) = *amount;
  return {};
}

}  // namespace

void compileNLBPatterns() {
  (void)nlbStart();
  (void)nlbLine();
  (void)nlbPeriod();
  (void)nlbBalance();
  (void)nlbFieldSplit();
  (void)nlbAccount();
}

Result<std::unique_ptr<Parser>> newNLBParser(const config::Account& account) {
  return newPDFTextParser(account.Digits(), parseNLBText);
}

Result<std::vector<RawTxn>> parseNLBText(std::string_view text, int digits, Stated* stated) {
  Stated ignored;
  // Without `stated` the figures go to a local and are still checked, so an unreadable balance
  // fails the text either way.
  Stated& state = stated ? *stated : ignored;
  std::vector<RawTxn> txns;
  // Runs parallel to `txns`, index for index; the two are joined after the last page.
  std::vector<std::string> counterparties;
  std::vector<std::string_view> fields;
  std::size_t column = 0;
  Line parsed;
  for (std::string_view page : pages(text)) {
    // While txns.size() still equals this, the page has no transaction yet, and an indented line
    // must not join the last one of the page before.
    const std::size_t pageStart = txns.size();
    int number = 0;
    while (!page.empty()) {
      const std::string_view line = nextLine(page);
      // Blank lines count too, so that failures give the line's true place within its page.
      ++number;
      if (TrimSpace(line).empty())
        continue;
      if (RE2::PartialMatch(line, nlbStart())) {
        if (Status st = parseLine(line, digits, fields, parsed); !st) {
          return FailWrap(st.error(), "line " + std::to_string(number));
        }
        txns.push_back(std::move(parsed.txn));
        counterparties.push_back(std::move(parsed.account));
        column = parsed.column;
        continue;
      }
      if (Status st = stateLine(line, digits, state); !st)
        return FailWrap(st.error(), "line " + std::to_string(number));
      const auto in = static_cast<std::size_t>(indent(line));
      // Text left of the description column, such as a footer, belongs to no transaction. With the
      // column at 12, a line indented by 11 is dropped.
      if (txns.size() == pageStart || in < column || in < 2)
        continue;
      splitFields(TrimSpace(line), fields);
      RawTxn& last = txns.back();
      last.Description.push_back(' ');
      // The first piece extends the description and the second the counterparty; further pieces
      // are dropped.
      last.Description.append(fields[0]);
      if (fields.size() > 1)
        appendTrimmed(counterparties.back(), fields[1]);
    }
  }
  for (std::size_t i = 0; i < txns.size(); ++i) {
    // Collapsing once at the end spares a pass over the whole description for each continuation,
    // and also narrows gaps within a piece: "A   B" and "C\tD" become "A B C D".
    txns[i].Description = collapseSpace(txns[i].Description);
    txns[i].Counterparty = std::move(counterparties[i]);
  }
  return txns;
}

}  // namespace orvex::parser

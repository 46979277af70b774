// Trade Republic statements: a table under the headings DATE, TYPE,
// DESCRIPTION, MONEY IN, MONEY OUT and BALANCE, one transaction per block of
// lines between blank lines. Every word and euro amount of a block belongs
// to the heading whose start is nearest to its own; dates and types may wrap
// onto the block's following lines.
#include "parser/traderepublic.h"

#include <array>
#include <cstdlib>
#include <optional>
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

// Each list of headings has three; every array below is indexed like them.
constexpr std::size_t kHeadings = 3;
constexpr std::array<std::string_view, kHeadings> trTextColumns = {"DATE", "TYPE", "DESCRIPTION"};
constexpr std::array<std::string_view, kHeadings> trMoneyColumns = {"MONEY IN", "MONEY OUT",
                                                                    "BALANCE"};
constexpr std::size_t kDate = 0, kType = 1;  // the rest is DESCRIPTION
constexpr std::size_t kIn = 0, kOut = 1, kBalance = 2;

// A wide amount under MONEY IN may start left of its heading: up to this
// many bytes it is still a column amount, further left it is line text.
constexpr std::ptrdiff_t kAmountLead = 5;

// Compiled once per process, on first use (at start-up, see compileTRPatterns).
const RE2& trHeader() {
  static const RE2 kPattern(R"(^\s*DATE\b.*\bMONEY IN\b.*\bMONEY OUT\b.*\bBALANCE\b)");
  return kPattern;
}
const RE2& trAmount() {
  static const RE2 kPattern(R"([-\x{2212}]?€\s?[-\x{2212}]?[\d,]+\.\d{2})");
  return kPattern;
}
const RE2& trPeriod() {
  static const RE2 kPattern(R"(^\s*Period\s+(\S+ \S+ \S+)\s+-\s+(\S+ \S+ \S+))");
  return kPattern;
}
const RE2& trBalance() {
  static const RE2 kPattern(R"(\b(Opening|Closing) balance\s+(\S+))");
  return kPattern;
}
const RE2& trToken() {
  static const RE2 kPattern(R"(\S+)");
  return kPattern;
}
const RE2& trFullDate() {
  static const RE2 kPattern(R"(^\d{2} [A-Z][a-z]{2} \d{4}$)");
  return kPattern;
}

using Starts = std::array<std::ptrdiff_t, kHeadings>;

// Byte positions of the headings in the header line.
struct Columns {
  Starts text;
  Starts money;
};

// Where each of the headings first occurs in the header line.
Status measure(std::string_view header, const std::array<std::string_view, kHeadings>& names,
               Starts& at) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t pos = header.find(names[i]);
    if (pos == std::string_view::npos) {
      return Failf("statement header has no {} column: {}", Quote(names[i]),
                   QuoteClip(TrimSpace(header)));
    }
    at[i] = static_cast<std::ptrdiff_t>(pos);
  }
  return {};
}

// The index of the start nearest to pos; the earlier one on a tie.
std::size_t nearest(const Starts& starts, std::ptrdiff_t pos) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < starts.size(); ++i) {
    if (std::abs(starts[i] - pos) < std::abs(starts[best] - pos))
      best = i;
  }
  return best;
}

void appendWord(std::string& to, std::string_view word) {
  if (!to.empty())
    to.push_back(' ');
  to.append(word);
}

// A word broken at the end of a line ("Pay-") joins the next chunk directly.
void appendChunk(std::string& to, std::string_view chunk, bool first) {
  if (first) {
    to.assign(chunk);
    return;
  }
  const std::size_t n = to.size();
  if (!(n > 1 && to[n - 1] == '-' && to[n - 2] != ' '))
    to.push_back(' ');
  to.append(chunk);
}

// A euro amount ("€1,234.56", "-€1.00"); `scratch` holds it without the €.
Result<int64_t> parseEuro(std::string_view text, int digits, std::string& scratch) {
  scratch.clear();
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with("€")) {
      i += std::string_view("€").size();
    } else {
      scratch.push_back(text[i++]);
    }
  }
  return ParseAmount(scratch, ".", ",", digits);
}

// The period or the balances the line states, into `stated`.
Status stateLine(std::string_view line, int digits, Stated& stated, std::string& scratch) {
  re2::StringPiece from, to, label, text;
  if (RE2::PartialMatch(line, trPeriod(), &from, &to)) {
    if (Status st =
            statePeriod("02 Jan 2006", std::string_view(from), std::string_view(to), stated);
        !st)
      return st;
  }
  re2::StringPiece input(line);
  while (RE2::FindAndConsume(&input, trBalance(), &label, &text)) {
    const std::string_view which(label), figure(text);
    auto amount = parseEuro(figure, digits, scratch);
    if (!amount) {
      return FailWrap(
          amount.error(),
          (which == "Opening" ? "opening balance " : "closing balance ") + QuoteClip(figure));
    }
    (which == "Opening" ? stated.Opening : stated.Closing) = *amount;
  }
  return {};
}

// What one block of lines has gathered.
struct Block {
  std::string date, type, description;
  bool anyChunk = false;
  std::array<std::optional<int64_t>, kHeadings> money;
  std::array<std::string_view, kHeadings> moneyText;

  void reset() {
    date.clear();
    type.clear();
    description.clear();
    anyChunk = false;
    money = {};
    moneyText = {};
  }
};

Status readLine(std::string_view line, const Columns& cols, int digits, Block& b,
                std::string& scratch) {
  std::size_t textEnd = line.size();
  const std::ptrdiff_t minStart = cols.money[kIn] - kAmountLead;
  re2::StringPiece m;
  for (std::size_t pos = 0;
       pos < line.size() && trAmount().Match(line, pos, line.size(), RE2::UNANCHORED, &m, 1);) {
    const std::string_view match(m);
    const auto start = static_cast<std::size_t>(match.data() - line.data());
    pos = start + match.size();
    if (static_cast<std::ptrdiff_t>(start) < minStart)
      continue;
    if (textEnd == line.size())
      textEnd = start;
    auto amount = parseEuro(match, digits, scratch);
    if (!amount)
      return FailWrap(amount.error(), "amount " + QuoteClip(match));
    const std::size_t col = nearest(cols.money, static_cast<std::ptrdiff_t>(start));
    b.money[col] = *amount;
    b.moneyText[col] = match;
  }

  const std::string_view text = line.substr(0, textEnd);
  bool chunk = false;
  for (std::size_t pos = 0;
       pos < text.size() && trToken().Match(text, pos, text.size(), RE2::UNANCHORED, &m, 1);) {
    const std::string_view word(m);
    const auto start = static_cast<std::size_t>(word.data() - text.data());
    pos = start + word.size();
    switch (nearest(cols.text, static_cast<std::ptrdiff_t>(start))) {
      case kDate:
        appendWord(b.date, word);
        break;
      case kType:
        appendWord(b.type, word);
        break;
      default:
        if (!chunk) {
          scratch.assign(word);
          chunk = true;
        } else {
          scratch.push_back(' ');
          scratch.append(word);
        }
    }
  }
  if (chunk) {
    appendChunk(b.description, scratch, !b.anyChunk);
    b.anyChunk = true;
  }
  return {};
}

// The block's transaction, if it is one.
Result<std::optional<RawTxn>> finishBlock(const Block& b) {
  if (!b.money[kBalance] || !RE2::FullMatch(b.date, trFullDate()))
    return std::nullopt;
  auto iso = ParseDate("02 Jan 2006", b.date);
  if (!iso)
    return FailWrap(iso.error(), "date " + QuoteClip(b.date));
  RawTxn t;
  t.Date = std::move(*iso);
  t.Description = b.description;
  if (__builtin_sub_overflow(b.money[kIn].value_or(0), b.money[kOut].value_or(0), &t.AmountMinor)) {
    return Failf("amount out of range: money in {} minus money out {}", QuoteClip(b.moneyText[kIn]),
                 QuoteClip(b.moneyText[kOut]));
  }
  t.Counterparty = findIBAN(t.Description);
  t.Type = b.type;
  t.BalanceMinor = b.money[kBalance];
  return t;
}

}  // namespace

void compileTRPatterns() {
  (void)trHeader();
  (void)trAmount();
  (void)trToken();
  (void)trFullDate();
  (void)trPeriod();
  (void)trBalance();
  compileIBAN();
}

Result<std::unique_ptr<Parser>> newTRParser(const config::Account& account) {
  return newPDFTextParser(account.Digits(), parseTRText);
}

Result<std::vector<RawTxn>> parseTRText(std::string_view text, int digits, Stated* stated) {
  Stated ignored;
  Stated& state = stated ? *stated : ignored;
  std::vector<RawTxn> txns;
  Block block;
  std::string scratch;
  for (std::string_view page : pages(text)) {
    std::string_view header;
    bool found = false;
    while (!page.empty() && !found) {
      header = nextLine(page);
      found = RE2::PartialMatch(header, trHeader());
      if (Status st = stateLine(header, digits, state, scratch); !st)
        return std::unexpected(st.error());
    }
    if (!found)
      continue;
    Columns cols{};
    if (Status st = measure(header, trTextColumns, cols.text); !st)
      return std::unexpected(st.error());
    if (Status st = measure(header, trMoneyColumns, cols.money); !st)
      return std::unexpected(st.error());

    bool open = false;
    auto close = [&]() -> Status {
      if (!open)
        return {};
      open = false;
      auto txn = finishBlock(block);
      if (!txn)
        return std::unexpected(txn.error());
      if (*txn)
        txns.push_back(std::move(**txn));
      return {};
    };
    while (!page.empty()) {
      const std::string_view line = nextLine(page);
      if (Status st = stateLine(line, digits, state, scratch); !st)
        return std::unexpected(st.error());
      if (TrimSpace(line).empty()) {
        if (Status st = close(); !st)
          return std::unexpected(st.error());
        continue;
      }
      if (!open) {
        block.reset();
        open = true;
      }
      if (Status st = readLine(line, cols, digits, block, scratch); !st) {
        return std::unexpected(st.error());
      }
    }
    if (Status st = close(); !st)
      return std::unexpected(st.error());
  }
  return txns;
}

}  // namespace orvex::parser

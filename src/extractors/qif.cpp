// The QIF reader: a line-by-line walk over sections and records. Dates are
// kept as written until the whole file is read, because whether "03/04/2024"
// is March or April can only be decided over all of its dates.
#include "extractors/qif.h"

#include <algorithm>
#include <string>

#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::extractors {
namespace {

// Two-digit years below this are read as 20xx, the others as 19xx (an
// apostrophe before the year always means 20xx).
constexpr int kTwoDigitYearPivot = 69;

bool startsFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFoldASCII(s.substr(0, prefix.size()), prefix);
}

// A date as written: its three numbers, and how they were separated.
struct rawDate {
  int a = 0, b = 0, year = 0;  // a and b are day and month in some order
  bool iso = false;            // year-month-day: a is the month, b the day
  bool dotted = false;         // 31.12.2024
};

// Splits a D value into its numbers; false when it has another shape.
bool splitDate(std::string_view value, rawDate& out) {
  std::string s;  // Quicken pads numbers with spaces: " 1/ 2'24"
  for (char c : value) {
    if (c != ' ' && c != '\t')
      s += c;
  }
  int nums[3] = {0, 0, 0};
  int lens[3] = {0, 0, 0};
  char seps[2] = {0, 0};
  std::size_t k = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      if (lens[k] == 4)
        return false;
      nums[k] = nums[k] * 10 + (c - '0');
      ++lens[k];
    } else if ((c == '/' || c == '\'' || c == '.' || c == '-') && k < 2 && lens[k] > 0) {
      seps[k++] = c;
    } else {
      return false;
    }
  }
  if (k != 2 || lens[2] == 0)
    return false;
  if (lens[0] == 4) {  // 2024-12-31
    if (seps[0] != '-' || seps[1] != '-' || lens[1] > 2 || lens[2] > 2)
      return false;
    out = rawDate{nums[1], nums[2], nums[0], true, false};
    return true;
  }
  if (lens[0] > 2 || lens[1] > 2 || lens[2] == 3)
    return false;
  int year = nums[2];
  if (lens[2] <= 2) {
    // Quicken writes the apostrophe for the years from 2000 on.
    year += seps[1] == '\'' || year < kTwoDigitYearPivot ? 2000 : 1900;
  }
  bool dotted = seps[0] == '.' && seps[1] == '.';
  if (!dotted && (seps[0] == '.' || seps[1] == '.'))
    return false;
  out = rawDate{nums[0], nums[1], year, false, dotted};
  return true;
}

std::string resolve(const rawDate& d, bool dayFirst) {
  if (d.iso)
    return ISODate(d.year, d.a, d.b);
  return dayFirst ? ISODate(d.year, d.b, d.a) : ISODate(d.year, d.a, d.b);
}

// What slash dates prove of their order; Auto for no proof or a contradiction.
DateOrder provenOrder(const std::vector<rawDate>& dates) {
  bool dayFirst = false, monthFirst = false;
  for (const rawDate& d : dates) {
    const bool asMDY = !resolve(d, false).empty(), asDMY = !resolve(d, true).empty();
    dayFirst = dayFirst || (asDMY && !asMDY);
    monthFirst = monthFirst || (asMDY && !asDMY);
  }
  if (dayFirst == monthFirst)
    return DateOrder::Auto;
  return dayFirst ? DateOrder::DMY : DateOrder::MDY;
}

// Some date, read either way, is a real day in both.
bool ambiguous(const std::vector<rawDate>& dates) {
  return std::any_of(dates.begin(), dates.end(), [](const rawDate& d) {
    return !resolve(d, false).empty() && !resolve(d, true).empty();
  });
}

// The next line of the text, which may end in LF, CR LF or a lone CR
// (classic Mac files).
std::string_view nextLine(std::string_view& rest) {
  std::size_t end = rest.find_first_of("\r\n");
  std::string_view line = rest.substr(0, end);
  if (end == std::string_view::npos) {
    rest = {};
  } else {
    bool crlf = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n';
    rest.remove_prefix(end + (crlf ? 2 : 1));
  }
  return line;
}

// One transaction; its date stays unresolved until the whole file is read.
struct qifTxn {
  rawDate date;
  std::string written;  // the D value as written
  int dateLine = 0;
  std::string amount;  // of T, else of U
  int amountLine = 0;
  std::string description;
  std::size_t statement = 0;
};

// The record being read.
struct openRecord {
  qifTxn txn;
  bool fields = false;  // a field line since the last "^"
  bool splits = false;  // a split line (S, E, $, %) came: D, T and U are the split's
  bool hasDate = false, hasT = false, hasU = false;
  std::string uAmount;
  int uLine = 0;
  std::string payee, memo;
  std::string action, security;  // N and Y of an investment record
  int actionLine = 0;
};

enum class qifSection { None, Txn, Invest, Account, List };

// What an investment action does to the account's cash.
enum class cashEffect {
  None,       // securities only, or cash that moves through another account
  In,         // T raises the cash, whatever its sign
  Out,        // T lowers it
  AsWritten,  // T with its own sign
};

struct investAction {
  std::string_view name;
  cashEffect effect;
  InvestKind kind = InvestKind::Cash;  // of a record that moves cash
};

// The actions of !Type:Invst records. Those ending in X take the cash from,
// or put it into, the account named by L: the account's own cash is left as
// it was, and the other account's section records the transfer.
constexpr investAction kInvestActions[] = {
    {"Buy", cashEffect::Out, InvestKind::Buy},
    {"CvrShrt", cashEffect::Out, InvestKind::Buy},
    {"Sell", cashEffect::In, InvestKind::Sell},
    {"ShtSell", cashEffect::In, InvestKind::Sell},
    {"Div", cashEffect::In, InvestKind::Dividend},
    {"IntInc", cashEffect::In, InvestKind::Interest},
    {"CGLong", cashEffect::In, InvestKind::LongTermGain},
    {"CGMid", cashEffect::In, InvestKind::MidTermGain},
    {"CGShort", cashEffect::In, InvestKind::ShortTermGain},
    {"MiscInc", cashEffect::In, InvestKind::Income},
    {"RtrnCap", cashEffect::In, InvestKind::ReturnOfCapital},
    {"MiscExp", cashEffect::Out, InvestKind::Expense},
    {"MargInt", cashEffect::Out, InvestKind::MarginInterest},
    {"XIn", cashEffect::In, InvestKind::TransferIn},
    {"XOut", cashEffect::Out, InvestKind::TransferOut},
    {"Cash", cashEffect::AsWritten, InvestKind::Cash},
    {"BuyX", cashEffect::None},
    {"CvrShrtX", cashEffect::None},
    {"SellX", cashEffect::None},
    {"ShtSellX", cashEffect::None},
    {"DivX", cashEffect::None},
    {"IntIncX", cashEffect::None},
    {"CGLongX", cashEffect::None},
    {"CGMidX", cashEffect::None},
    {"CGShortX", cashEffect::None},
    {"MiscIncX", cashEffect::None},
    {"RtrnCapX", cashEffect::None},
    {"MiscExpX", cashEffect::None},
    {"MargIntX", cashEffect::None},
    {"ReinvDiv", cashEffect::None},
    {"ReinvInt", cashEffect::None},
    {"ReinvLg", cashEffect::None},
    {"ReinvMd", cashEffect::None},
    {"ReinvSh", cashEffect::None},
    {"ShrsIn", cashEffect::None},
    {"ShrsOut", cashEffect::None},
    {"StkSplit", cashEffect::None},
    {"Grant", cashEffect::None},
    {"Vest", cashEffect::None},
    {"Expire", cashEffect::None},
    {"Reprice", cashEffect::None},
    {"Reminder", cashEffect::None},
};

const investAction* findAction(std::string_view name) {
  for (const investAction& a : kInvestActions) {
    if (EqualFoldASCII(name, a.name))
      return &a;
  }
  return nullptr;
}

bool isTxnType(std::string_view type) {
  for (std::string_view t : {"Bank", "CCard", "Cash", "Oth A", "Oth L"}) {
    if (EqualFoldASCII(type, t))
      return true;
  }
  return false;
}

// The lists a QIF file may carry beside its transactions.
bool isListType(std::string_view type) {
  for (std::string_view t : {"Cat", "Class", "Tag", "Memorized", "Security", "Prices", "Budget",
                             "Bill", "Invitem", "Template"}) {
    if (EqualFoldASCII(type, t))
      return true;
  }
  return false;
}

class qifReader {
 public:
  explicit qifReader(const Options& options) : options_(options) {}

  [[nodiscard]] Status feed(std::string_view line, int lineNo) {
    if (TrimSpace(line).empty())
      return {};
    if (line[0] == '!')
      return header(line, lineNo);
    char code = line[0];
    std::string_view value = line.substr(1);
    switch (section_) {
      case qifSection::None:
        if (code == '^' && TrimSpace(value).empty())
          return {};  // an empty record
        return Failf("line {}: expected a !Type header, found {}", lineNo, Quote(line));
      case qifSection::List:
        noteContent(code, lineNo);
        return {};
      case qifSection::Account:
        noteContent(code, lineNo);
        if (code == 'N')
          listedAccount_ = CleanText(value);
        if (code == '^')
          account_ = listedAccount_;
        return {};
      case qifSection::Invest:
      case qifSection::Txn:
        break;
    }
    if (code == '^')
      return endRecord(lineNo);
    return field(code, value, lineNo);
  }

  [[nodiscard]] Result<std::vector<Record>> finish() {
    if (cur_.fields)
      return Fail("the file ends inside a record (no closing ^)");
    auto st = assignDates();
    if (!st)
      return std::unexpected(st.error());
    dropPhantom();
    if (statements_.empty() && firstListLine_ > 0) {
      return Failf(
          "line {}: no transactions in the file, only lists (categories, classes, "
          "accounts)",
          firstListLine_);
    }
    return SelectAccount(std::move(statements_), options_.Account);
  }

 private:
  [[nodiscard]] Status header(std::string_view line, int lineNo) {
    if (cur_.fields)
      return Failf("line {}: record not ended by ^ before {}", lineNo, Quote(line));
    std::string_view head = TrimSpace(line.substr(1));
    if (startsFold(head, "Type:")) {
      std::string_view type = TrimSpace(head.substr(5));
      if (isTxnType(type) || EqualFoldASCII(type, "Invst")) {
        section_ = isTxnType(type) ? qifSection::Txn : qifSection::Invest;
        statements_.push_back(Statement{account_, {}});
      } else if (isListType(type)) {
        section_ = qifSection::List;
      } else {
        return Failf("line {}: unknown section {}", lineNo, Quote(line));
      }
    } else if (EqualFoldASCII(head, "Account")) {
      section_ = qifSection::Account;
    } else if (startsFold(head, "Option:") || startsFold(head, "Clear:")) {
      // Switches for the importing program; they start no section.
    } else {
      section_ = qifSection::List;
    }
    return {};
  }

  void noteContent(char code, int lineNo) {
    if (code != '^' && firstListLine_ == 0)
      firstListLine_ = lineNo;
  }

  [[nodiscard]] Status field(char code, std::string_view value, int lineNo) {
    cur_.fields = true;
    switch (code) {
      case 'D':
        if (cur_.splits)
          break;
        if (!splitDate(value, cur_.txn.date)) {
          return Failf("line {}: invalid date {}", lineNo, Quote(TrimSpace(value)));
        }
        cur_.txn.written = TrimSpace(value);
        cur_.txn.dateLine = lineNo;
        cur_.hasDate = true;
        break;
      case 'T':
        if (cur_.splits)
          break;
        cur_.txn.amount = value;
        cur_.txn.amountLine = lineNo;
        cur_.hasT = true;
        break;
      case 'U':
        if (cur_.splits)
          break;
        cur_.uAmount = value;
        cur_.uLine = lineNo;
        cur_.hasU = true;
        break;
      case 'P':
        cur_.payee = CleanText(value);
        break;
      case 'M':
        cur_.memo = CleanText(value);
        break;
      case 'N':
        if (section_ == qifSection::Invest) {
          cur_.action = TrimSpace(value);
          cur_.actionLine = lineNo;
        }
        break;  // a bank record's check number
      case 'Y':
        cur_.security = CleanText(value);
        break;
      case 'S':
      case 'E':
      case '$':
      case '%':
        // In an investment record "$" is the amount moved to another account.
        cur_.splits = cur_.splits || section_ == qifSection::Txn;
        break;
      default:
        break;  // cleared status, category, address, shares, price, commission
    }
    return {};
  }

  [[nodiscard]] Status endRecord(int lineNo) {
    if (!cur_.fields)
      return {};  // a lone "^" ends nothing
    if (section_ == qifSection::Invest)
      return endInvestRecord(lineNo);
    cur_.txn.description = JoinDescription(cur_.payee, cur_.memo);
    return keepRecord(lineNo);
  }

  // The cash that an investment record moves, with the sign of its action.
  [[nodiscard]] Status endInvestRecord(int lineNo) {
    if (cur_.action.empty())
      return Failf("line {}: record has no N (action) line", lineNo);
    const investAction* action = findAction(cur_.action);
    if (!action) {
      return Failf("line {}: unknown investment action {}", cur_.actionLine, Quote(cur_.action));
    }
    if (action->effect == cashEffect::None) {
      cur_ = openRecord{};
      return {};
    }
    cur_.txn.description = InvestDescription(action->kind, cur_.security, cur_.payee, cur_.memo);
    auto st = keepRecord(lineNo);
    if (!st)
      return st;
    std::string& amount = txns_.back().amount;
    if (action->effect != cashEffect::AsWritten) {
      if (amount.starts_with('-'))
        amount.erase(0, 1);
      if (action->effect == cashEffect::Out)
        amount = Negate(amount);
    }
    return {};
  }

  // The record as a transaction of the current section.
  [[nodiscard]] Status keepRecord(int lineNo) {
    if (!cur_.hasDate)
      return Failf("line {}: record has no D (date) line", lineNo);
    if (!cur_.hasT && !cur_.hasU)
      return Failf("line {}: record has no T (amount) line", lineNo);
    if (!cur_.hasT) {
      cur_.txn.amount = std::move(cur_.uAmount);
      cur_.txn.amountLine = cur_.uLine;
    }
    auto amount = NormalizeAmount(cur_.txn.amount, DecimalMark::Guess);
    if (!amount)
      return Failf("line {}: {}", cur_.txn.amountLine, amount.error().message);
    cur_.txn.amount = std::move(*amount);
    cur_.txn.statement = statements_.size() - 1;
    txns_.push_back(std::move(cur_.txn));
    cur_ = openRecord{};
    return {};
  }

  // Slash dates are month first unless some of them only read day first;
  // when every one reads both ways, the account's other files decide.
  [[nodiscard]] Status assignDates() {
    bool slashDayFirst = options_.Order == DateOrder::DMY;
    if (options_.Order == DateOrder::Auto) {
      std::vector<rawDate> slash;
      for (const qifTxn& t : txns_) {
        if (!t.date.iso && !t.date.dotted)
          slash.push_back(t.date);
      }
      // A date that reads day first only decides, even against one that
      // reads month first only: that one then fails.
      slashDayFirst = std::any_of(slash.begin(), slash.end(),
                                  [](const rawDate& d) { return resolve(d, false).empty(); });
      const bool monthFirst = std::any_of(
          slash.begin(), slash.end(), [](const rawDate& d) { return resolve(d, true).empty(); });
      if (!slashDayFirst && !monthFirst && ambiguous(slash))
        slashDayFirst = otherFilesDayFirst();
    }
    for (qifTxn& t : txns_) {
      bool dayFirst = t.date.dotted ? options_.Order != DateOrder::MDY : slashDayFirst;
      std::string date = resolve(t.date, dayFirst);
      if (date.empty())
        return Failf("line {}: invalid date {}", t.dateLine, Quote(t.written));
      statements_[t.statement].Records.push_back(
          Record{std::move(date), std::move(t.description), std::move(t.amount)});
    }
    return {};
  }

  // Whether the account's other files prove the dates day first; without a
  // proof they are month first, and the warning says so.
  bool otherFilesDayFirst() const {
    const DateOrder other = options_.OtherFilesOrder ? options_.OtherFilesOrder() : DateOrder::Auto;
    if (other != DateOrder::Auto)
      return other == DateOrder::DMY;
    if (options_.Warn) {
      options_.Warn(
          "every date fits both day first and month first, and no other statement of the account "
          "tells which: read month first (MM/DD/YYYY); if they are day first, add "
          "\"--date-order\", "
          "\"dmy\" to argv in [cmd]");
    }
    return false;
  }

  // A transaction header before the first !Account block opens a section of
  // no account that stays empty; beside real accounts it is none of its own.
  void dropPhantom() {
    auto phantom = [](const Statement& st) { return st.Account.empty() && st.Records.empty(); };
    if (!std::all_of(statements_.begin(), statements_.end(), phantom))
      std::erase_if(statements_, phantom);
  }

  const Options& options_;
  qifSection section_ = qifSection::None;
  std::string account_, listedAccount_;
  std::vector<Statement> statements_;
  std::vector<qifTxn> txns_;
  openRecord cur_;
  int firstListLine_ = 0;  // the first field line of a list or account block
};

}  // namespace

DateOrder ProvenDateOrder(std::string_view raw) {
  std::string text = ToUTF8(raw);
  std::string_view rest = text;
  std::vector<rawDate> slash;
  while (!rest.empty()) {
    std::string_view line = nextLine(rest);
    rawDate d;
    if (line.starts_with('D') && splitDate(line.substr(1), d) && !d.iso && !d.dotted)
      slash.push_back(d);
  }
  return provenOrder(slash);
}

Result<std::vector<Record>> ParseQIF(std::string_view raw, const Options& options) {
  std::string text = ToUTF8(raw);
  std::string_view rest = text;
  if (rest.starts_with("\xEF\xBB\xBF"))
    rest.remove_prefix(3);
  qifReader reader(options);
  for (int lineNo = 1; !rest.empty(); ++lineNo) {
    auto st = reader.feed(nextLine(rest), lineNo);
    if (!st)
      return std::unexpected(st.error());
  }
  return reader.finish();
}

}  // namespace orvex::extractors

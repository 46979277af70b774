// The QIF reader: a line-by-line walk over sections and records. Dates are
// kept as written until the whole file is read, because whether "03/04/2024"
// is March or April can only be decided over all of its dates.
#include "extractors/qif.h"

#include <optional>
#include <string>

#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::extractors {
namespace {

bool StartsFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFoldASCII(s.substr(0, prefix.size()), prefix);
}

// A date as written: its three numbers, and how they were separated.
struct RawDate {
  int a = 0, b = 0, year = 0;  // a and b are day and month in some order
  bool iso = false;            // year-month-day: a is the month, b the day
  bool dotted = false;         // 31.12.2024
};

// Splits a D value into its numbers; false when it has another shape.
bool SplitDate(std::string_view value, RawDate& out) {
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
    out = RawDate{nums[1], nums[2], nums[0], true, false};
    return true;
  }
  if (lens[0] > 2 || lens[1] > 2 || lens[2] == 3)
    return false;
  int year = nums[2];
  if (lens[2] <= 2) {
    // Quicken writes the apostrophe for the years from 2000 on.
    year += seps[1] == '\'' || year < 69 ? 2000 : 1900;
  }
  bool dotted = seps[0] == '.' && seps[1] == '.';
  if (!dotted && (seps[0] == '.' || seps[1] == '.'))
    return false;
  out = RawDate{nums[0], nums[1], year, false, dotted};
  return true;
}

std::string Resolve(const RawDate& d, bool day_first) {
  if (d.iso)
    return ISODate(d.year, d.a, d.b);
  return day_first ? ISODate(d.year, d.b, d.a) : ISODate(d.year, d.a, d.b);
}

struct Pending {
  RawDate date;
  std::string raw_date;
  int date_line = 0;
  std::string amount;
  int amount_line = 0;
  std::string payee, memo;
};

enum class Section { None, Txn, Account, Skip };

}  // namespace

Result<std::vector<Record>> ParseQIF(std::string_view raw, const Options& options) {
  std::string text = ToUTF8(raw);
  std::string_view rest = text;
  if (rest.starts_with("\xEF\xBB\xBF"))
    rest.remove_prefix(3);

  std::vector<Statement> statements;
  std::vector<Pending> pendings;   // every transaction so far, dates unresolved
  std::vector<std::size_t> owner;  // statement index of each pending
  Section section = Section::None;
  std::string account, listed_account;
  bool open = false;  // a record has fields and no "^" yet
  bool has_date = false, has_t = false, has_u = false;
  std::string u_amount;
  int u_line = 0;
  Pending cur;
  int line_no = 0;

  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    ++line_no;
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    if (TrimSpace(line).empty())
      continue;

    if (line[0] == '!') {
      if (open)
        return Failf("line {}: record not ended by ^ before {}", line_no, Quote(line));
      std::string_view head = TrimSpace(line.substr(1));
      if (StartsFold(head, "Type:")) {
        std::string_view type = TrimSpace(head.substr(5));
        if (EqualFoldASCII(type, "Bank") || EqualFoldASCII(type, "CCard") ||
            EqualFoldASCII(type, "Cash") || EqualFoldASCII(type, "Oth A") ||
            EqualFoldASCII(type, "Oth L")) {
          section = Section::Txn;
          statements.push_back(Statement{account, {}});
        } else if (EqualFoldASCII(type, "Invst")) {
          return Failf("line {}: investment sections (!Type:Invst) are not supported", line_no);
        } else {
          section = Section::Skip;
        }
      } else if (EqualFoldASCII(head, "Account")) {
        section = Section::Account;
      } else if (StartsFold(head, "Option:") || StartsFold(head, "Clear:")) {
        // Switches for the importing program; they start no section.
      } else {
        section = Section::Skip;
      }
      continue;
    }

    char code = line[0];
    std::string_view value = line.substr(1);
    switch (section) {
      case Section::None:
        return Failf("line {}: expected a !Type header, found {}", line_no, Quote(line));
      case Section::Skip:
        continue;
      case Section::Account:
        if (code == 'N')
          listed_account = CleanText(value);
        if (code == '^')
          account = listed_account;
        continue;
      case Section::Txn:
        break;
    }
    if (code == '^') {
      if (!has_date)
        return Failf("line {}: record has no D (date) line", line_no);
      if (!has_t && !has_u)
        return Failf("line {}: record has no T (amount) line", line_no);
      const std::string& amount_text = has_t ? cur.amount : u_amount;
      auto amount = NormalizeAmount(amount_text, DecimalMark::Guess);
      if (!amount) {
        return Failf("line {}: {}", has_t ? cur.amount_line : u_line, amount.error().message);
      }
      cur.amount = std::move(*amount);
      pendings.push_back(std::move(cur));
      owner.push_back(statements.size() - 1);
      cur = Pending{};
      open = has_date = has_t = has_u = false;
      continue;
    }
    open = true;
    switch (code) {
      case 'D':
        if (!SplitDate(value, cur.date)) {
          return Failf("line {}: invalid date {}", line_no, Quote(TrimSpace(value)));
        }
        cur.raw_date = TrimSpace(value);
        cur.date_line = line_no;
        has_date = true;
        break;
      case 'T':
        cur.amount = value;
        cur.amount_line = line_no;
        has_t = true;
        break;
      case 'U':
        u_amount = value;
        u_line = line_no;
        has_u = true;
        break;
      case 'P':
        cur.payee = CleanText(value);
        break;
      case 'M':
        cur.memo = CleanText(value);
        break;
      default:
        break;  // check number, cleared status, category, address, splits
    }
  }
  if (open)
    return Fail("the file ends inside a record (no closing ^)");

  // Month first unless some slash date only reads day first.
  bool slash_day_first = options.Order == DateOrder::DMY;
  if (options.Order == DateOrder::Auto) {
    bool month_first_ok = true;
    for (const Pending& p : pendings) {
      if (!p.date.iso && !p.date.dotted && Resolve(p.date, false).empty())
        month_first_ok = false;
    }
    slash_day_first = !month_first_ok;
  }
  for (std::size_t i = 0; i < pendings.size(); ++i) {
    Pending& p = pendings[i];
    bool day_first = p.date.dotted ? options.Order != DateOrder::MDY : slash_day_first;
    std::string date = Resolve(p.date, day_first);
    if (date.empty())
      return Failf("line {}: invalid date {}", p.date_line, Quote(p.raw_date));
    statements[owner[i]].Records.push_back(
        Record{std::move(date), JoinDescription(p.payee, p.memo), std::move(p.amount)});
  }
  return SelectAccount(std::move(statements), options.Account);
}

}  // namespace orvex::extractors

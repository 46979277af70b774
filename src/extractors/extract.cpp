// Text handling shared by the extractors: output CSV, character sets,
// descriptions, amounts and dates.
#include "extractors/extract.h"

#include <algorithm>
#include <iterator>

#include "base/calendar.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::extractors {
namespace {

// Appends one CSV field, quoted when it holds a comma, a quote or a line break and plain
// otherwise. Inside quotes a quote is doubled: A "B" becomes "A ""B""".
void appendField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
}

// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr char16_t kCP1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Tests ASCII digits directly, which also holds for negative char values, unlike std::isdigit,
// whose argument must fit an unsigned char.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The no-break spaces that some writers group digits with, as plain spaces.
std::string plainSpaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Matches the UTF-8 bytes of U+00A0, and below those of U+202F. Near the end substr returns
    // fewer bytes, which simply do not match. The extra steps of i skip the remaining bytes of the
    // character.
    if (s.substr(i, 2) == "\xC2\xA0") {
      out += ' ';
      i += 1;
    } else if (s.substr(i, 3) == "\xE2\x80\xAF") {
      out += ' ';
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The decimal mark of a text of digits, marks and spaces goes into `decimal`
// (npos: none); false when the text cannot be an amount of that style.
bool pointMark(std::string_view s, std::size_t& decimal) {
  // A comma is refused outright instead of being read as grouping, so 1,234.50 is no amount in
  // this style.
  if (s.find(',') != std::string_view::npos || std::count(s.begin(), s.end(), '.') > 1)
    return false;
  decimal = s.find('.');
  return true;
}

// Every grouping character before `end` is a space or a mark other than the
// decimal one, with one to three digits before the first and three after each.
bool validGroups(std::string_view s, std::size_t end, char decimalMark) {
  std::size_t run = 0;
  bool first = true;
  for (std::size_t i = 0; i < end; ++i) {
    if (isDigit(s[i])) {
      ++run;
      continue;
    }
    // In 1,234.56 the comma follows a run of one digit, which is allowed for the first group; any
    // later separator needs a run of exactly three. A second decimal mark, as in 1.234.56, is
    // refused here.
    if (s[i] == decimalMark || (first ? run < 1 || run > 3 : run != 3))
      return false;
    first = false;
    run = 0;
  }
  // Without any separator the length of the digits does not matter; with one, the last group must
  // be complete.
  return first || run == 3;
}

// Takes the last mark as the decimal one and checks the grouping before it. 1,234.56 gives
// position 5; 1 234 has no mark and is checked as groups alone; 1,006 is refused as ambiguous.
bool lastMark(std::string_view s, std::size_t& decimal) {
  std::size_t marks = 0, spaces = 0, last = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.' || s[i] == ',') {
      ++marks;
      last = i;
    } else if (s[i] == ' ') {
      ++spaces;
    }
  }
  std::size_t tail = marks == 0 ? 0 : s.size() - last - 1;  // digits after the last mark
  if (marks == 1 && spaces == 0) {
    // A lone comma before three digits may group thousands as well (1,006).
    decimal = last;
    return !(s[last] == ',' && tail == 3);
  }
  if (marks > 0) {
    if (tail < 1 || tail > 2)
      return false;
    decimal = last;
  }
  // Without a mark the whole text is checked, and the character 0 stands in as a decimal mark that
  // cannot match.
  return validGroups(s, marks > 0 ? decimal : s.size(), marks > 0 ? s[decimal] : 0);
}

// More lenient than lastMark: an ambiguous text is decided, not refused. 1.234,56 splits at the
// comma, 1,234 is a whole number, and 1,234,567 has several marks of one kind, which count as
// grouping and leave `decimal` at npos.
bool guessMark(std::string_view s, std::size_t& decimal) {
  std::size_t points = 0, commas = 0, last = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.' || s[i] == ',') {
      (s[i] == '.' ? points : commas)++;
      last = i;
    }
  }
  if (points > 0 && commas > 0) {
    // The later kind is the decimal mark, and it may occur only once.
    decimal = last;
    return (s[last] == '.' ? points : commas) == 1;
  }
  if (points + commas == 1) {
    // One comma followed by exactly three digits groups thousands (1,234);
    // any other single mark is the decimal mark.
    std::string_view rest = s.substr(last + 1);
    bool grouping =
        s[last] == ',' && rest.size() == 3 && std::all_of(rest.begin(), rest.end(), isDigit);
    if (!grouping)
      decimal = last;
  }
  return true;
}

// The switch has no default label, so compilers that warn about unhandled enumerators can point
// out a new kind that lacks a word here.
std::string_view investWord(InvestKind kind) {
  switch (kind) {
    case InvestKind::Buy:
      return "Buy";
    case InvestKind::Sell:
      return "Sell";
    case InvestKind::Dividend:
      return "Dividend";
    case InvestKind::Interest:
      return "Interest";
    case InvestKind::LongTermGain:
      return "Long-term capital gain";
    case InvestKind::MidTermGain:
      return "Mid-term capital gain";
    case InvestKind::ShortTermGain:
      return "Short-term capital gain";
    case InvestKind::Income:
      return "Income";
    case InvestKind::Expense:
      return "Expense";
    case InvestKind::MarginInterest:
      return "Margin interest";
    case InvestKind::ReturnOfCapital:
      return "Return of capital";
    case InvestKind::TransferIn:
      return "Transfer in";
    case InvestKind::TransferOut:
      return "Transfer out";
    case InvestKind::Cash:
      return "Cash";
  }
  return "";
}

}  // namespace

// Picks one account's statements and flattens them into records. Statements without an id count as
// an account of their own, shown as (no id). Without a choice there may be one distinct account at
// most; a chosen one must exist in the file.
Result<std::vector<Record>> SelectAccount(std::vector<Statement> statements,
                                          const std::string& wanted) {
  std::vector<std::string> accounts;  // distinct, in file order
  for (const Statement& st : statements) {
    if (std::find(accounts.begin(), accounts.end(), st.Account) == accounts.end()) {
      accounts.push_back(st.Account);
    }
  }
  std::vector<std::string> shown = accounts;
  for (std::string& a : shown) {
    if (a.empty())
      a = "(no id)";
  }
  if (wanted.empty() && accounts.size() > 1) {
    return Failf("the file holds statements of several accounts {}; choose one with --account",
                 FormatList(shown));
  }
  if (!wanted.empty() && std::find(accounts.begin(), accounts.end(), wanted) == accounts.end()) {
    return Failf("no statement of account {} in the file (it holds {})", Quote(wanted),
                 FormatList(shown));
  }
  std::vector<Record> out;
  // The first and last matching statement in file order, not by date. Several statements of one
  // account are treated as one run: period start and opening come from the first, period end and
  // closing from the last. The pointers stay valid because the vector is not resized below.
  const Statement* first = nullptr;
  const Statement* last = nullptr;
  for (Statement& st : statements) {
    if (!wanted.empty() && st.Account != wanted)
      continue;
    if (first == nullptr)
      first = &st;
    last = &st;
  }
  if (first == nullptr)
    return out;
  if (!first->From.empty() && !last->To.empty())
    out.push_back(Record{"!period", first->From, last->To});
  if (!first->Opening.empty())
    out.push_back(Record{"!opening", "", first->Opening});
  for (Statement& st : statements) {
    if (!wanted.empty() && st.Account != wanted)
      continue;
    // Moves the records out but leaves the statement's other fields, so last->Closing can still be
    // read afterwards.
    std::move(st.Records.begin(), st.Records.end(), std::back_inserter(out));
  }
  if (!last->Closing.empty())
    out.push_back(Record{"!closing", "", last->Closing});
  return out;
}

// Writes one line per record without a header. The stated records use the same three columns, so a
// period has its start in the description column and its end in the amount column.
std::string FormatCSV(const std::vector<Record>& records) {
  std::string out;
  out.reserve(records.size() * 48);
  for (const Record& r : records) {
    appendField(out, r.Date);
    out += ',';
    appendField(out, r.Description);
    out += ',';
    appendField(out, r.Amount);
    out += '\n';
  }
  return out;
}

// Returns valid UTF-8 unchanged and otherwise reads the whole text as Windows-1252. The choice is
// made once for the text: a single invalid byte means that multi-byte characters elsewhere in it
// are converted byte by byte too.
std::string ToUTF8(std::string_view bytes) {
  bool valid = true;
  for (std::size_t pos = 0; pos < bytes.size() && valid;) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    DecodeRune(bytes, pos, &valid);
  }
  if (valid)
    return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else if (b < 0xA0) {
      char16_t c = kCP1252High[b - 0x80];
      AppendRune(out, c == 0 ? kReplacementChar : c);
    } else {
      // From 0xA0 up, Windows-1252 bytes equal their Unicode code points, so no table is needed.
      AppendRune(out, b);
    }
  }
  return out;
}

// Trims the text and turns each inner run of white space into one plain space. A space is held
// back until the next visible character, so none is written at the start or the end.
std::string CleanText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool space = false;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    char32_t c = DecodeRune(s, pos);
    if (IsSpace(c)) {
      space = !out.empty();
      continue;
    }
    if (space)
      out += ' ';
    space = false;
    // Copies the source bytes and not the decoded character, so the text itself is not altered.
    out.append(s.substr(start, pos - start));
  }
  return out;
}

std::string JoinDescription(std::string_view name, std::string_view memo) {
  if (name.empty())
    return std::string(memo);
  if (memo.empty() || memo == name)
    return std::string(name);
  std::string out(name);
  out += " - ";
  out += memo;
  return out;
}

// With a security the result is the kind and the security, then the memo, and the name is not
// used. Without one, name and memo are joined, and the kind's word is used just when both are
// empty.
std::string InvestDescription(InvestKind kind, std::string_view security, std::string_view name,
                              std::string_view memo) {
  std::string_view word = investWord(kind);
  if (security.empty()) {
    std::string described = JoinDescription(name, memo);
    return described.empty() ? std::string(word) : described;
  }
  std::string what(word);
  what += ' ';
  what += security;
  return JoinDescription(what, memo);
}

// Brings an amount to plain form: digits, a point if there is a fraction, a leading minus if
// negative. It works on text, so nothing is rounded. In Guess style 1'234,50 becomes 1234.50. The
// error quotes the text as it was passed in. The view `s` points into `spaced`, which must
// therefore outlive it.
Result<std::string> NormalizeAmount(std::string_view text, DecimalMark mark, bool allowSign) {
  auto invalid = [&] { return Failf("invalid amount {}", Quote(text)); };
  std::string spaced = mark == DecimalMark::Point ? std::string(text) : plainSpaces(text);
  std::string_view s = TrimSpace(spaced);
  bool negative = false;
  if (allowSign && !s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  bool groupsWithSpaces = mark != DecimalMark::Point;
  for (char c : s) {
    bool ok = isDigit(c) || c == '.' || c == ',' || (groupsWithSpaces && c == ' ') ||
              (mark == DecimalMark::Guess && c == '\'');
    if (!ok)
      return invalid();
  }
  std::size_t decimal = std::string_view::npos;  // position of the decimal mark in s
  bool found = mark == DecimalMark::Point      ? pointMark(s, decimal)
               : mark == DecimalMark::LastMark ? lastMark(s, decimal)
                                               : guessMark(s, decimal);
  if (!found)
    return invalid();
  std::string whole, frac;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Drops grouping characters and the decimal mark itself; a digit's position relative to the
    // mark decides which part it joins.
    if (!isDigit(s[i]))
      continue;
    (decimal != std::string_view::npos && i > decimal ? frac : whole) += s[i];
  }
  if (whole.empty() && frac.empty())
    return invalid();
  std::size_t lead = whole.find_first_not_of('0');
  // Strips leading zeros but keeps one digit: 007.50 becomes 7.50 and .5 becomes 0.5.
  whole = lead == std::string::npos ? "0" : whole.substr(lead);
  // Zero gets no minus sign, so -0.00 becomes 0.00.
  bool zero = whole == "0" && frac.find_first_not_of('0') == std::string::npos;
  std::string out = negative && !zero ? "-" : "";
  out += whole;
  if (!frac.empty()) {
    out += '.';
    out += frac;
  }
  return out;
}

// Flips the sign of an amount in the form NormalizeAmount returns: 10.00 becomes -10.00 and back.
// Zero and empty text are returned as they are.
std::string Negate(std::string_view amount) {
  if (!amount.empty() && amount[0] == '-')
    return std::string(amount.substr(1));
  if (amount.find_first_not_of("0.") == std::string_view::npos)
    return std::string(amount);
  // Appended, not "-" + ...: GCC 12 at -O3 misreads that as an overlapping copy.
  std::string out;
  out.reserve(amount.size() + 1);
  out += '-';
  out += amount;
  return out;
}

// Returns an empty text for a date that does not exist or a year outside 1 to 9999, and callers
// test for that. The -1 that isoDatePart passes for a year with a non-digit is caught by the range
// check.
std::string ISODate(int year, int month, int day) {
  const auto d = year >= 1 && year <= 9999 ? MakeDay(year, month, day) : std::nullopt;
  return d ? ISOText(*d) : "";
}

// Gives the line number, from 1, by counting the newlines before the offset. The offset is clamped
// first, since an iterator past the end would be undefined; an offset at the end after a final
// newline counts as the next line.
int LineAt(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

}  // namespace orvex::extractors

// Text handling shared by the extractors: output CSV, character sets,
// descriptions, amounts and dates.
#include "extractors/extract.h"

#include <algorithm>
#include <iterator>

#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::extractors {
namespace {

void AppendField(std::string& out, std::string_view field) {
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

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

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
  for (Statement& st : statements) {
    if (!wanted.empty() && st.Account != wanted)
      continue;
    if (out.empty()) {
      out = std::move(st.Records);
    } else {
      std::move(st.Records.begin(), st.Records.end(), std::back_inserter(out));
    }
  }
  return out;
}

std::string FormatCSV(const std::vector<Record>& records) {
  std::string out;
  out.reserve(records.size() * 48);
  for (const Record& r : records) {
    AppendField(out, r.Date);
    out += ',';
    AppendField(out, r.Description);
    out += ',';
    AppendField(out, r.Amount);
    out += '\n';
  }
  return out;
}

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
      AppendRune(out, b);
    }
  }
  return out;
}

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

Result<std::string> NormalizeAmount(std::string_view text, DecimalMark mark, bool allow_sign) {
  auto invalid = [&] { return Failf("invalid amount {}", Quote(text)); };
  std::string_view s = TrimSpace(text);
  bool negative = false;
  if (allow_sign && !s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::string digits;  // the number without separators
  digits.reserve(s.size());
  std::size_t points = 0, commas = 0, last_sep = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (IsDigit(c))
      continue;
    if (c == '.' || c == ',') {
      (c == '.' ? points : commas)++;
      last_sep = i;
    } else if (!(mark == DecimalMark::Guess && (c == ' ' || c == '\''))) {
      return invalid();
    }
  }
  // Position of the decimal mark in s, or npos.
  std::size_t decimal = std::string_view::npos;
  switch (mark) {
    case DecimalMark::Point:
      if (commas > 0 || points > 1)
        return invalid();
      decimal = points == 1 ? last_sep : decimal;
      break;
    case DecimalMark::PointOrComma:
      if (points + commas > 1)
        return invalid();
      decimal = last_sep;
      break;
    case DecimalMark::Guess:
      if (points > 0 && commas > 0) {
        // The later kind is the decimal mark, and it may occur only once.
        if ((s[last_sep] == '.' ? points : commas) != 1)
          return invalid();
        decimal = last_sep;
      } else if (points + commas == 1) {
        // One comma followed by exactly three digits groups thousands
        // (1,234); any other single mark is the decimal mark.
        std::string_view rest = s.substr(last_sep + 1);
        bool grouping = s[last_sep] == ',' && rest.size() == 3 &&
                        std::all_of(rest.begin(), rest.end(), IsDigit);
        decimal = grouping ? decimal : last_sep;
      }
      break;
  }
  std::string whole, frac;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!IsDigit(s[i]))
      continue;
    (decimal != std::string_view::npos && i > decimal ? frac : whole) += s[i];
  }
  if (whole.empty() && frac.empty())
    return invalid();
  std::size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? "0" : whole.substr(lead);
  bool zero = whole == "0" && frac.find_first_not_of('0') == std::string::npos;
  std::string out = negative && !zero ? "-" : "";
  out += whole;
  if (!frac.empty()) {
    out += '.';
    out += frac;
  }
  return out;
}

std::string Negate(std::string_view amount) {
  if (!amount.empty() && amount[0] == '-')
    return std::string(amount.substr(1));
  if (amount.find_first_not_of("0.") == std::string_view::npos)
    return std::string(amount);
  return "-" + std::string(amount);
}

std::string ISODate(int year, int month, int day) {
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) {
    return "";
  }
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap)
    return "";
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

int LineAt(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

}  // namespace orvex::extractors

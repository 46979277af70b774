// Reading dates written in the reference-date notation. Only the calendar
// date is kept; times, weekdays and zones are read so that the whole text is
// consumed, and checked for range, but do not change the date.
#include "parser/layout.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "base/calendar.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::parser {
namespace {

// None is what elementAt returns for literal text. Elements that differ only in zero padding, such
// as Day and ZeroDay, share one branch in ParseDate and differ in whether a single digit is
// accepted.
enum class elem {
  None,
  LongMonth,    // January
  Month,        // Jan
  NumMonth,     // 1
  ZeroMonth,    // 01
  LongWeekDay,  // Monday
  WeekDay,      // Mon
  Day,          // 2
  UnderDay,     // _2
  ZeroDay,      // 02
  Hour,         // 15
  Hour12,       // 3
  ZeroHour12,   // 03
  Minute,       // 4
  ZeroMinute,   // 04
  Second,       // 5
  ZeroSecond,   // 05
  LongYear,     // 2006
  Year,         // 06
  PmUpper,      // PM
  PmLower,      // pm
  Tz,           // MST
  IsoTz,        // Z0700 and its variants: 'Z' or a numeric offset
  NumTz,        // -0700 and its variants
  FracZeros,    // .000: exactly that many digits
  FracNines,    // .999: optional digits
};

// The offset's shape: digits of hours, minutes, seconds and whether colons
// separate them.
struct tzShape {
  // All false means hours alone, as in "-07". The shape of "-07:00" has minutes and colons set,
  // that of "-070000" has minutes and seconds.
  bool minutes = false, seconds = false, colons = false;
};

// len counts the bytes the element takes in the layout, not in the text being parsed; callers move
// on by it. shape matters only for the two numeric zone kinds, fracDigits only for the fractions.
struct element {
  elem kind = elem::None;
  std::size_t len = 0;
  tzShape shape;
  std::size_t fracDigits = 0;
};

// The order is part of the result: ParseDate takes index + 1 as the month. The short form is cut
// from the same names, so the first three letters of each must stay distinct.
constexpr std::array<std::string_view, 12> kLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// A two-digit year at or above this is in the 1900s, below it in the 2000s.
constexpr int kCenturyPivot = 69;

// An index past the end is simply no digit, so the scanning loops below need no bounds check of
// their own.
bool isDigit(std::string_view s, std::size_t i) {
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// substr clips at the end, so a word longer than what is left does not match. i itself must not
// exceed s.size(), where substr would throw.
bool at(std::string_view s, std::size_t i, std::string_view word) {
  return s.substr(i, word.size()) == word;
}

// The element that starts at layout[i], if any.
element elementAt(std::string_view l, std::size_t i) {
  const auto tzAt = [&](char lead) -> element {
    const elem kind = lead == 'Z' ? elem::IsoTz : elem::NumTz;
    const std::string z(1, lead);
    // Longer forms are tried before their own prefixes. If "-07" came first, "-0700" would end
    // after three bytes and its "00" would become literal text.
    if (at(l, i, z + "070000"))
      return {kind, 7, {true, true, false}};
    if (at(l, i, z + "07:00:00"))
      return {kind, 9, {true, true, true}};
    if (at(l, i, z + "0700"))
      return {kind, 5, {true, false, false}};
    if (at(l, i, z + "07:00"))
      return {kind, 6, {true, false, true}};
    if (at(l, i, z + "07"))
      return {kind, 3, {}};
    // Reached by a plain dash too: in "2006-01-02" the text at the first dash is "-01", no zone
    // form, so the dash stays a literal.
    return {};
  };
  switch (l[i]) {
    case 'J':
      if (at(l, i, "January"))
        return {elem::LongMonth, 7};
      if (at(l, i, "Jan"))
        return {elem::Month, 3};
      break;
    case 'M':
      if (at(l, i, "Monday"))
        return {elem::LongWeekDay, 6};
      if (at(l, i, "Mon"))
        return {elem::WeekDay, 3};
      if (at(l, i, "MST"))
        return {elem::Tz, 3};
      break;
    case '0':
      // The second digit indexes the table: "02" gives index 1, ZeroDay. "00" and "07" are outside
      // it and stay literal.
      if (i + 1 < l.size() && l[i + 1] >= '1' && l[i + 1] <= '6') {
        constexpr elem kTwoDigit[] = {elem::ZeroMonth,  elem::ZeroDay,    elem::ZeroHour12,
                                      elem::ZeroMinute, elem::ZeroSecond, elem::Year};
        return {kTwoDigit[l[i + 1] - '1'], 2};
      }
      break;
    case '1':
      if (at(l, i, "15"))
        return {elem::Hour, 2};
      return {elem::NumMonth, 1};
    case '2':
      // The year must be tried before the single "2"; otherwise "2006" would start with a day
      // element.
      if (at(l, i, "2006"))
        return {elem::LongYear, 4};
      return {elem::Day, 1};
    case '_':
      // "_2006" is a literal underscore before the year.
      if (at(l, i, "_2") && !at(l, i, "_2006"))
        return {elem::UnderDay, 2};
      break;
    case '3':
      return {elem::Hour12, 1};
    case '4':
      return {elem::Minute, 1};
    case '5':
      return {elem::Second, 1};
    case 'P':
      if (at(l, i, "PM"))
        return {elem::PmUpper, 2};
      break;
    case 'p':
      if (at(l, i, "pm"))
        return {elem::PmLower, 2};
      break;
    case '-':
    case 'Z':
      return tzAt(l[i]);
    case '.':
    case ',':
      // A run of one repeated digit counts as a fraction only when no other digit follows. ".000"
      // gives len 4 and fracDigits 3. In "02.01.2006" the dot is followed by "0" and then "1", so
      // it remains a separator and "01" is read as the month.
      if (i + 1 < l.size() && (l[i + 1] == '0' || l[i + 1] == '9')) {
        const char c = l[i + 1];
        std::size_t j = i + 1;
        while (j < l.size() && l[j] == c)
          ++j;
        if (!isDigit(l, j)) {
          return {c == '0' ? elem::FracZeros : elem::FracNines, j - i, {}, j - i - 1};
        }
      }
      break;
    default:
      break;
  }
  return {};
}

// One or two digits (exactly two when fixed) from the front of v.
bool getnum(std::string_view& v, bool fixed, int& out) {
  // Takes at most two digits: "7." gives 7, "123" gives 12 and leaves "3". On failure neither v
  // nor out is touched, which the month branch of ParseDate relies on.
  if (!isDigit(v, 0))
    return false;
  if (!isDigit(v, 1)) {
    if (fixed)
      return false;
    out = v[0] - '0';
    v.remove_prefix(1);
    return true;
  }
  out = (v[0] - '0') * 10 + (v[1] - '0');
  v.remove_prefix(2);
  return true;
}

// Takes exactly n digits and leaves any further ones in v. On failure v is unchanged, but out may
// hold the digits read so far, so callers must check the result before using it.
bool digitsN(std::string_view& v, std::size_t n, int& out) {
  if (v.size() < n)
    return false;
  out = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (!isDigit(v, k))
      return false;
    out = out * 10 + (v[k] - '0');
  }
  v.remove_prefix(n);
  return true;
}

// Index of the name (or its first three letters) at the front of v.
template <std::size_t N>
int lookup(std::string_view& v, const std::array<std::string_view, N>& names, bool shortForm) {
  // Case is ignored for ASCII letters. The short form consumes just three letters, so "January"
  // read against "Jan" leaves "uary" for the next literal to reject. When nothing matches, v is
  // unchanged.
  for (std::size_t k = 0; k < N; ++k) {
    const std::string_view name = shortForm ? names[k].substr(0, 3) : names[k];
    if (v.size() >= name.size() && EqualFoldASCII(v.substr(0, name.size()), name)) {
      v.remove_prefix(name.size());
      return static_cast<int>(k);
    }
  }
  return -1;
}

bool numericOffset(std::string_view& v, tzShape s) {
  if (v.empty() || (v[0] != '+' && v[0] != '-'))
    return false;
  // Works on a copy and stores it back only after every part has passed, so a failed offset leaves
  // v at its sign. The values are checked and then dropped, since the date does not depend on
  // them.
  std::string_view r = v.substr(1);
  int hh = 0, mm = 0, ss = 0;
  if (!digitsN(r, 2, hh))
    return false;
  if (s.minutes) {
    if (s.colons && (r.empty() || r[0] != ':'))
      return false;
    if (s.colons)
      r.remove_prefix(1);
    if (!digitsN(r, 2, mm))
      return false;
  }
  if (s.seconds) {
    if (s.colons && (r.empty() || r[0] != ':'))
      return false;
    if (s.colons)
      r.remove_prefix(1);
    if (!digitsN(r, 2, ss))
      return false;
  }
  if (hh > 24 || mm > 60 || ss > 60)
    return false;
  v = r;
  return true;
}

// A zone abbreviation such as MST, CEST or UTC, or GMT with an offset.
bool zoneName(std::string_view& v) {
  if (at(v, 0, "UTC")) {
    v.remove_prefix(3);
    return true;
  }
  if (at(v, 0, "GMT")) {
    v.remove_prefix(3);
    // The offset is one or two digits: "GMT+3" is consumed whole, while "GMT+100" reads 10 and
    // leaves a "0". A sign without a digit fails, after v has already moved past "GMT".
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
      std::size_t n = 1;
      int h = 0;
      while (isDigit(v, n) && n < 3)
        h = h * 10 + (v[n++] - '0');
      if (n == 1 || h > 23)
        return false;
      v.remove_prefix(n);
    }
    return true;
  }
  // Only the length of the capital run and its last letter decide, not a list of zones: any three
  // letters pass, four or five must end in T, as CEST does, with WITA as the one exception.
  std::size_t upper = 0;
  while (upper < v.size() && v[upper] >= 'A' && v[upper] <= 'Z')
    ++upper;
  if (upper == 3 || (upper == 4 && (v[3] == 'T' || at(v, 0, "WITA"))) ||
      (upper == 5 && v[4] == 'T')) {
    v.remove_prefix(upper);
    return true;
  }
  return false;
}

}  // namespace

// Returns the first part missing in the order year, month, day, or an empty view when all three
// are there. CheckLayout matches these exact phrases against its hint table, so the two must
// change together.
std::string_view LayoutLacks(std::string_view layout) {
  bool year = false, month = false, day = false;
  // Moving on by the whole element keeps its digits from being read again: the "2" of "2006" must
  // not count as a day.
  for (std::size_t i = 0; i < layout.size();) {
    const element e = elementAt(layout, i);
    if (e.kind == elem::None) {
      ++i;
      continue;
    }
    year = year || e.kind == elem::LongYear || e.kind == elem::Year;
    month = month || e.kind == elem::LongMonth || e.kind == elem::Month ||
            e.kind == elem::NumMonth || e.kind == elem::ZeroMonth;
    day = day || e.kind == elem::Day || e.kind == elem::UnderDay || e.kind == elem::ZeroDay;
    i += e.len;
  }
  if (!year)
    return "a year";
  if (!month)
    return "a month";
  if (!day)
    return "a day";
  return {};
}

Status CheckLayout(std::string_view slug, std::string_view where, std::string_view layout) {
  const std::string_view lacks = LayoutLacks(layout);
  if (lacks.empty())
    return {};
  // The keys repeat LayoutLacks's return values. The message drops their article with substr(2),
  // so "a year" is printed as "year".
  static constexpr std::string_view kHints[][2] = {
      {"a year", "2006 (or 06)"}, {"a month", "01, 1 or Jan"}, {"a day", "02 or 2"}};
  std::string_view hint;
  for (const auto& h : kHints) {
    if (h[0] == lacks)
      hint = h[1];
  }
  return Failf("account {}: {} layout {} has no {}; write {} where the statement writes it", slug,
               where, Quote(layout), lacks.substr(2), hint);
}

// Walks layout and text together: literal text must match, then the next element consumes its
// value from v. With "02.01.2006" and "31.12.2024" it reads day 31, ".", month 12, ".", year 2024
// and returns "2024-12-31". If an element occurs twice, the later value stands.
Result<std::string> ParseDate(std::string_view layout, std::string_view text) {
  const auto cannot = [&](std::string_view valueElem, std::string_view layoutElem) {
    return Failf("parsing time {} as {}: cannot parse {} as {}", QuoteClip(text), Quote(layout),
                 QuoteClip(valueElem), Quote(layoutElem));
  };
  const auto outOfRange = [&](std::string_view what) {
    return Failf("parsing time {}: {} out of range", QuoteClip(text), what);
  };

  // -1 marks a month or day that was never read, told apart from a 0 in the text. The year has no
  // such mark and stays 0 if the layout shows none.
  int year = 0, month = -1, day = -1;
  std::string_view v = text;
  std::size_t lp = 0;  // position in the layout
  for (;;) {
    std::size_t i = lp;
    element e;
    // Stops at the next element or at the layout's end. Only the latter leaves e as None, which is
    // what ends the outer loop once the last literal has matched.
    for (; i < layout.size(); ++i) {
      e = elementAt(layout, i);
      if (e.kind != elem::None)
        break;
    }
    // Literal characters before the element must appear exactly.
    const std::string_view literal = layout.substr(lp, i - lp);
    if (!v.starts_with(literal))
      return cannot(v, literal);
    v.remove_prefix(literal.size());
    if (e.kind == elem::None)
      break;

    const std::string_view elemText = layout.substr(i, e.len);
    lp = i + e.len;
    // Some branches move v before they fail, such as the space of UnderDay or the "GMT" of a zone.
    // The error quotes this saved position, so it shows the value from its start.
    const std::string_view hold = v;
    bool ok = true;
    int n = 0;
    switch (e.kind) {
      case elem::LongYear:
        ok = digitsN(v, 4, year);
        break;
      case elem::Year:
        ok = digitsN(v, 2, n);
        // With the pivot at 69, "69" becomes 1969 and "68" becomes 2068.
        year = n >= kCenturyPivot ? 1900 + n : 2000 + n;
        break;
      case elem::LongMonth:
      case elem::Month:
        n = lookup(v, kLongMonths, e.kind == elem::Month);
        ok = n >= 0;
        // A failed lookup makes this 0, but ok is then false and the function returns before the
        // month is used.
        month = n + 1;
        break;
      case elem::NumMonth:
      case elem::ZeroMonth:
        ok = getnum(v, e.kind == elem::ZeroMonth, month);
        // The range is tested only after a successful read; otherwise the initial -1 would turn
        // unreadable text into an "out of range" error.
        if (ok && (month < 1 || month > 12))
          return outOfRange("month");
        break;
      case elem::LongWeekDay:
      case elem::WeekDay:
        ok = lookup(v, kLongDays, e.kind == elem::WeekDay) >= 0;
        break;
      case elem::Day:
      case elem::UnderDay:
      case elem::ZeroDay:
        // The padding space is optional and only one is taken, so " 5", "5" and "15" all pass.
        if (e.kind == elem::UnderDay && !v.empty() && v[0] == ' ')
          v.remove_prefix(1);
        // No range check here, because the month and year that limit the day may come later in the
        // layout. MakeDay judges it after the loop.
        ok = getnum(v, e.kind == elem::ZeroDay, day);
        break;
      case elem::Hour:
        ok = getnum(v, false, n);
        if (ok && n > 23)
          return outOfRange("hour");
        break;
      case elem::Hour12:
      case elem::ZeroHour12:
        ok = getnum(v, e.kind == elem::ZeroHour12, n);
        if (ok && n > 12)
          return outOfRange("hour");
        break;
      case elem::Minute:
      case elem::ZeroMinute:
        ok = getnum(v, e.kind == elem::ZeroMinute, n);
        if (ok && n > 59)
          return outOfRange("minute");
        break;
      case elem::Second:
      case elem::ZeroSecond: {
        ok = getnum(v, e.kind == elem::ZeroSecond, n);
        if (ok && n > 59)
          return outOfRange("second");
        // Fractional seconds the layout does not show are read as well,
        // unless the layout's next element is the fraction itself.
        const bool fracNext =
            lp < layout.size() && (elementAt(layout, lp).kind == elem::FracZeros ||
                                   elementAt(layout, lp).kind == elem::FracNines);
        // With layout "15:04:05" the text "10:20:30.123" loses its ".123" here. A separator
        // without a digit after it is left alone, as it may belong to the layout's next literal.
        if (ok && !fracNext && v.size() >= 2 && (v[0] == '.' || v[0] == ',') && isDigit(v, 1)) {
          std::size_t k = 2;
          while (isDigit(v, k))
            ++k;
          v.remove_prefix(k);
        }
        break;
      }
      case elem::PmUpper:
        ok = at(v, 0, "PM") || at(v, 0, "AM");
        if (ok)
          v.remove_prefix(2);
        break;
      case elem::PmLower:
        ok = at(v, 0, "pm") || at(v, 0, "am");
        if (ok)
          v.remove_prefix(2);
        break;
      case elem::Tz:
        ok = zoneName(v);
        break;
      case elem::IsoTz:
        // This break leaves the switch with ok still true; without a 'Z', the text must carry an
        // offset in the layout's shape.
        if (!v.empty() && v[0] == 'Z') {
          v.remove_prefix(1);
          break;
        }
        ok = numericOffset(v, e.shape);
        break;
      case elem::NumTz:
        ok = numericOffset(v, e.shape);
        break;
      case elem::FracZeros:
        // The size test leaves room for the separator plus the digits: ".000" needs at least four
        // bytes. A fourth digit in the text is not consumed and has to match what follows in the
        // layout.
        ok = v.size() > e.fracDigits && (v[0] == '.' || v[0] == ',');
        for (std::size_t k = 1; ok && k <= e.fracDigits; ++k)
          ok = isDigit(v, k);
        if (ok)
          v.remove_prefix(e.fracDigits + 1);
        break;
      case elem::FracNines:
        // A missing fraction is no failure, and the number of nines does not limit how many digits
        // are consumed.
        if (v.size() >= 2 && (v[0] == '.' || v[0] == ',') && isDigit(v, 1)) {
          std::size_t k = 1;
          while (isDigit(v, k))
            ++k;
          v.remove_prefix(k);
        }
        break;
      case elem::None:
        break;
    }
    if (!ok)
      return cannot(hold, elemText);
  }
  if (!v.empty())
    return Failf("parsing time {}: extra text: {}", QuoteClip(text), QuoteClip(v));

  // Parts the layout does not show default to the first, so "01.2006" with "03.2024" gives
  // "2024-03-01".
  if (month < 0)
    month = 1;
  if (day < 0)
    day = 1;
  // The month is already within 1 to 12 by now, so a date that MakeDay refuses is reported as a
  // day out of range.
  if (!MakeDay(year, month, day))
    return outOfRange("day");
  // Written by hand: this runs once per statement row.
  std::string iso(10, '-');
  // Writes digits from the right and pads with zeros: month 3 at offset 5 becomes "03". The dashes
  // at offsets 4 and 7 are never overwritten. The year fits its four places because at most four
  // digits were read.
  const auto put = [&](std::size_t at, int value, int width) {
    for (int k = width - 1; k >= 0; --k, value /= 10)
      iso[at + k] = static_cast<char>('0' + value % 10);
  };
  put(0, year, 4);
  put(5, month, 2);
  put(8, day, 2);
  return iso;
}

namespace {

// strftime's conversions and the reference elements they stand for.
constexpr std::pair<char, std::string_view> kStrftime[] = {
    {'d', "02"},  {'e', "_2"},    {'m', "01"},         {'Y', "2006"},     {'y', "06"},
    {'b', "Jan"}, {'h', "Jan"},   {'B', "January"},    {'a', "Mon"},      {'A', "Monday"},
    {'H', "15"},  {'I', "03"},    {'M', "04"},         {'S', "05"},       {'p', "PM"},
    {'Z', "MST"}, {'z', "-0700"}, {'F', "2006-01-02"}, {'D', "01/02/06"}, {'T', "15:04:05"},
    {'%', "%"},
};

// Letter templates ("DD.MM.YYYY", "yyyy-mm-dd"), longest first.
constexpr std::pair<std::string_view, std::string_view> kTemplate[] = {
    {"YYYY", "2006"}, {"MMMM", "January"}, {"MMM", "Jan"}, {"YY", "06"}, {"MM", "01"},
    {"DD", "02"},     {"HH", "15"},        {"SS", "05"},   {"M", "1"},   {"D", "2"},
};

// Text outside conversions is copied as it is, so "%d.%m.%Y" becomes "02.01.2006". One conversion
// missing from the table makes the whole result empty rather than partly translated; a lone '%' at
// the end is kept as a literal.
std::string fromStrftime(std::string_view layout) {
  std::string out;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (layout[i] != '%' || i + 1 == layout.size()) {
      out += layout[i];
      continue;
    }
    const char c = layout[++i];
    const auto* it = std::find_if(std::begin(kStrftime), std::end(kStrftime),
                                  [&](const auto& p) { return p.first == c; });
    if (it == std::end(kStrftime))
      return "";
    out += it->second;
  }
  return out;
}

// At each position the first table entry that fits wins, whatever its case, so the longest-first
// order keeps "YYYY" from being read as two "YY". "DD.MM.YYYY HH:MM" becomes "02.01.2006 15:04".
std::string fromTemplate(std::string_view layout) {
  std::string out;
  bool minutes = false;  // after an hour, MM is the minute
  for (std::size_t i = 0; i < layout.size();) {
    bool matched = false;
    for (const auto& [from, to] : kTemplate) {
      if (layout.size() - i >= from.size() && EqualFoldASCII(layout.substr(i, from.size()), from)) {
        // Only "MM" changes meaning after an hour; "M" and "MMM" still stand for the month. The
        // flag is never reset, so an "MM" meant as the month has to come before "HH".
        const bool minute = minutes && EqualFoldASCII(from, "MM");
        out += minute ? "04" : to;
        minutes = minutes || EqualFoldASCII(from, "HH");
        i += from.size();
        matched = true;
        break;
      }
    }
    if (!matched) {
      const char c = layout[i++];
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return "";  // a word, not a template
      out += c;
    }
  }
  return out;
}

}  // namespace

// Translates a layout in another notation, or returns an empty string when it recognises none. '%'
// is looked for first, so a strftime layout may also contain literal digits.
std::string ReferenceLayoutOf(std::string_view layout) {
  if (layout.find('%') != std::string_view::npos)
    return fromStrftime(layout);
  // The reference notation always has digits; a template has none.
  if (layout.find_first_of("0123456789") != std::string_view::npos)
    return "";
  const bool year =
      layout.find("YY") != std::string_view::npos || layout.find("yy") != std::string_view::npos;
  const bool day =
      layout.find("DD") != std::string_view::npos || layout.find("dd") != std::string_view::npos;
  // A doubled Y or D in one case is required as evidence of a template. "MMM" alone gives an empty
  // result.
  if (!year && !day)
    return "";
  return fromTemplate(layout);
}

}  // namespace orvex::parser

// Reference-date layouts, two ways.
// - Any layout and cell (input: layout, a NUL byte, cell): a date read is a
//   valid YYYY-MM-DD (the month has that day).
// - Generated (input: byte 0xFF, then bytes that choose): a calendar date is
//   written through a layout built from the notation's elements (date
//   elements in any order and style, weekday, time and zone elements with
//   values in range, separators between them); reading it back must give the
//   same date, and the same layout with a day beyond the month's end must fail.
#include <cstdio>
#include <string>
#include <vector>

#include "common.h"
#include "parser/layout.h"

namespace {

using namespace orvex::fuzz;

struct Bytes {
  std::string_view s;
  size_t i = 0;
  unsigned Next() { return i < s.size() ? static_cast<unsigned char>(s[i++]) : 0; }
};

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};
const char* const kSeps[] = {" ", "-", "/", ".", ", ", "T", " @ ", "|"};

std::string Num(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

std::string Cased(std::string word, unsigned how) {
  for (char& c : word) {
    if (how % 3 == 1)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (how % 3 == 2)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return word;
}

struct Piece {
  std::string layout, value;
  bool isDay = false;
};

// The element of `kind` for the date, with its written value.
Piece Element(unsigned kind, int y, int m, int d, Bytes& b) {
  switch (kind % 17) {
    case 0:
      return {"2006", Num(y, 4)};
    case 1:
      if (y >= 1969 && y <= 2068)
        return {"06", Num(y % 100, 2)};
      return {"2006", Num(y, 4)};
    case 2:
      return {"01", Num(m, 2)};
    case 3:
      return {"1", std::to_string(m)};
    case 4:
      return {"Jan", Cased(std::string(kMonths[m - 1]).substr(0, 3), b.Next())};
    case 5:
      return {"January", Cased(kMonths[m - 1], b.Next())};
    case 6:
      return {"02", Num(d, 2), true};
    case 7:
      return {"2", std::to_string(d), true};
    case 8:
      return {"_2", (d < 10 && b.Next() % 2 ? " " : "") + std::to_string(d), true};
    case 9:
      return {"Mon", std::string(kDays[b.Next() % 7]).substr(0, 3)};
    case 10:
      return {"Monday", kDays[b.Next() % 7]};
    case 11:
      return {"15", Num(b.Next() % 24, 2)};
    case 12:
      return {"04", Num(b.Next() % 60, 2)};
    case 13:
      return {"05", Num(b.Next() % 60, 2)};
    case 14:
      return {"-0700", std::string(b.Next() % 2 ? "+" : "-") + Num(b.Next() % 15, 2) +
                           Num(b.Next() % 60, 2)};
    case 15:
      return {"-07:00", std::string(b.Next() % 2 ? "+" : "-") + Num(b.Next() % 15, 2) + ":" +
                            Num(b.Next() % 60, 2)};
    default:
      return {"Z07:00", b.Next() % 2 ? "Z" : "+05:30"};
  }
}

void Generated(std::string_view in) {
  Bytes b{in};
  int y = 1 + static_cast<int>((b.Next() << 8 | b.Next()) % 9999);
  int m = 1 + static_cast<int>(b.Next() % 12);
  int d = 1 + static_cast<int>(b.Next() % DaysIn(y, m));
  // The three date elements in some order, with up to four others among them.
  std::vector<unsigned> kinds = {b.Next() % 2, 2 + b.Next() % 4, 6 + b.Next() % 3};
  for (unsigned n = b.Next() % 5; n > 0; --n)
    kinds.push_back(9 + b.Next() % 8);
  for (size_t i = kinds.size(); i > 1; --i)
    std::swap(kinds[i - 1], kinds[b.Next() % i]);

  std::vector<Piece> pieces;
  for (unsigned k : kinds)
    pieces.push_back(Element(k, y, m, d, b));
  auto build = [&](int day, std::string* layout) {
    std::string value;
    layout->clear();
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) {
        const char* sep = kSeps[(i * 7 + static_cast<size_t>(in.size())) % std::size(kSeps)];
        // After seconds, "." or "," and digits read as a fraction of a second.
        if (pieces[i - 1].layout == "05" && std::string_view(sep) == ".")
          sep = ":";
        *layout += sep;
        value += sep;
      }
      *layout += pieces[i].layout;
      if (pieces[i].isDay) {
        std::string dv = pieces[i].layout == "02" ? Num(day, 2) : std::to_string(day);
        value +=
            pieces[i].layout == "_2" && day < 10 && pieces[i].value.size() == 2 ? " " + dv : dv;
      } else {
        value += pieces[i].value;
      }
    }
    // A value may not begin with the optional space of _2: cells are trimmed.
    if (!value.empty() && value[0] == ' ')
      value.erase(0, 1);
    return value;
  };
  std::string layout;
  std::string cell = build(d, &layout);
  char want[16];
  std::snprintf(want, sizeof want, "%04d-%02d-%02d", y, m, d);
  auto got = orvex::parser::ParseDate(layout, cell);
  std::string ctx = "layout " + Show(layout) + " cell " + Show(cell);
  CHECK(got.has_value(), ctx + ": " + (got ? "" : got.error().message) + ", want " + want);
  CHECK(*got == want, ctx + ": got " + *got + ", want " + want);

  int beyond = DaysIn(y, m) + 1;
  if (beyond <= 31) {
    std::string badCell = build(beyond, &layout);
    auto bad = orvex::parser::ParseDate(layout, badCell);
    CHECK(!bad,
          "layout " + Show(layout) + " cell " + Show(badCell) + ": read as " + (bad ? *bad : ""));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = AsText(data, size);
  if (!in.empty() && static_cast<unsigned char>(in[0]) == 0xFF) {
    Generated(in.substr(1));
    return 0;
  }
  auto parts = SplitNUL(in, 2);
  std::string_view layout = parts[0], cell = parts.size() > 1 ? parts[1] : std::string_view();
  auto got = orvex::parser::ParseDate(layout, cell);
  if (got)
    CHECK(ValidISODate(*got),
          "layout " + Show(layout) + " cell " + Show(cell) + " gave " + Show(*got));
  return 0;
}

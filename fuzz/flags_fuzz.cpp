// The sub-command flag parser on any argument list (input: the arguments
// separated by NUL bytes), with the flag set of ls. Compared with a reference
// parser written from the flag rules (integers read like strconv's base-0
// syntax, with underscores between digits): the same values, the same
// remaining arguments, or the same failure, which is always one of the
// parser's known messages, written to the error stream followed by the
// listing.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/quote.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "common.h"

namespace {

using namespace orvex::fuzz;

struct Values {
  std::string account, month, search;
  bool untagged = false, wide = false;
  int64_t limit = 0;
  bool operator==(const Values&) const = default;
};

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Stated from the rule rather than as the parser's scan: every underscore
// stands between two digits, or between the base prefix and a digit.
bool UnderscoreOK(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+'))
    s.remove_prefix(1);
  const bool prefixed = s.size() >= 2 && s[0] == '0' &&
                        (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x');
  const bool hex = prefixed && Lower(s[1]) == 'x';
  auto digit = [&](size_t i) {
    const char c = Lower(s[i]);
    return (c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f');
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '_')
      continue;
    const bool before = (prefixed && i == 2) || (i > 0 && digit(i - 1));
    const bool after = i + 1 < s.size() && digit(i + 1);
    if (!before || !after)
      return false;
  }
  return true;
}

// "" on success, else "parse error" or "value out of range". Not a digit
// loop like the parser's: the underscores are dropped and std::from_chars
// reads the rest in the base. The first character that is no digit of the
// base is a syntax error, unless the digits before it already overflow.
std::string RefInt(std::string_view s, int64_t* out) {
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty())
    return "parse error";
  int base = 10;
  if (body[0] == '0') {
    const char prefix = body.size() >= 3 ? Lower(body[1]) : '\0';
    base = prefix == 'b' ? 2 : prefix == 'x' ? 16 : 8;
    body.remove_prefix(prefix == 'b' || prefix == 'o' || prefix == 'x' ? 2 : 1);
  }
  std::string digits;
  std::remove_copy(body.begin(), body.end(), std::back_inserter(digits), '_');
  uint64_t n = 0;
  // A lone "0" leaves no digits: zero, read as octal.
  if (!digits.empty()) {
    const char* end = digits.data() + digits.size();
    auto [stop, ec] = std::from_chars(digits.data(), end, n, base);
    if (ec == std::errc::result_out_of_range)
      return "value out of range";
    if (ec != std::errc() || stop != end)
      return "parse error";
  }
  if (digits.size() != body.size() && !UnderscoreOK(s))
    return "parse error";
  const uint64_t limit = uint64_t{1} << 63;
  if ((!neg && n >= limit) || (neg && n > limit))
    return "value out of range";
  *out = neg ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
  return "";
}

struct Outcome {
  Values values;
  std::vector<std::string> rest;
  std::optional<std::string> error;
  bool help = false;
};

Outcome Reference(const std::vector<std::string>& args) {
  Outcome o;
  size_t i = 0;
  auto fail = [&](std::string m) {
    o.error = std::move(m);
    return o;
  };
  while (i < args.size()) {
    std::string_view s = args[i];
    if (s.size() < 2 || s[0] != '-')
      break;
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {
        ++i;
        break;
      }
    }
    std::string_view name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=')
      return fail("bad flag syntax: " + std::string(s));
    ++i;
    bool hasValue = false;
    std::string value;
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      hasValue = true;
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    std::string n(name);
    bool isBool = n == "untagged" || n == "wide";
    bool isText = n == "account" || n == "month" || n == "search";
    if (!isBool && !isText && n != "limit") {
      if (n == "help" || n == "h") {
        o.help = true;
        return fail("flag: help requested");
      }
      return fail("flag provided but not defined: -" + n);
    }
    if (isBool) {
      bool v = true;
      if (hasValue) {
        if (value == "1" || value == "t" || value == "T" || value == "TRUE" || value == "true" ||
            value == "True") {
          v = true;
        } else if (value == "0" || value == "f" || value == "F" || value == "FALSE" ||
                   value == "false" || value == "False") {
          v = false;
        } else {
          return fail("invalid boolean value " + orvex::Quote(value) + " for -" + n +
                      ": parse error");
        }
      }
      (n == "wide" ? o.values.wide : o.values.untagged) = v;
      continue;
    }
    if (!hasValue) {
      if (i == args.size())
        return fail("flag needs an argument: -" + n);
      value = args[i++];
    }
    if (isText) {
      (n == "account" ? o.values.account : n == "month" ? o.values.month : o.values.search) = value;
      continue;
    }
    int64_t v = 0;
    std::string err = RefInt(value, &v);
    if (!err.empty())
      return fail("invalid value " + orvex::Quote(value) + " for flag -limit: " + err);
    o.values.limit = v;
  }
  o.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return o;
}

const std::regex kKnown(
    "flag provided but not defined: -.*|flag needs an argument: -(account|month|search|limit)|"
    "invalid value \".*\" for flag -limit: (parse error|value out of range)|"
    "invalid boolean value \".*\" for -(untagged|wide): parse error|bad flag syntax: -.*|flag: "
    "help requested",
    std::regex::extended);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096)
    return 0;
  std::vector<std::string> args;
  if (size > 0)
    for (std::string_view a : SplitNUL(AsText(data, size)))
      args.emplace_back(a);

  Values got;
  orvex::cli::FlagSet fs("ls");
  fs.Args(SIZE_MAX);  // the reference returns what follows the flags
  fs.String(got.account, "account", "only this account slug");
  fs.String(got.month, "month", "only this month (YYYY-MM)");
  fs.String(got.search, "search", "only descriptions containing this text");
  fs.Bool(got.untagged, "untagged", "only transactions with no effective tag");
  fs.Int(got.limit, "limit", "maximum rows (0 = no limit)");
  fs.Bool(got.wide, "wide", "also show type, counterparty and reported balance");
  orvex::Status st;
  std::string errText;
  {
    orvex::cli::CaptureOutput cap;
    st = fs.Parse(args);
    errText = cap.err.str();
  }
  Outcome want = Reference(args);
  std::string ctx = "args";
  for (const auto& a : args)
    ctx += " " + Show(a);

  if (want.error) {
    CHECK(!st, ctx + ": accepted, want " + *want.error);
    CHECK(st.error().message == *want.error,
          ctx + ": " + Show(st.error().message) + ", want " + Show(*want.error));
    // Only the message-less parts of a quoted value can hold a line feed.
    std::string oneLine = st.error().message;
    for (char& c : oneLine)
      if (c == '\n')
        c = ' ';
    CHECK(std::regex_match(oneLine, kKnown), ctx + ": unknown message " + Show(st.error().message));
    std::string expectErr = (want.help ? "" : st.error().message + "\n") + fs.Listing();
    CHECK(errText == expectErr, ctx + ": error stream " + Show(errText));
    return 0;
  }
  CHECK(st.has_value(), ctx + ": failed with " + (st ? "" : st.error().message));
  CHECK(got == want.values, ctx + ": values differ (limit " + std::to_string(got.limit) + " want " +
                                std::to_string(want.values.limit) + ")");
  CHECK(fs.Args() == want.rest, ctx + ": remaining arguments differ");
  CHECK(errText.empty(), ctx + ": wrote " + Show(errText));
  return 0;
}

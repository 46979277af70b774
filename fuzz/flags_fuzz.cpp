// The sub-command flag parser on any argument list (input: the arguments
// separated by NUL bytes), with the flag set of ls. Compared with a reference
// parser written from the flag rules (integers read like strconv's base-0
// syntax, with underscores between digits): the same values, the same
// remaining arguments, or the same failure, which is always one of the
// parser's known messages, written to the error stream followed by the
// listing.
#include <cstdint>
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

// "" on success, else "parse error" or "value out of range".
std::string RefInt(std::string_view s, int64_t* out) {
  if (s.empty())
    return "parse error";
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  std::string_view u = s;
  if (u.empty())
    return "parse error";
  unsigned base = 10;
  if (u[0] == '0') {
    if (u.size() >= 3 && Lower(u[1]) == 'b')
      base = 2, u.remove_prefix(2);
    else if (u.size() >= 3 && Lower(u[1]) == 'o')
      base = 8, u.remove_prefix(2);
    else if (u.size() >= 3 && Lower(u[1]) == 'x')
      base = 16, u.remove_prefix(2);
    else
      base = 8, u.remove_prefix(1);
  }
  unsigned __int128 n = 0;
  bool underscores = false;
  for (char c : u) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = static_cast<unsigned>(Lower(c) - 'a' + 10);
    } else {
      return "parse error";
    }
    if (d >= base)
      return "parse error";
    n = n * base + d;
    if (n > UINT64_MAX)
      return "value out of range";
  }
  if (underscores && !UnderscoreOK(s))
    return "parse error";
  unsigned __int128 cutoff = static_cast<unsigned __int128>(1) << 63;
  if ((!neg && n >= cutoff) || (neg && n > cutoff))
    return "value out of range";
  *out = neg ? static_cast<int64_t>(-static_cast<__int128>(n)) : static_cast<int64_t>(n);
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

// Sub-command flags: one left-to-right pass over the arguments.
#include "cli/flags.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "base/path.h"
#include "base/quote.h"
#include "cli/io.h"

namespace orvex::cli {
namespace {

// The visitor of a flag's target, one lambda per type.
template <class... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};

// Covers ASCII letters alone and leaves every other byte as it is, independent of the locale.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Underscores only between digits, or between a base prefix and a digit.
bool underscoreOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+'))
    s.remove_prefix(1);
  bool hex = false;
  // A base prefix counts as a digit, which is what lets "0x_1F" pass. Without a prefix the leading
  // 0 is simply an ordinary digit, so "0_7" passes as well.
  if (s.size() >= 2 && s[0] == '0' &&
      (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); i++) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    // An underscore needs a digit or prefix directly before it: "_1" fails from the start state,
    // "1__2" at its second underscore. The checks after this cover what follows it, including the
    // end of the text, so "1_" fails too.
    if (c == '_') {
      if (saw != '0')
        return false;
      saw = '_';
      continue;
    }
    if (saw == '_')
      return false;
    saw = '!';
  }
  return saw != '_';
}

// Off until EnableHints is called; until then a flag set's failures carry neither the advice on
// global flags nor the account folder lookup.
struct hintState {
  bool on = false;
  std::string root;
};

// One state for the process, created on first use, so every FlagSet sees what EnableHints stored.
hintState& hints() {
  static hintState state;
  return state;
}

// False for empty text, which keeps "2024-" from passing as a month in isMonthLike.
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The flags given before the command, which a command's set does not know.
bool isGlobalFlag(std::string_view name) {
  return name == "root" || name == "V" || name == "version";
}

// Looser than monthCheck on purpose of hinting: "2024-3" and "2024-13" count as well, so a
// mistyped month still leads to the --month hint.
bool isMonthLike(std::string_view w) {
  const std::size_t dash = w.find('-');
  return dash == 4 && digits(w.substr(0, 4)) && digits(w.substr(5)) && w.size() <= 7;
}

// True when the word names a folder directly under the data root that holds an account.toml. A
// slash or a leading dot rules the word out, so the lookup stays within the root's own entries;
// without a known root there is no lookup.
bool isAccountFolder(std::string_view word) {
  if (hints().root.empty() || word.empty() || word.find('/') != std::string_view::npos ||
      word.starts_with('.'))
    return false;
  struct stat st;
  return ::stat(JoinPath({hints().root, word, "account.toml"}).c_str(), &st) == 0;
}

// Keeps malformed text apart from a number that is too large, as ParseInt gives each its own
// message.
enum class numError { None, Syntax, Range };

// Parses a magnitude without a sign; out is written on success alone.
numError parseUint(std::string_view s, uint64_t& out) {
  if (s.empty())
    return numError::Syntax;
  std::string_view whole = s;
  unsigned base = 10;
  // A prefix needs at least one character after it. "0b" is too short, falls to the octal branch
  // and fails there, because b counts as digit 11. A plain "0" also goes that way: nothing is left
  // after the zero, the loop does not run and the result is 0.
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  constexpr uint64_t kMaxVal = std::numeric_limits<uint64_t>::max();
  // The smallest n for which n * base no longer fits. In base 10 that is 1844674407370955162, so
  // the test before the multiplication catches the overflow before it can happen.
  const uint64_t cutoff = kMaxVal / base + 1;
  bool underscores = false;
  uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      // Letters become 10 to 35 whatever the base, and the comparison with base then rejects those
      // that do not belong: g is 16 and fails in hexadecimal.
      d = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return numError::Syntax;
    }
    if (d >= base)
      return numError::Syntax;
    if (n >= cutoff)
      return numError::Range;
    n *= base;
    // The product may fit while the added digit does not: 18446744073709551610 + 6 wraps round to
    // 0, which is less than n and so shows the overflow.
    uint64_t n1 = n + d;
    if (n1 < n)
      return numError::Range;
    n = n1;
  }
  // Checked on the text with its prefix, since an underscore right after "0x" is allowed only
  // because of that prefix.
  if (underscores && !underscoreOK(whole))
    return numError::Syntax;
  out = n;
  return numError::None;
}

}  // namespace

// YYYY-MM with a month from 01 to 12: a month written otherwise would match
// no row and pass for an empty one.
std::string monthCheck(std::string_view v) {
  // Empty stands for no month given, so it passes.
  if (v.empty())
    return {};
  if (v.size() == 7 && v[4] == '-' && digits(v.substr(0, 4)) && digits(v.substr(5, 2))) {
    const int month = (v[5] - '0') * 10 + (v[6] - '0');
    if (month >= 1 && month <= 12)
      return {};
  }
  return "want a month as YYYY-MM, e.g. 2024-03";
}

// Text that is not an integer passes here: Parse runs the check before the conversion, and the
// conversion then reports it with its own message.
std::string countCheck(std::string_view v) {
  auto n = ParseInt(v);
  if (n && *n < 0)
    return "want 0 or more";
  return {};
}

// Takes off one sign, parses the rest as an unsigned magnitude and then fits it to the signed
// range. A second sign is left for parseUint, which refuses it.
Result<int64_t> ParseInt(std::string_view s) {
  if (s.empty())
    return Fail("parse error");
  bool neg = false;
  std::string_view digits = s;
  if (s[0] == '+') {
    digits.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    digits.remove_prefix(1);
  }
  uint64_t un = 0;
  numError e = parseUint(digits, un);
  if (e == numError::Syntax)
    return Fail("parse error");
  // 2^63 is the magnitude of INT64_MIN, so a negative number may reach it exactly while a positive
  // one must stay below.
  constexpr uint64_t kCutoff = uint64_t{1} << 63;
  if (e == numError::Range || (!neg && un >= kCutoff) || (neg && un > kCutoff)) {
    return Fail("value out of range");
  }
  // The negation is done in unsigned arithmetic, where it wraps: 123 becomes 2^64 - 123, which
  // converts to -123. It also gives INT64_MIN for 2^63, a value that could not be negated as an
  // int64_t.
  if (neg)
    return static_cast<int64_t>(0 - un);
  return static_cast<int64_t>(un);
}

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True")
    return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
    return false;
  return Fail("parse error");
}

// Replaces the flag and the root together, so a later call changes the root for all sets parsed
// after it.
void EnableHints(std::string root) {
  hints() = {true, std::move(root)};
}

// The default text is taken from the target now, so the variable must hold its default before the
// flag is declared. It is quoted to make spaces visible; an empty one shows no default.
void FlagSet::String(std::string& target, std::string name, std::string help) {
  flags_.push_back(
      {std::move(name), std::move(help), &target, target.empty() ? std::string() : Quote(target)});
}

void FlagSet::Int(int64_t& target, std::string name, std::string help) {
  flags_.push_back({std::move(name), std::move(help), &target,
                    target == 0 ? std::string() : std::to_string(target)});
}

void FlagSet::Bool(bool& target, std::string name, std::string help) {
  flags_.push_back(
      {std::move(name), std::move(help), &target, target ? std::string("true") : std::string()});
}

// Declared through String, so it is listed and stored like any text flag; the check is then
// attached to the entry just appended.
void FlagSet::Month(std::string& target, std::string help) {
  String(target, "month", std::move(help));
  flags_.back().check = monthCheck;
}

void FlagSet::Count(int64_t& target, std::string name, std::string help) {
  Int(target, std::move(name), std::move(help));
  flags_.back().check = countCheck;
}

// The first flag declared under a name wins. The pointer leads into flags_, so declaring another
// flag may invalidate it.
const FlagSet::Flag* FlagSet::find(std::string_view name) const {
  for (const Flag& f : flags_) {
    if (f.name == name)
      return &f;
  }
  return nullptr;
}

// Sorts pointers and leaves flags_ in order of declaration. "orvex help NAME" picks flags out of
// this text by their indentation, so both lines of an entry must keep starting with two spaces.
std::string FlagSet::Listing() const {
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags_)
    sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out = fmt::format("Usage of {}:\n", name_);
  for (const Flag* f : sorted) {
    out += "  -" + f->name;
    out += std::visit(overloaded{[](std::string*) { return " string"; },
                                 [](int64_t*) { return " int"; }, [](bool*) { return ""; }},
                      f->target);
    out += "\n    \t" + f->help;
    if (!f->defaultText.empty())
      out += " (default " + f->defaultText + ")";
    out += "\n";
  }
  return out;
}

std::unexpected<Error> FlagSet::fail(std::string message) const {
  Err() << message << '\n' << Listing();
  return Fail(std::move(message));
}

// Tries its guesses from the most specific to the least, and the first one that fits is used. With
// a month flag declared, "2024-03" ends in "did you mean --month 2024-03?".
std::unexpected<Error> FlagSet::stray(std::string_view arg) const {
  std::string hint;
  // Gives a hint just when this set declares the flag, so that no command suggests one it would
  // refuse.
  const auto meant = [&](std::string_view flag) {
    return find(flag) != nullptr ? fmt::format("; did you mean --{} {}?", flag, arg) : "";
  };
  if (isMonthLike(arg))
    hint = meant("month");
  if (hint.empty() && isAccountFolder(arg))
    hint = meant("account");
  const bool word = !arg.empty() && !arg.starts_with('-');
  if (hint.empty() && word)
    hint = meant("search");
  // The account flag again, now without a matching folder: the last resort for a set that has no
  // search flag.
  if (hint.empty() && word)
    hint = meant("account");
  const std::string takes =
      maxArgs_ == 0 ? "takes no arguments" : fmt::format("takes at most {} arguments", maxArgs_);
  return Failf("{} {}, got {}{}", name_, takes, Quote(arg), hint);
}

Status FlagSet::Parse(std::span<const std::string> args) {
  size_t i = 0;
  while (i < args.size()) {
    std::string_view s = args[i];
    // An empty argument, a lone "-" and anything without a leading dash end the flags and stay in
    // the remaining arguments.
    if (s.size() < 2 || s[0] != '-')
      break;
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the flags and is consumed
        i++;
        break;
      }
    }
    std::string_view name = s.substr(dashes);
    // Refuses what is left of "---x" or "--=x", so the name has at least one character before any
    // "=".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail(fmt::format("bad flag syntax: {}", s));
    }
    // Steps past the flag first, so that args[i] is its possible value from here on.
    i++;
    bool hasValue = false;
    std::string_view value;
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    const Flag* f = find(name);
    // help and h are looked at after the declared flags, so a set may declare a flag of that name
    // for itself.
    if (f == nullptr) {
      if (name == "help" || name == "h") {
        Err() << Listing();
        return Fail("flag: help requested");
      }
      std::string message = fmt::format("flag provided but not defined: -{}", name);
      // Builds the corrected command line: for "orvex ls --root /data" the message ends in "orvex
      // --root /data ls". The argument after root is shown as its value but not consumed, as
      // parsing fails anyway.
      if (hints().on && isGlobalFlag(name)) {
        std::string example = fmt::format("orvex --{}", name);
        if (hasValue)
          example += fmt::format("={}", value);
        else if (name == "root" && i < args.size())
          example += " " + args[i];
        message += fmt::format("; put --{} before the command: {} {}", name, example, name_);
      }
      return fail(std::move(message));
    }
    // Only a boolean flag goes without a value; the others take the next argument.
    if (!hasValue && !std::holds_alternative<bool*>(f->target)) {
      if (i == args.size())
        return fail(fmt::format("flag needs an argument: -{}", name));
      // Taken as it stands, so "-n -5" gives the integer flag n the value -5.
      value = args[i++];
    }
    auto set = overloaded{
        [&](bool* target) -> Status {
          // A boolean takes a value through "=" alone: "-b=false" clears it, while "-b false" sets
          // it and leaves "false" as the first remaining argument.
          if (!hasValue) {
            *target = true;
            return {};
          }
          auto b = ParseBool(value);
          if (!b) {
            return fail(fmt::format("invalid boolean value {} for -{}: {}", Quote(value), name,
                                    b.error().message));
          }
          *target = *b;
          return {};
        },
        [&](std::string* target) -> Status {
          *target = std::string(value);
          return {};
        },
        [&](int64_t* target) -> Status {
          auto n = ParseInt(value);
          if (!n) {
            return fail(fmt::format("invalid value {} for flag -{}: {}", Quote(value), name,
                                    n.error().message));
          }
          *target = *n;
          return {};
        },
    };
    // Runs on the raw text before anything is stored, so a refused value leaves its target
    // unchanged. Flags earlier in the arguments have been stored by then.
    if (f->check != nullptr) {
      if (std::string why = f->check(value); !why.empty())
        return fail(fmt::format("invalid value {} for flag -{}: {}", Quote(value), name, why));
    }
    if (auto st = std::visit(set, f->target); !st)
      return st;
  }
  // Replaces what an earlier Parse left. When there are more arguments than allowed, the entry at
  // maxArgs_ is the first one too many, and it is the one named in the failure.
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (rest_.size() > maxArgs_)
    return stray(rest_[maxArgs_]);
  return {};
}

}  // namespace orvex::cli

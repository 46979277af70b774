// The flag parser of the sub-commands (import, ls, report). A flag set is
// named after its command and binds text, integer and boolean flags to
// variables; a variable's value at declaration is the flag's default.
// Parsing stops at the first argument that is not a flag, at a lone "-" or
// after "--". A failure writes its message and the listing of the set to the
// error stream and is returned with the same message; a help request ("-h",
// "-help") writes the listing and fails with "flag: help requested".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace orvex::cli {

class FlagSet {
 public:
  explicit FlagSet(std::string name) : name_(std::move(name)) {}

  // The targets must outlive the set.
  void String(std::string& target, std::string name, std::string help);
  void Int(int64_t& target, std::string name, std::string help);
  void Bool(bool& target, std::string name, std::string help);

  [[nodiscard]] Status Parse(std::span<const std::string> args);
  // The arguments after the flags, as Parse left them.
  const std::vector<std::string>& Args() const { return rest_; }
  // "Usage of NAME:" and every flag in ascending order of name.
  std::string Listing() const;

 private:
  using Target = std::variant<std::string*, int64_t*, bool*>;
  struct Flag {
    std::string name;
    std::string help;
    Target target;
    std::string defaultText;  // as shown in the listing; empty for a zero default
  };
  const Flag* find(std::string_view name) const;
  std::unexpected<Error> fail(std::string message) const;

  std::string name_;
  std::vector<Flag> flags_;
  std::vector<std::string> rest_;
};

// An integer in decimal or with a base prefix (0x, 0o or a leading 0, 0b),
// optionally signed, underscores allowed between digits. Fails with
// "parse error" or "value out of range".
[[nodiscard]] Result<int64_t> ParseInt(std::string_view s);
// 1, t, T, TRUE, true, True and 0, f, F, FALSE, false, False; else "parse error".
[[nodiscard]] Result<bool> ParseBool(std::string_view s);

}  // namespace orvex::cli

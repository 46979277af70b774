// The flag parser of the sub-commands (import, ls, report). A flag set is
// named after its command and binds text, integer and boolean flags to
// variables; a variable's value at declaration is the flag's default.
// Parsing stops at the first argument that is not a flag, at a lone "-" or
// after "--". What follows is refused unless the set takes arguments (Args):
// an argument a command would not read must not pass for one it did. A
// failure writes its message and the listing of the set to the error stream
// and is returned with the same message; a help request ("-h", "-help")
// writes the listing and fails with "flag: help requested", so that asking
// for help never runs the command.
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
  // A text flag "month" that must be empty or YYYY-MM.
  void Month(std::string& target, std::string help);
  // An integer flag that must not be negative.
  void Count(int64_t& target, std::string name, std::string help);
  // The command takes up to max arguments after its flags.
  void Args(std::size_t max) { maxArgs_ = max; }

  [[nodiscard]] Status Parse(std::span<const std::string> args);
  // The arguments after the flags, as Parse left them.
  const std::vector<std::string>& Args() const { return rest_; }
  // "Usage of NAME:" and every flag in ascending order of name.
  std::string Listing() const;

 private:
  using Target = std::variant<std::string*, int64_t*, bool*>;
  // What a value must be beyond its type: the reason it is not, or empty.
  using Check = std::string (*)(std::string_view value);
  struct Flag {
    std::string name;
    std::string help;
    Target target;
    std::string defaultText;  // as shown in the listing; empty for a zero default
    Check check = nullptr;
  };
  const Flag* find(std::string_view name) const;
  std::unexpected<Error> fail(std::string message) const;
  // The failure of an argument that the set does not take, with the flag
  // it most likely meant; it is no flag's failure, so no listing.
  std::unexpected<Error> stray(std::string_view arg) const;

  std::string name_;
  std::vector<Flag> flags_;
  std::vector<std::string> rest_;
  std::size_t maxArgs_ = 0;
};

// The checks of Month and Count: why a value is not one, or empty.
std::string monthCheck(std::string_view v);
std::string countCheck(std::string_view v);

// From here on, the sets of this process name the fix in their failures:
// "put --root before the command", "did you mean --account giro?" when giro
// is an account folder of root, the invocation's data root.
void EnableHints(std::string root);

// An integer in decimal or with a base prefix (0x, 0o or a leading 0, 0b),
// optionally signed, underscores allowed between digits. Fails with
// "parse error" or "value out of range".
[[nodiscard]] Result<int64_t> ParseInt(std::string_view s);
// 1, t, T, TRUE, true, True and 0, f, F, FALSE, false, False; else "parse error".
[[nodiscard]] Result<bool> ParseBool(std::string_view s);

}  // namespace orvex::cli

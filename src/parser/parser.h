// The contract every statement parser meets, and the process-wide registry
// that maps parser names to factories.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"

namespace orvex::parser {

// One transaction as a statement shows it.
struct RawTxn {
  std::string Date;  // YYYY-MM-DD
  std::string Description;
  int64_t AmountMinor = 0;
  std::string Counterparty;
  std::string Type;
  std::optional<int64_t> BalanceMinor;
};

// Turns one statement file into its transactions, all or nothing.
class Parser {
 public:
  virtual ~Parser() = default;
  [[nodiscard]] virtual Result<std::vector<RawTxn>> Parse(const std::string& path,
                                                          const config::Account& account) = 0;
};

// What the most recent Parse left out without failing.
class Warner {
 public:
  virtual ~Warner() = default;
  virtual std::vector<std::string> Warnings() const = 0;
};

using Factory = std::function<Result<std::unique_ptr<Parser>>(const config::Account&)>;

// Stops the process on a duplicate name.
void Register(std::string name, Factory factory);
// The account's parser, or "account %s: unknown parser %q (available: %v)".
[[nodiscard]] Result<std::unique_ptr<Parser>> For(const config::Account& account);
// Registered names in ascending byte order.
std::vector<std::string> Names();

// Registers the built-in parsers; called once at start-up.
void RegisterBuiltins();

}  // namespace orvex::parser

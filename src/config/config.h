// Where the data root is and why, the user configuration file, the account
// definitions (account.toml) and the rules file (rules.toml). Reads files,
// writes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvex::config {

// Refuses a data root that another user could change: the root, an account
// folder, an account.toml or rules.toml writable by others, or by the group
// unless the user configuration file allows it (read only then), or owned
// by another user than the caller (or root). A cmd parser's program would
// then run as the caller. Fails with the path and the command that fixes
// it, e.g. "/r/giro is writable by others; fix it with: chmod o-w /r/giro".
[[nodiscard]] Status CheckRootPrivate(std::string_view root);

// Where the data root came from; printed by the config command as it is.
using RootSource = std::string_view;
inline constexpr RootSource SourceFlag = "--root flag";
inline constexpr RootSource SourceEnv = "ORVEX_ROOT";
inline constexpr RootSource SourceConfigFile = "config file";
inline constexpr RootSource SourceDefault = "default";

// The user configuration file's document.
struct UserConfig {
  std::string Root;
  // How many days apart the two sides of a transfer may be booked; absent:
  // not set here.
  std::optional<int64_t> TransferDays;
  // The data root may be writable by its group (shared with a partner, say);
  // never by others.
  bool GroupWritableRoot = false;
};

struct LoadedUserConfig {
  UserConfig Config;
  std::string Path;
};

struct ResolvedRoot {
  std::string Root;  // absolute, cleaned
  RootSource Source;
};

// $XDG_CONFIG_HOME/orvex/config.toml, else under ~/.config; fails only when
// neither variable is set ("cannot locate the home directory: ...").
[[nodiscard]] Result<std::string> UserConfigPath();
// An empty document when the file does not exist; any other failure starts
// with the file's path.
[[nodiscard]] Result<LoadedUserConfig> LoadUserConfig();
// flag: the --root value, empty meaning not given. Fails as LoadUserConfig
// does, or when $HOME or the working directory is needed and unknown
// ("cannot expand \"~/x\": $HOME is not defined").
[[nodiscard]] Result<ResolvedRoot> ResolveRoot(std::string_view flag);
// Where the index of the data root lives.
std::string IndexPath(std::string_view root);
// Where the browser keeps its search corpus, beside the index.
std::string CorpusPath(std::string_view root);

// A key of a configuration file that matches no field; loading ignores it.
struct UnknownKey {
  int64_t Line = 0;
  std::string Key;       // as written ("delimeter")
  std::string In;        // the dotted key of its table, empty at the top ("csv")
  std::string Nearest;   // the field it most likely meant, empty when none is close
  bool IsTable = false;  // a table or an array of tables ([[rules]])
};

// What check reads of one configuration file beside its record: the keys
// that match no field, and the line of each field that is set, by its
// dotted field path ("include", "csv.skip_rows", "rule.2" for the second
// rule's table, "rule.2.account").
struct KeyReport {
  std::vector<UnknownKey> Unknown;
  std::map<std::string, int64_t, std::less<>> Lines;
};

// One column description inside [csv].
struct Column {
  int64_t Col = 0;
  std::string Layout;
  std::string Decimal;
  std::string Thousands;
  std::vector<int64_t> Cols;  // text columns: several cells joined, instead of Col
  bool MinorUnits = false;    // amount columns: whole minor units, 100 meaning 1.00
};

// The column whose value gives the amount its sign; values are glob patterns.
struct DirectionColumn {
  int64_t Col = 0;
  std::vector<std::string> Debit;
  std::vector<std::string> Credit;
};

// Records whose cell at Col matches the glob pattern are left out.
struct SkipMatch {
  int64_t Col = 0;
  std::string Match;
};

// A line of the file (a preamble's or a footer's) that states the
// statement's opening or closing balance: its cell at Col matches the glob
// pattern Match, and its cell at Amount (the last cell that is not blank,
// when Amount is negative) holds the figure.
struct BalanceLine {
  std::string State;  // "opening" or "closing"
  int64_t Col = 0;
  std::string Match;
  int64_t Amount = -1;
  std::string Decimal;
  std::string Thousands;
};

struct CSVConfig {
  std::string Delimiter;
  std::optional<std::string> Quote;  // absent: "\""; empty: fields are never quoted
  int64_t SkipRows = 0;
  std::string Encoding;
  Column Date;
  Column Description;
  std::optional<Column> Amount;
  std::optional<Column> Debit;
  std::optional<Column> Credit;
  bool Invert = false;
  std::optional<DirectionColumn> Direction;
  std::optional<Column> Counterparty;
  std::optional<Column> Type;
  std::optional<Column> Balance;
  std::vector<SkipMatch> Skip;
  int64_t SkipLastRows = 0;
  std::vector<BalanceLine> BalanceLines;
};

struct CmdConfig {
  std::vector<std::string> Argv;
  std::string Layout;
  int64_t SkipRows = 0;
};

// One account folder's definition.
struct Account {
  std::string Slug;
  std::string Dir;
  std::string Name;
  std::string Currency;
  std::optional<int64_t> MinorDigits;
  std::string Parser;
  std::vector<std::string> Include;
  // The account's IBAN, by which other accounts' rows name it; empty: none.
  std::string IBAN;
  std::optional<CSVConfig> CSV;
  std::optional<CmdConfig> Cmd;
  // The file's keys that match no field and the lines of those that do, as
  // loading read them.
  KeyReport Keys;

  // minor_digits, or 2 when absent.
  int Digits() const { return MinorDigits ? static_cast<int>(*MinorDigits) : 2; }
};

// Every account folder of the data root, sorted by slug. Fails with
// "read data root ROOT: ..." when the root cannot be listed, or with the
// first definition that does not load (its path first).
[[nodiscard]] Result<std::vector<Account>> LoadAccounts(std::string_view root);
// The definition of the account folder slug of the data root, loaded and
// checked as LoadAccounts does.
[[nodiscard]] Result<Account> LoadAccount(std::string_view root, std::string_view slug);

struct Rule {
  std::string Match;
  std::string Tag;
  bool Transfer = false;
  std::string Account;
  std::string Counterparty;
  std::string Type;
};

struct Rules {
  std::vector<config::Rule> Rule;
  KeyReport Keys;  // of rules.toml, as loading read it
  // The top-level transfer_days key; absent: not set here.
  std::optional<int64_t> TransferDays;
};

// The rules of rules.toml in file order; none when the file is missing. A
// failure starts with the file's path.
[[nodiscard]] Result<Rules> LoadRules(std::string_view root);

// How many days apart the two sides of a transfer between own accounts may
// be booked, when transfer_days sets none.
inline constexpr int64_t kDefaultTransferDays = 5;
inline constexpr int64_t kMaxTransferDays = 31;
// fromRules (rules.toml's transfer_days) when set, else the user
// configuration file's (read only then), else kDefaultTransferDays. Fails as
// LoadUserConfig does.
[[nodiscard]] Result<int64_t> TransferDays(std::optional<int64_t> fromRules);

// The key reports of an account.toml, of the data root's rules.toml and of
// the user configuration file, each empty when the file does not exist.
// They fail as loading the file fails.
[[nodiscard]] Result<KeyReport> AccountKeys(std::string_view path);
[[nodiscard]] Result<KeyReport> RulesKeys(std::string_view root);
[[nodiscard]] Result<KeyReport> UserConfigKeys(std::string_view path);

}  // namespace orvex::config

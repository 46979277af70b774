// The account folders of a data root and their account.toml definitions.
#include <sys/stat.h>

#include "base/encoding.h"
#include "base/file.h"
#include "base/path.h"
#include "config/config.h"
#include "config/internal.h"
#include "config/tomldecode.h"

namespace orvex::config {
namespace {

using tomldecode::Table;

// The decodeFields overloads share one name so that decodeSub and decodeList can pick the right
// one by record type. Each returns at the first key that fails to decode, leaving the fields
// before it already filled.
Status decodeFields(const Table& t, Column& c) {
  if (auto st = t.Int("col", c.Col); !st)
    return st;
  if (auto st = t.String("layout", c.Layout); !st)
    return st;
  if (auto st = t.String("decimal", c.Decimal); !st)
    return st;
  if (auto st = t.String("thousands", c.Thousands); !st)
    return st;
  if (auto st = t.Bool("minor_units", c.MinorUnits); !st)
    return st;
  // Having both col and cols is not refused here; each simply fills its own field.
  return t.Ints("cols", c.Cols);
}

Status decodeFields(const Table& t, DirectionColumn& d) {
  if (auto st = t.Int("col", d.Col); !st)
    return st;
  if (auto st = t.Strings("debit", d.Debit); !st)
    return st;
  return t.Strings("credit", d.Credit);
}

Status decodeFields(const Table& t, SkipMatch& m) {
  if (auto st = t.Int("col", m.Col); !st)
    return st;
  return t.String("match", m.Match);
}

// An absent amount key leaves Amount at -1, which selects the last cell that is not blank.
Status decodeFields(const Table& t, BalanceLine& b) {
  if (auto st = t.String("state", b.State); !st)
    return st;
  if (auto st = t.Int("col", b.Col); !st)
    return st;
  if (auto st = t.String("match", b.Match); !st)
    return st;
  if (auto st = t.Int("amount", b.Amount); !st)
    return st;
  if (auto st = t.String("decimal", b.Decimal); !st)
    return st;
  return t.String("thousands", b.Thousands);
}

// A sub-table into a record that is always there; absent leaves its defaults.
template <class T>
Status decodeSub(const Table& t, std::string_view key, T& out) {
  // The result has two layers: the outer one reports a failed lookup, the inner one is empty when
  // the table is not written.
  auto sub = t.Sub(key);
  if (!sub)
    return std::unexpected(sub.error());
  if (!*sub)
    return {};
  return decodeFields(**sub, out);
}

// A sub-table into a record that is present only when the table is written.
template <class T>
Status decodeSub(const Table& t, std::string_view key, std::optional<T>& out) {
  // Overload resolution prefers this version for optional members, being the more specialised
  // template: [csv.amount] comes here, while [csv.date] goes to the one above.
  auto sub = t.Sub(key);
  if (!sub)
    return std::unexpected(sub.error());
  if (!*sub)
    return {};
  // Decoded into a local first, so out is assigned only after the whole table decoded.
  T value;
  if (auto st = decodeFields(**sub, value); !st)
    return st;
  out = std::move(value);
  return {};
}

// An array of tables into records.
template <class T>
Status decodeList(const Table& t, std::string_view key, std::vector<T>& out) {
  auto tables = t.Tables(key);
  if (!tables)
    return std::unexpected(tables.error());
  for (const Table& entry : *tables) {
    T m;
    if (auto st = decodeFields(entry, m); !st)
      return st;
    // Appended in the order Tables gives them, so two [[csv.skip]] tables become two SkipMatch
    // records. A failure in the second leaves the first in out, and the caller gets the error.
    out.push_back(std::move(m));
  }
  return {};
}

// Date and Description are plain members, so leaving out their tables yields a Column with its
// defaults, Col 0 included. The optional columns stay empty instead, which lets later code tell
// "not configured" from "column 0".
Status decodeCSV(const Table& t, CSVConfig& c) {
  if (auto st = t.String("delimiter", c.Delimiter); !st)
    return st;
  if (auto st = t.String("quote", c.Quote); !st)
    return st;
  if (auto st = t.Int("skip_rows", c.SkipRows); !st)
    return st;
  if (auto st = t.String("encoding", c.Encoding); !st)
    return st;
  if (auto st = decodeSub(t, "date", c.Date); !st)
    return st;
  if (auto st = decodeSub(t, "description", c.Description); !st)
    return st;
  if (auto st = decodeSub(t, "amount", c.Amount); !st)
    return st;
  if (auto st = decodeSub(t, "debit", c.Debit); !st)
    return st;
  if (auto st = decodeSub(t, "credit", c.Credit); !st)
    return st;
  if (auto st = t.Bool("invert", c.Invert); !st)
    return st;
  if (auto st = decodeSub(t, "direction", c.Direction); !st)
    return st;
  if (auto st = decodeSub(t, "counterparty", c.Counterparty); !st)
    return st;
  if (auto st = decodeSub(t, "type", c.Type); !st)
    return st;
  if (auto st = decodeSub(t, "balance", c.Balance); !st)
    return st;
  if (auto st = decodeList(t, "skip", c.Skip); !st)
    return st;
  if (auto st = decodeList(t, "balance_line", c.BalanceLines); !st)
    return st;
  return t.Int("skip_last_rows", c.SkipLastRows);
}

Status decodeCmd(const Table& t, CmdConfig& c) {
  if (auto st = t.Strings("argv", c.Argv); !st)
    return st;
  if (auto st = t.String("layout", c.Layout); !st)
    return st;
  return t.Int("skip_rows", c.SkipRows);
}

// Only moves keys into fields. Required keys, ranges and the encoding are checked in loadAccount,
// after this has succeeded.
Status decodeAccount(const Table& t, Account& a) {
  // Slug and Dir have no key of their own but match by field name; loading
  // overwrites them.
  if (auto st = t.String("slug", a.Slug); !st)
    return st;
  if (auto st = t.String("dir", a.Dir); !st)
    return st;
  if (auto st = t.String("name", a.Name); !st)
    return st;
  if (auto st = t.String("currency", a.Currency); !st)
    return st;
  if (auto st = t.Int("minor_digits", a.MinorDigits); !st)
    return st;
  if (auto st = t.String("parser", a.Parser); !st)
    return st;
  if (auto st = t.Strings("include", a.Include); !st)
    return st;
  if (auto st = t.String("iban", a.IBAN); !st)
    return st;
  auto csv = t.Sub("csv");
  if (!csv)
    return std::unexpected(csv.error());
  if (*csv) {
    // Created before decoding, so an empty [csv] table still gives a present CSVConfig full of
    // defaults, unlike a file without the table.
    a.CSV.emplace();
    if (auto st = decodeCSV(**csv, *a.CSV); !st)
      return st;
  }
  auto cmd = t.Sub("cmd");
  if (!cmd)
    return std::unexpected(cmd.error());
  if (*cmd) {
    a.Cmd.emplace();
    if (auto st = decodeCmd(**cmd, *a.Cmd); !st)
      return st;
  }
  return {};
}

}  // namespace

// No sorting happens here: the accounts keep the order in which ListDir returns the folders, so
// the sorted result promised to callers rests on it.
Result<std::vector<Account>> LoadAccounts(std::string_view root) {
  auto entries = ListDir(std::string(root));
  if (!entries)
    return FailWrap(entries.error(), fmt::format("read data root {}", root));
  std::vector<Account> accounts;
  for (const DirEntry& e : *entries) {
    if (!e.IsDir || e.Name.starts_with('.'))
      continue;  // hidden folders are not accounts
    std::string folder = JoinPath({root, e.Name});
    std::string definition = JoinPath({folder, "account.toml"});
    struct stat st;
    // A folder whose account.toml cannot be queried is passed over without an error, so the root
    // may hold folders that are not accounts.
    if (::stat(definition.c_str(), &st) != 0)
      continue;
    // One definition that does not load fails the whole call; the accounts gathered so far are
    // dropped.
    auto account = loadAccount(folder, e.Name, definition);
    if (!account)
      return std::unexpected(account.error());
    accounts.push_back(std::move(*account));
  }
  return accounts;
}

Result<Account> LoadAccount(std::string_view root, std::string_view slug) {
  // Unlike LoadAccounts, this does not test for the definition beforehand, so a folder without one
  // reaches ParseFile.
  std::string folder = JoinPath({root, slug});
  return loadAccount(folder, slug, JoinPath({folder, "account.toml"}));
}

// Every failure from here on starts with path, so a caller loading many folders can pass the error
// on unchanged and still show which file is meant.
Result<Account> loadAccount(std::string_view dir, std::string_view slug, std::string_view path) {
  auto doc = tomldecode::ParseFile(path);
  if (!doc)
    return FailWrap(doc.error(), path);
  Account a;
  tomldecode::KeyLog log;
  if (auto st = decodeAccount(Table(*doc, "", &log), a); !st)
    return FailWrap(st.error(), path);
  // The log is handed to the Table and fills during the decode, so the report has to be taken
  // after decodeAccount.
  a.Keys = log.Report(*doc);
  // Set after the decode so that the folder decides, and before the Name default, which copies it:
  // a folder giro whose file has no name gets the Name "giro".
  a.Slug = slug;
  a.Dir = dir;
  if (a.Name.empty())
    a.Name = a.Slug;
  if (a.Currency.empty())
    return Failf("{}: currency is required", path);
  // Only presence is tested; whether the parser is a known one, or has its matching table, is not
  // decided here.
  if (a.Parser.empty())
    return Failf("{}: parser is required", path);
  // Checked on the 64-bit value: a huge minor_digits must not wrap into range.
  if (a.MinorDigits && (*a.MinorDigits < 0 || *a.MinorDigits > 8)) {
    // 0 and 8 pass, -1 and 9 are refused, and an absent key skips the test because Digits() then
    // answers 2. Digits() narrows to int without a check of its own and relies on this range.
    return Failf("{}: minor_digits must be between 0 and 8", path);
  }
  if (a.CSV && !a.CSV->Encoding.empty()) {
    // The decoder is opened only to learn whether the encoding is accepted and is dropped straight
    // away. A bad name thus fails when the account is loaded, not when a statement is first read.
    if (auto d = Decoder::Open(a.CSV->Encoding); !d)
      return Failf("{}: [csv] {}", path, d.error().message);
  }
  return a;
}

Result<KeyReport> AccountKeys(std::string_view path) {
  // Passing the same decodeAccount that loading uses keeps the two in step: a key added there is
  // recognised here as well.
  return tomldecode::DecodeKeys<Account>(path, decodeAccount);
}

}  // namespace orvex::config

// The records the index stores and every reader shares, the one way amounts
// become text, and the normal form in which free texts are compared. Depends
// on nothing else of the program.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvex::model {

// One stored account row.
struct Account {
  int64_t ID = 0;
  std::string Slug;
  std::string Name;
  std::string Currency;
  int MinorDigits = 2;
};

// One stored statement file: what its rows came to and what it states of
// itself, as the import that read it recorded them. The rows are all the
// rows it listed, those found stored already included.
struct Statement {
  int64_t FileID = 0;
  int64_t AccountID = 0;
  std::string Path;  // relative to the data root
  // Whether an import recorded the rest; files read by older builds hold
  // only the path.
  bool Recorded = false;
  int64_t Rows = 0;
  std::optional<int64_t> Sum;       // of the rows' amounts; nullopt beyond 64 bits
  std::string FirstDate, LastDate;  // of the rows; empty without rows
  std::string From, To;             // the period the file states; empty: none
  std::optional<int64_t> Opening;   // the balance before its first row
  std::optional<int64_t> Closing;   // the balance after its last row

  // The period it covers: the stated one where stated, else its rows'.
  const std::string& Begin() const { return From.empty() ? FirstDate : From; }
  const std::string& End() const { return To.empty() ? LastDate : To; }
};

// The last balance an account's statements state: the closing balance of
// the statement whose period ends last, and that end.
struct StatedBalance {
  int64_t Amount = 0;
  std::string Date;
};

// The last stated balance of each account among the statements, by account id.
std::map<int64_t, StatedBalance> LastStatedBalances(std::span<const Statement> statements);

// One stored transaction joined with its account's slug, currency and digits.
struct Transaction {
  int64_t ID = 0;
  int64_t AccountID = 0;
  std::string AccountSlug;
  std::string Currency;
  int MinorDigits = 0;
  std::string Fingerprint;
  std::string Date;
  std::string Description;
  int64_t AmountMinor = 0;
  int64_t SourceFileID = 0;
  std::string SourcePath;
  std::string Counterparty;
  std::string Type;
  std::optional<int64_t> BalanceMinor;
  std::string RuleTag;
  std::string ManualTag;
  bool RuleTransfer = false;
  std::optional<bool> ManualTransfer;
  // The row's place among the parsed rows of its statement file, from 0;
  // absent for rows stored before positions were recorded.
  std::optional<int64_t> Position;

  // The effective tag: the manual tag when set, else the rule tag.
  const std::string& Tag() const { return ManualTag.empty() ? RuleTag : ManualTag; }
  // The effective transfer mark: the manual mark when present, else the rule's.
  bool IsTransfer() const { return ManualTransfer.value_or(RuleTransfer); }
  std::string FormatAmount() const;
};

// Minor units as decimal text with `digits` fraction digits ("-0.05").
std::string FormatMinor(int64_t minor, int digits);

// White-space runs become one space, ends trimmed, simple upper-case mapping;
// invalid UTF-8 bytes become U+FFFD.
std::string NormalizeDescription(std::string_view s);
// The same into a caller's buffer, which is cleared first (for hot loops).
void NormalizeDescriptionInto(std::string_view s, std::string& out);

// The same written to out, which has room for s.size() bytes, and its size;
// nullopt, with out left in any state, when s is not ASCII alone. Without
// the checks of a growing string, for texts read by the million.
std::optional<std::size_t> NormalizeASCIIInto(std::string_view s, char* out);

// A search over many descriptions: Matches(d) is whether the normal form of
// d holds the normal form of the search text, as NormalizeDescription gives
// both. Most descriptions are ruled out without being normalised, by looking
// for the search's longest ASCII word in them, ignoring ASCII case.
class DescriptionSearch {
 public:
  explicit DescriptionSearch(std::string_view search);
  // The normalised search text; an empty one matches every description.
  const std::string& Needle() const { return needle_; }
  bool Matches(std::string_view description);

 private:
  std::string needle_;
  std::string word_;        // upper case; empty when no word is ASCII alone
  std::string normalized_;  // the buffer of each description's normal form
};

}  // namespace orvex::model

// The Revolut parser. Rows are kept (only the cells it reads) so that they
// can be sorted by completion time before conversion; they go to the sink as
// they are converted. Left-out rows are counted by state and by currency and
// reported as warnings.
#include "parser/revolut.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/file.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "model/model.h"
#include "parser/amount.h"
#include "parser/csv_reader.h"
#include "parser/layout.h"
#include "parser/text.h"

namespace orvex::parser {
namespace {

// The required columns, in the order they are tested and reported.
enum class column { Type, Completed, Description, Amount, Fee, Currency, State, Balance };
// Reads a Revolut CSV export completely, then sorts, filters and converts its records. The header
// maps each required column to its position, and every later record is reduced to those cells.
// After sorting, a record is either counted as left out or converted and passed on through
// RowChunks, whose last rows leave with the closing Flush. The parser keeps the account's digits
// and upper-cased currency for its lifetime, while its warnings describe the latest parse only.
constexpr std::size_t kColumns = 8;
// The names follow the order of the enum, since an enumerator's value is the index of its cell.
constexpr std::array<std::string_view, kColumns> revolutColumns = {
    "Type", "Completed Date", "Description", "Amount", "Fee", "Currency", "State", "Balance"};
// Balance is the last enumerator, so its value 7 plus one has to equal kColumns.
static_assert(static_cast<std::size_t>(column::Balance) + 1 == kColumns);

struct record {
  // Counts records from the header as 1, for use in messages; sorting does not change it.
  int64_t num = 0;
  std::array<std::string, kColumns> cells;  // trimmed; empty when the record is short

  const std::string& cell(column c) const { return cells[static_cast<std::size_t>(c)]; }
};

std::string upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    bool valid = true;
    const char32_t c = DecodeRune(s, pos, &valid);
    if (valid) {
      AppendRune(out, UpperRune(c));
    } else {
      // Bytes that are not valid UTF-8 are copied as they stand.
      out.append(s.substr(start, pos - start));
    }
  }
  return out;
}

class revolutParser : public Parser, public Warner {
 public:
  // Rows have their currency upper-cased the same way, so "eur" in the account matches "Eur" in a
  // row.
  revolutParser(int digits, std::string currency) : digits_(digits), currency_(upper(currency)) {}

  Status ParseFile(Statement& file, const config::Account&, RowSink& sink) override;
  std::vector<std::string> Warnings() const override { return warnings_; }

 private:
  Result<RawTxn> convert(const record& r) const;

  int digits_;
  std::string currency_;
  std::vector<std::string> warnings_;
};

Status revolutParser::ParseFile(Statement& file, const config::Account&, RowSink& sink) {
  // Cleared before anything can fail, so a failed parse does not show the warnings of an earlier
  // one.
  warnings_.clear();
  // Opened here so that the open error, which names the path already, is returned without the path
  // prefix that reader errors get.
  auto opened = file.Open();
  if (!opened)
    return std::unexpected(opened.error());
  const std::string& path = file.Path();

  CSVReader reader(file, U',');
  std::vector<std::string> fields;
  auto header = reader.Read(fields);
  if (!header)
    return FailWrap(header.error(), path);
  if (!*header)
    return Failf("{} is empty", path);

  std::array<std::size_t, kColumns> index;
  // SIZE_MAX marks a column not found in the header. Past the check for missing columns, every
  // index is a real position.
  index.fill(SIZE_MAX);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view name = TrimSpace(fields[i]);
    for (std::size_t k = 0; k < kColumns; ++k) {
      if (name == revolutColumns[k])
        index[k] = i;  // a later duplicate wins
    }
  }
  std::string missing;
  for (std::size_t k = 0; k < kColumns; ++k) {
    if (index[k] != SIZE_MAX)
      continue;
    if (!missing.empty())
      missing += ", ";
    missing += revolutColumns[k];
  }
  if (!missing.empty()) {
    return Failf("{}: statement is missing the {} column(s); header was {}", path, missing,
                 Clip(FormatList(fields)));
  }

  std::vector<record> records;
  // The header was record 1. Records skipped as blank still advance n, so the numbers keep
  // counting them.
  for (int64_t n = 2;; ++n) {
    auto more = reader.Read(fields);
    if (!more)
      return FailWrap(more.error(), fmt::format("{}: row {}", path, n));
    if (!*more)
      break;
    if (isBlank(fields))
      continue;
    record r{.num = n};
    for (std::size_t k = 0; k < kColumns; ++k) {
      // A short record leaves its missing cells empty rather than failing.
      if (index[k] < fields.size())
        r.cells[k] = TrimSpace(fields[index[k]]);
    }
    records.push_back(std::move(r));
  }

  // Revolut writes date and time, so text order is time order.
  std::stable_sort(records.begin(), records.end(), [](const record& a, const record& b) {
    // Equal times keep their file order, because the sort is stable; an empty time sorts first.
    return a.cell(column::Completed) < b.cell(column::Completed);
  });

  std::map<std::string, int64_t> byState, byCurrency;  // byte order
  RowChunks chunks(sink);
  for (const record& r : records) {
    // The state must match exactly, so "completed" is left out, and a COMPLETED row without a
    // balance is left out as well. This test comes before the currency test, so a pending row in a
    // foreign currency is counted once, by state.
    if (r.cell(column::State) != "COMPLETED" || r.cell(column::Balance).empty()) {
      ++byState[r.cell(column::State).empty() ? std::string("unfinished") : r.cell(column::State)];
      continue;
    }
    std::string cur = upper(r.cell(column::Currency));
    if (cur != currency_) {
      ++byCurrency[std::move(cur)];
      continue;
    }
    // Only rows that are kept get converted; a malformed amount in a left-out row fails nothing.
    auto t = convert(r);
    if (!t)
      return FailWrap(t.error(), fmt::format("{}: row {}", path, r.num));
    if (auto st = chunks.Add(std::move(*t)); !st)
      return st;
  }

  // Reached only when every kept row was converted, so a parse that fails in the loop leaves no
  // warnings.
  for (const auto& [state, count] : byState) {
    warnings_.push_back(fmt::format("skipped {} {}", count,
                                    count == 1 ? state + " transaction" : state + " transactions"));
  }
  for (const auto& [cur, count] : byCurrency) {
    warnings_.push_back(
        fmt::format("skipped {} in {}; give that currency its own account folder to import them",
                    Counted(count, "row", "rows"), cur));
  }
  return chunks.Flush();
}

Result<RawTxn> revolutParser::convert(const record& r) const {
  RawTxn t;
  const std::string& completed = r.cell(column::Completed);
  // Cuts "2024-03-05 14:22:10" down to "2024-03-05"; a shorter text goes to ParseDate whole.
  auto date = ParseDate(kISOLayout, std::string_view(completed).substr(0, 10));
  if (!date)
    return FailWrap(date.error(), fmt::format("completed date {}", QuoteClip(completed)));
  t.Date = std::move(*date);

  auto amount = ParseAmount(r.cell(column::Amount), ".", "", digits_);
  if (!amount)
    return FailWrap(amount.error(), "amount");
  int64_t fee = 0;
  // An empty fee counts as zero, whereas an amount or balance has to parse.
  if (!r.cell(column::Fee).empty()) {
    auto f = ParseAmount(r.cell(column::Fee), ".", "", digits_);
    if (!f)
      return FailWrap(f.error(), "fee");
    fee = *f;
  }
  auto balance = ParseAmount(r.cell(column::Balance), ".", "", digits_);
  if (!balance)
    return FailWrap(balance.error(), "balance");
  t.BalanceMinor = *balance;

  // The fee is taken off the amount: -10.00 with a fee of 0.50 is -1000 - 50 = -1050. The builtin
  // reports a result outside int64_t instead of letting it wrap.
  if (__builtin_sub_overflow(*amount, fee, &t.AmountMinor)) {
    return Failf("amount {} less fee {} is out of range", Clip(r.cell(column::Amount)),
                 Clip(r.cell(column::Fee)));
  }
  t.Description = r.cell(column::Description);
  // The fee is already inside the amount, so the description shows it: "Shop (fee 0.50)".
  if (fee != 0)
    t.Description += fmt::format(" (fee {})", model::FormatMinor(fee, digits_));
  t.Counterparty = findIBAN(t.Description);
  t.Type = r.cell(column::Type);
  return t;
}

}  // namespace

// Digits and currency are fixed here; the account later passed to ParseFile is not read.
Result<std::unique_ptr<Parser>> newRevolutParser(const config::Account& account) {
  return std::make_unique<revolutParser>(account.Digits(), account.Currency);
}

}  // namespace orvex::parser

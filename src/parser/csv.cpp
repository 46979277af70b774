// The configurable CSV parser. The file is streamed record by record; the
// record's fields and the cell views are reused, so a row costs only the
// RawTxn it yields.
#include "parser/csv.h"

#include <optional>

#include "base/file.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "parser/amount.h"
#include "parser/csv_reader.h"
#include "parser/layout.h"
#include "parser/text.h"

namespace orvex::parser {
namespace {

class csvParser : public Parser {
 public:
  csvParser(config::CSVConfig cfg, int digits) : cfg_(std::move(cfg)), digits_(digits) {}

  Result<std::vector<RawTxn>> Parse(const std::string& path, const config::Account&) override;

 private:
  Result<RawTxn> convert(const std::vector<std::string>& rec) const;
  // The signed value of an optional debit or credit column; zero when it is
  // not configured or its cell is blank.
  Result<int64_t> sideValue(const std::vector<std::string>& rec,
                            const std::optional<config::Column>& col, std::string_view name) const;

  config::CSVConfig cfg_;
  int digits_;
};

Result<std::string_view> cell(const std::vector<std::string>& rec, int64_t col) {
  if (col < 0 || col >= static_cast<int64_t>(rec.size())) {
    return Failf("index {} out of range, row has {} columns", col, rec.size());
  }
  return std::string_view(rec[static_cast<std::size_t>(col)]);
}

Result<std::vector<RawTxn>> csvParser::Parse(const std::string& path, const config::Account&) {
  auto file = OpenRegularStream(path);
  if (!file)
    return std::unexpected(file.error());

  char32_t sep = U',';
  if (!cfg_.Delimiter.empty()) {
    if (RuneCount(cfg_.Delimiter) != 1) {
      return Failf("delimiter {} must be a single character", Quote(cfg_.Delimiter));
    }
    std::size_t pos = 0;
    sep = DecodeRune(cfg_.Delimiter, pos);
  }

  CSVReader reader(file->get(), sep);
  std::vector<RawTxn> rows;
  std::vector<std::string> rec;
  for (int64_t n = 1;; ++n) {
    auto more = reader.Read(rec);
    if (!more)
      return FailWrap(more.error(), fmt::format("{}: row {}", path, n));
    if (!*more)
      break;
    if (n <= cfg_.SkipRows || isBlank(rec))
      continue;
    auto row = convert(rec);
    if (!row)
      return FailWrap(row.error(), fmt::format("{}: row {}", path, n));
    rows.push_back(std::move(*row));
  }
  return rows;
}

Result<RawTxn> csvParser::convert(const std::vector<std::string>& rec) const {
  RawTxn t;
  auto date = cell(rec, cfg_.Date.Col);
  if (!date)
    return FailWrap(date.error(), "date column");
  auto iso = ParseDate(cfg_.Date.Layout, TrimSpace(*date));
  if (!iso)
    return Failf("date {} does not match layout {}", Quote(*date), Quote(cfg_.Date.Layout));
  t.Date = std::move(*iso);

  auto desc = cell(rec, cfg_.Description.Col);
  if (!desc)
    return FailWrap(desc.error(), "description column");
  t.Description = TrimSpace(*desc);

  int64_t amount = 0;
  if (cfg_.Amount) {
    auto text = cell(rec, cfg_.Amount->Col);
    if (!text)
      return FailWrap(text.error(), "amount column");
    auto v = ParseAmount(*text, cfg_.Amount->Decimal, cfg_.Amount->Thousands, digits_);
    if (!v)
      return std::unexpected(v.error());
    amount = *v;
  } else {
    auto debit = sideValue(rec, cfg_.Debit, "debit column");
    if (!debit)
      return std::unexpected(debit.error());
    auto credit = sideValue(rec, cfg_.Credit, "credit column");
    if (!credit)
      return std::unexpected(credit.error());
    if (*debit != 0 && *credit != 0) {
      return Failf("both debit ({}) and credit ({}) are set", *debit, *credit);
    }
    // A debit lowers the balance whatever sign its cell shows.
    amount = *credit - (*debit < 0 ? -*debit : *debit);
  }
  t.AmountMinor = cfg_.Invert ? -amount : amount;
  return t;
}

Result<int64_t> csvParser::sideValue(const std::vector<std::string>& rec,
                                     const std::optional<config::Column>& col,
                                     std::string_view name) const {
  if (!col)
    return 0;
  auto text = cell(rec, col->Col);
  if (!text)
    return FailWrap(text.error(), name);
  if (TrimSpace(*text).empty())
    return 0;
  auto v = ParseAmount(*text, col->Decimal, col->Thousands, digits_);
  if (!v)
    return FailWrap(v.error(), name);
  return *v;
}

}  // namespace

Result<std::unique_ptr<Parser>> newCSVParser(const config::Account& account) {
  if (!account.CSV)
    return Failf("account {}: parser \"csv\" requires a [csv] section", account.Slug);
  const config::CSVConfig& c = *account.CSV;
  if (!c.Amount && !c.Debit && !c.Credit) {
    return Failf("account {}: [csv] needs either amount or debit/credit columns", account.Slug);
  }
  if (c.Amount && (c.Debit || c.Credit)) {
    return Failf("account {}: [csv] sets both amount and debit/credit; pick one", account.Slug);
  }
  if (c.Date.Layout.empty()) {
    return Failf("account {}: [csv] date needs a layout, e.g. layout = \"02.01.2006\"",
                 account.Slug);
  }
  return std::make_unique<csvParser>(c, account.Digits());
}

}  // namespace orvex::parser

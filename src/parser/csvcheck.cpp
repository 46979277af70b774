// A second, lenient pass over a CSV statement: rows are read as parsing
// reads and counts them, and nothing in them is a failure.
#include "parser/csvcheck.h"

#include "base/file.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "parser/csv_reader.h"
#include "parser/layout.h"
#include "parser/text.h"

namespace orvex::parser {

std::optional<char> OtherDecimal(std::string_view text, std::string_view decimal) {
  const std::string_view mark = decimal.empty() ? std::string_view(".") : decimal;
  char other = 0;
  if (mark == ".")
    other = ',';
  else if (mark == ",")
    other = '.';
  else
    return std::nullopt;
  const std::size_t last = text.find_last_of(other);
  if (last == std::string_view::npos)
    return std::nullopt;
  std::size_t digits = 0;
  while (last + 1 + digits < text.size() && text[last + 1 + digits] >= '0' &&
         text[last + 1 + digits] <= '9')
    ++digits;
  const std::size_t decimalAt = text.find(mark[0]);
  if (digits != 3 || (decimalAt != std::string_view::npos && decimalAt < last))
    return other;
  return std::nullopt;
}

namespace {

struct amountColumn {
  std::string_view key;  // its table in [csv]
  const config::Column* column;
  int64_t firstRow = 0;
  std::string firstText;
  char other = 0;
  int64_t rows = 0;
};

std::string_view cellAt(const std::vector<std::string>& rec, int64_t col) {
  if (col < 0 || col >= static_cast<int64_t>(rec.size()))
    return {};
  return TrimSpace(rec[static_cast<std::size_t>(col)]);
}

}  // namespace

Result<std::vector<CSVHint>> CheckCSV(const std::string& path, const config::CSVConfig& cfg) {
  char32_t sep = U',';
  if (!cfg.Delimiter.empty()) {
    if (RuneCount(cfg.Delimiter) != 1)
      return Failf("delimiter {} must be a single character", Quote(cfg.Delimiter));
    std::size_t pos = 0;
    sep = DecodeRune(cfg.Delimiter, pos);
  }
  auto file = OpenRegularStream(path);
  if (!file)
    return std::unexpected(file.error());

  std::vector<amountColumn> amounts;
  if (cfg.Amount)
    amounts.push_back({"amount", &*cfg.Amount});
  if (cfg.Debit)
    amounts.push_back({"debit", &*cfg.Debit});
  if (cfg.Credit)
    amounts.push_back({"credit", &*cfg.Credit});

  std::vector<CSVHint> hints;
  CSVReader reader(file->get(), sep);
  std::vector<std::string> rec;
  int64_t firstData = 0;        // the first row past skip_rows with a date
  int64_t lastSkippedDate = 0;  // the last row within skip_rows with a date
  std::string firstNonDate;     // the date cell of the first row past skip_rows
  for (int64_t n = 1;; ++n) {
    auto more = reader.Read(rec);
    if (!more || !*more)
      break;
    if (isBlank(rec))
      continue;
    const std::string_view date = cellAt(rec, cfg.Date.Col);
    const bool isDate = !date.empty() && ParseDate(cfg.Date.Layout, date).has_value();
    if (n <= cfg.SkipRows) {
      if (isDate)
        lastSkippedDate = n;
      continue;
    }
    if (firstData == 0) {
      if (!isDate) {
        if (firstNonDate.empty())
          firstNonDate = date.empty() ? std::string(" ") : std::string(date);
        continue;
      }
      firstData = n;
    }
    for (auto& a : amounts) {
      const std::string_view text = cellAt(rec, a.column->Col);
      const auto other = OtherDecimal(text, a.column->Decimal);
      if (!other)
        continue;
      if (a.rows++ == 0) {
        a.firstRow = n;
        a.firstText = text;
        a.other = *other;
      }
    }
  }
  if (firstData > cfg.SkipRows + 1 && !firstNonDate.empty()) {
    const std::string rows =
        firstData - 1 == cfg.SkipRows + 1
            ? fmt::format("row {} comes", firstData - 1)
            : fmt::format("rows {} to {} come", cfg.SkipRows + 1, firstData - 1);
    hints.push_back(
        {cfg.SkipRows + 1,
         fmt::format("{} before the first transaction ({} is no date of layout {}), "
                     "like a header; set skip_rows = {} in [csv]",
                     rows, Quote(TrimSpace(firstNonDate)), Quote(cfg.Date.Layout), firstData - 1)});
  }
  if (lastSkippedDate > 0) {
    hints.push_back(
        {lastSkippedDate,
         fmt::format("skip_rows = {} skips row {}, which holds a date of layout {}; "
                     "set skip_rows = {} in [csv] if it is a transaction",
                     cfg.SkipRows, lastSkippedDate, Quote(cfg.Date.Layout), lastSkippedDate - 1)});
  }
  for (const auto& a : amounts) {
    if (a.rows == 0)
      continue;
    const std::string mark = a.column->Decimal.empty() ? "." : a.column->Decimal;
    std::string more;
    if (a.rows > 1)
      more = fmt::format(" (and {} more row{})", a.rows - 1, a.rows > 2 ? "s" : "");
    hints.push_back(
        {a.firstRow, fmt::format("amount {} looks written with decimal {}, but {} is read with "
                                 "decimal {}{}; set decimal = {} in [csv.{}]",
                                 Quote(a.firstText), Quote(std::string(1, a.other)), a.key,
                                 Quote(mark), more, Quote(std::string(1, a.other)), a.key)});
  }
  return hints;
}

}  // namespace orvex::parser

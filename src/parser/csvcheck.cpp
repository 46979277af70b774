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

namespace {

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

  std::optional<Decoder> decoder;
  if (!cfg.Encoding.empty()) {
    auto d = Decoder::Open(cfg.Encoding);
    if (!d)
      return std::unexpected(d.error());
    decoder.emplace(std::move(*d));
  }
  std::vector<CSVHint> hints;
  CSVReader reader = decoder ? CSVReader(file->get(), *decoder, sep) : CSVReader(file->get(), sep);
  if (cfg.Quote)
    reader.SetQuote(cfg.Quote->empty() ? '\0' : (*cfg.Quote)[0]);
  std::vector<std::string> rec;
  int64_t firstData = 0;     // the first row past skip_rows with a date
  std::string firstNonDate;  // the date cell of the first row past skip_rows
  for (int64_t n = 1;; ++n) {
    auto more = reader.Read(rec);
    if (!more || !*more)
      break;
    if (isBlank(rec))
      continue;
    const std::string_view date = cellAt(rec, cfg.Date.Col);
    const bool isDate = !date.empty() && ParseDate(cfg.Date.Layout, date).has_value();
    if (n <= cfg.SkipRows)
      continue;
    if (firstData == 0) {
      if (!isDate) {
        if (firstNonDate.empty())
          firstNonDate = date.empty() ? std::string(" ") : std::string(date);
        continue;
      }
      firstData = n;
    }
    break;  // the first transaction is found: nothing later matters
  }
  // Rows left out by their content may be the header already.
  if (cfg.Skip.empty() && firstData > cfg.SkipRows + 1 && !firstNonDate.empty()) {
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
  return hints;
}

}  // namespace orvex::parser

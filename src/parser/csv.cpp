// The configurable CSV parser. The file is streamed record by record, through
// a decoder when the account names an encoding; the record's fields and the
// cell views are reused, so a row costs only the RawTxn it yields, and rows go
// to the sink a chunk at a time. Records left out at the end wait in a ring of
// skip_last_rows records. A statement with a balance column is held until its
// end: only all of its balances tell whether it lists the newest row first.
#include "parser/csv.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "base/encoding.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "glob/glob.h"
#include "parser/amount.h"
#include "parser/csv_reader.h"
#include "parser/layout.h"
#include "parser/text.h"

namespace orvex::parser {
namespace {

struct skipRule {
  int64_t col;
  glob::Pattern pattern;
};

struct balanceRule {
  const config::BalanceLine* line;
  glob::Pattern pattern;
};

std::vector<glob::Pattern> patterns(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// Negative values of a debit or credit column, gathered for one warning.
struct negativeSide {
  int64_t count = 0;
  int64_t firstRow = 0;
  std::string firstText;

  void note(std::string_view text, int64_t row) {
    if (count++ == 0) {
      firstRow = row;
      firstText = TrimSpace(text);
    }
  }
};

// How the records of a file were laid over its lines, gathered for the
// warnings of quotes the bank meant otherwise.
struct quoteLayout {
  int64_t firstOdd = 0;  // the first record whose quoting looks odd
  int longest = 0;       // lines of the longest record
  int64_t longestRow = 0;
  bool longestOdd = false;
  int runnerUp = 0;  // lines of the longest other record

  void note(const CSVReader& reader, int64_t row) {
    if (reader.OddQuote() && firstOdd == 0)
      firstOdd = row;
    const int lines = reader.Lines();
    if (lines > longest) {
      runnerUp = longest;
      longest = lines;
      longestRow = row;
      longestOdd = reader.OddQuote();
    } else if (lines > runnerUp) {
      runnerUp = lines;
    }
  }
};

class csvParser : public Parser, public Warner {
 public:
  csvParser(config::CSVConfig cfg, int digits);

  Status ParseFile(Statement& file, const config::Account&, RowSink& sink) override;
  std::vector<std::string> Warnings() const override { return warnings_; }

 private:
  // The record converted, or nothing when a key leaves it out.
  Result<std::optional<RawTxn>> take(const std::vector<std::string>& rec, int64_t n);
  bool leftOut(const std::vector<std::string>& rec) const;
  // Whether the record is a line that states a balance, which it then
  // keeps in stated_.
  Result<bool> states(const std::vector<std::string>& rec);
  Result<RawTxn> convert(const std::vector<std::string>& rec, int64_t n);
  Result<int64_t> amount(const std::vector<std::string>& rec, int64_t n);
  // The amount signed by the direction column.
  Result<int64_t> directed(const std::vector<std::string>& rec, int64_t value) const;
  // The signed value of an optional debit or credit column; zero when it is
  // not configured or its cell is blank.
  Result<int64_t> sideValue(const std::vector<std::string>& rec,
                            const std::optional<config::Column>& col, std::string_view name,
                            int64_t n);
  Result<std::optional<int64_t>> balance(const std::vector<std::string>& rec, int64_t n);
  // The cell's amount as the column writes it: in minor units, or with a
  // decimal separator at the account's digits.
  Result<int64_t> columnAmount(std::string_view text, const config::Column& col,
                               std::string_view name, int64_t n);
  void finishWarnings(int64_t firstInvalid, const quoteLayout& quotes);

  config::CSVConfig cfg_;
  int digits_;
  std::vector<skipRule> skip_;
  std::vector<balanceRule> lines_;
  Stated stated_;
  std::vector<glob::Pattern> debit_, credit_;  // direction values
  std::vector<std::string> warnings_;
  decimalDoubt doubt_;
  negativeSide negativeDebit_, negativeCredit_;
  int64_t lastSkippedDate_ = 0;  // the last record skip_rows skips that holds a date
};

csvParser::csvParser(config::CSVConfig cfg, int digits) : cfg_(std::move(cfg)), digits_(digits) {
  for (const auto& s : cfg_.Skip)
    skip_.push_back({s.Col, glob::Pattern(s.Match)});
  for (const auto& l : cfg_.BalanceLines)
    lines_.push_back({&l, glob::Pattern(l.Match)});
  if (cfg_.Direction) {
    debit_ = patterns(cfg_.Direction->Debit);
    credit_ = patterns(cfg_.Direction->Credit);
  }
}

Result<std::string_view> cell(const std::vector<std::string>& rec, int64_t col) {
  if (col < 0 || col >= static_cast<int64_t>(rec.size())) {
    return Failf("index {} out of range, row has {} columns", col, rec.size());
  }
  return std::string_view(rec[static_cast<std::size_t>(col)]);
}

// The column's cell trimmed, or its several cells trimmed and joined by one
// space with the empty ones left out.
Result<std::string> textOf(const std::vector<std::string>& rec, const config::Column& col,
                           std::string_view name) {
  if (col.Cols.empty()) {
    auto c = cell(rec, col.Col);
    if (!c)
      return FailWrap(c.error(), name);
    return std::string(TrimSpace(*c));
  }
  std::string out;
  for (int64_t i : col.Cols) {
    auto c = cell(rec, i);
    if (!c)
      return FailWrap(c.error(), name);
    const std::string_view v = TrimSpace(*c);
    if (v.empty())
      continue;
    if (!out.empty())
      out.push_back(' ');
    out.append(v);
  }
  return out;
}

bool validUTF8(const std::vector<std::string>& rec) {
  for (const std::string& f : rec) {
    for (std::size_t pos = 0; pos < f.size();) {
      if (static_cast<unsigned char>(f[pos]) < 0x80) {
        ++pos;
        continue;
      }
      bool valid = true;
      DecodeRune(f, pos, &valid);
      if (!valid)
        return false;
    }
  }
  return true;
}

// A C1 control character (U+0080 to U+009F) in UTF-8: what ISO-8859-1 makes
// of the bytes where windows-1252 has letters, the euro sign and quotes.
bool hasC1(const std::vector<std::string>& rec) {
  for (const std::string& f : rec) {
    for (std::size_t at = f.find('\xC2'); at != std::string::npos; at = f.find('\xC2', at + 1)) {
      const auto next = at + 1 < f.size() ? static_cast<unsigned char>(f[at + 1]) : 0;
      if (next >= 0x80 && next <= 0x9F)
        return true;
    }
  }
  return false;
}

bool hasDigit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool matchesAny(const std::vector<glob::Pattern>& patterns, std::string_view s) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const glob::Pattern& p) { return p.Match(s); });
}

bool chains(int64_t before, int64_t amount, int64_t after) {
  int64_t sum = 0;
  return !__builtin_add_overflow(before, amount, &sum) && sum == after;
}

// The importer checks running balances in booking order. An export that
// lists the newest row first chains them from the bottom up; it is turned
// around when more of its balances chain that way than top down.
void bookingOrder(std::vector<RawTxn>& rows) {
  int64_t down = 0;
  int64_t up = 0;
  const RawTxn* prev = nullptr;
  for (const RawTxn& r : rows) {
    if (!r.BalanceMinor)
      continue;
    if (prev != nullptr) {
      down += chains(*prev->BalanceMinor, r.AmountMinor, *r.BalanceMinor);
      up += chains(*r.BalanceMinor, prev->AmountMinor, *prev->BalanceMinor);
    }
    prev = &r;
  }
  if (up > down)
    std::reverse(rows.begin(), rows.end());
}

Status csvParser::ParseFile(Statement& file, const config::Account&, RowSink& sink) {
  warnings_.clear();
  doubt_ = {};
  negativeDebit_ = {};
  negativeCredit_ = {};
  lastSkippedDate_ = 0;
  stated_ = {};
  auto opened = file.Open();
  if (!opened)
    return std::unexpected(opened.error());
  const std::string& path = file.Path();

  char32_t sep = U',';
  if (!cfg_.Delimiter.empty()) {
    if (RuneCount(cfg_.Delimiter) != 1) {
      return Failf("delimiter {} must be a single character", Quote(cfg_.Delimiter));
    }
    std::size_t pos = 0;
    sep = DecodeRune(cfg_.Delimiter, pos);
  }
  std::optional<Decoder> decoder;
  if (!cfg_.Encoding.empty()) {
    auto d = Decoder::Open(cfg_.Encoding);
    if (!d)
      return std::unexpected(d.error());
    decoder.emplace(std::move(*d));
  }

  CSVReader reader = decoder ? CSVReader(file, *decoder, sep) : CSVReader(file, sep);
  if (cfg_.Quote)
    reader.SetQuote(cfg_.Quote->empty() ? '\0' : (*cfg_.Quote)[0]);
  quoteLayout quotes;
  RowChunks chunks(sink);
  std::vector<RawTxn> balanced;  // with a balance column, until the end
  // Record n is read into ring[(n-1) % (held+1)] and taken once `held`
  // records have followed it; those still held at the end are left out.
  const auto held = static_cast<std::size_t>(std::max<int64_t>(cfg_.SkipLastRows, 0));
  std::vector<std::vector<std::string>> ring;
  int64_t firstInvalid = 0;
  const bool latin1 = decoder && decoder->Name() == "ISO-8859-1";
  int64_t firstControl = 0;
  int64_t last = 0;  // records read
  for (int64_t n = 1;; ++n) {
    const std::size_t slot = static_cast<std::size_t>(n - 1) % (held + 1);
    if (slot == ring.size())
      ring.emplace_back();
    std::vector<std::string>& rec = ring[slot];
    auto more = reader.Read(rec);
    if (!more) {
      auto failed = FailWrap(more.error(), fmt::format("{}: row {}", path, n));
      // A file that says it is UTF-8 and is not is most often windows-1252.
      if (decoder && decoder->Name() == "UTF-8" &&
          more.error().message.starts_with("text is not valid UTF-8"))
        failed.error().message +=
            "; set encoding = \"windows-1252\" in [csv] if that is the file's";
      return failed;
    }
    if (!*more)
      break;
    quotes.note(reader, n);
    last = n;
    if (!decoder && firstInvalid == 0 && !validUTF8(rec))
      firstInvalid = n;
    if (latin1 && firstControl == 0 && hasC1(rec))
      firstControl = n;
    if (static_cast<uint64_t>(n) <= held)
      continue;
    const int64_t due = n - static_cast<int64_t>(held);
    auto row = take(ring[static_cast<std::size_t>(due - 1) % (held + 1)], due);
    if (!row)
      return FailWrap(row.error(), fmt::format("{}: row {}", path, due));
    if (!*row)
      continue;
    if (cfg_.Balance) {
      balanced.push_back(std::move(**row));
    } else if (auto st = chunks.Add(std::move(**row)); !st) {
      return st;
    }
  }
  // The records held back at the end: a footer may state a balance.
  if (!lines_.empty()) {
    for (int64_t k = std::max<int64_t>(1, last - static_cast<int64_t>(held) + 1); k <= last; ++k) {
      auto stated = states(ring[static_cast<std::size_t>(k - 1) % (held + 1)]);
      if (!stated)
        return FailWrap(stated.error(), fmt::format("{}: row {}", path, k));
    }
  }
  if (stated_.Opening || stated_.Closing)
    sink.State(stated_);
  finishWarnings(firstInvalid, quotes);
  if (firstControl != 0) {
    warnings_.push_back(fmt::format(
        "row {} holds control characters that ISO-8859-1 reads where windows-1252 has letters "
        "(the euro sign, quotes, dashes); set encoding = \"windows-1252\" in [csv]",
        firstControl));
  }
  if (lastSkippedDate_ != 0) {
    warnings_.push_back(fmt::format(
        "skip_rows = {} skips row {}, which holds a date of layout {}; set skip_rows = {} in [csv] "
        "if it is a transaction",
        cfg_.SkipRows, lastSkippedDate_, Quote(cfg_.Date.Layout), lastSkippedDate_ - 1));
  }
  if (!cfg_.Balance)
    return chunks.Flush();
  bookingOrder(balanced);
  if (balanced.empty())
    return {};
  return sink.Take(balanced);
}

void csvParser::finishWarnings(int64_t firstInvalid, const quoteLayout& quotes) {
  // One record far longer than any other: a field that begins with a quote
  // swallowed the lines after it.
  const bool runaway = quotes.longestOdd && quotes.longest > 1 && quotes.longest > quotes.runnerUp;
  if (runaway) {
    warnings_.push_back(fmt::format(
        "row {} runs over {} lines: a field that begins with a quote goes on to a later quote; if "
        "the bank does not quote its fields, set quote = \"\" in [csv]",
        quotes.longestRow, quotes.longest));
  }
  if (quotes.firstOdd != 0 && !(runaway && quotes.firstOdd == quotes.longestRow)) {
    warnings_.push_back(fmt::format(
        "quotes inside a quoted field are not doubled, first at row {}; they are read as part of "
        "the field",
        quotes.firstOdd));
  }
  for (const auto& [side, name, way] : {std::tuple{&negativeCredit_, "credit", "in"},
                                        std::tuple{&negativeDebit_, "debit", "out"}}) {
    if (side->count == 0)
      continue;
    const bool one = side->count == 1;
    warnings_.push_back(fmt::format(
        "{} {} {} negative, first {} at row {}; a {} column's value is money {} whatever its sign, "
        "so {} read as money {}; if the column holds both directions, make it the amount column",
        side->count, name, one ? "value is" : "values are", QuoteClip(side->firstText),
        side->firstRow, name, way, one ? "it is" : "they are", way));
  }
  if (firstInvalid != 0) {
    warnings_.push_back(
        fmt::format("row {} is not valid UTF-8; set encoding in [csv] to the file's character set, "
                    "e.g. encoding = \"windows-1252\"",
                    firstInvalid));
  }
  if (doubt_.count != 0) {
    warnings_.push_back(fmt::format(
        "{} misread with decimal {}, first {} at row {}; set decimal = {} on the {} column",
        doubt_.counted(), Quote(std::string(1, doubt_.read)), QuoteClip(doubt_.firstText),
        doubt_.firstRow, Quote(std::string(1, doubt_.seen)), doubt_.firstColumn));
  }
}

Result<std::optional<RawTxn>> csvParser::take(const std::vector<std::string>& rec, int64_t n) {
  auto stated = states(rec);
  if (!stated)
    return std::unexpected(stated.error());
  if (*stated)
    return std::optional<RawTxn>();
  if (n <= cfg_.SkipRows) {
    // A header holds no date of the layout; a row that does may be a
    // transaction skip_rows loses.
    const auto col = cfg_.Date.Col;
    if (col >= 0 && col < static_cast<int64_t>(rec.size())) {
      const std::string_view date = TrimSpace(rec[static_cast<std::size_t>(col)]);
      if (!date.empty() && ParseDate(cfg_.Date.Layout, date))
        lastSkippedDate_ = n;
    }
    return std::optional<RawTxn>();
  }
  if (isBlank(rec) || leftOut(rec))
    return std::optional<RawTxn>();
  auto row = convert(rec, n);
  if (!row)
    return std::unexpected(row.error());
  return std::optional<RawTxn>(std::move(*row));
}

bool csvParser::leftOut(const std::vector<std::string>& rec) const {
  for (const skipRule& s : skip_) {
    if (s.col >= 0 && s.col < static_cast<int64_t>(rec.size()) &&
        s.pattern.Match(TrimSpace(rec[static_cast<std::size_t>(s.col)]))) {
      return true;
    }
  }
  return false;
}

Result<bool> csvParser::states(const std::vector<std::string>& rec) {
  for (const balanceRule& r : lines_) {
    const config::BalanceLine& l = *r.line;
    if (l.Col < 0 || l.Col >= static_cast<int64_t>(rec.size()) ||
        !r.pattern.Match(TrimSpace(rec[static_cast<std::size_t>(l.Col)])))
      continue;
    int64_t at = l.Amount;
    for (int64_t i = static_cast<int64_t>(rec.size()) - 1; at < 0 && i >= 0; --i) {
      if (i != l.Col && !TrimSpace(rec[static_cast<std::size_t>(i)]).empty())
        at = i;
    }
    if (at < 0)
      return Failf("{} balance line has no amount", l.State);
    auto text = cell(rec, at);
    if (!text)
      return FailWrap(text.error(), fmt::format("{} balance line", l.State));
    auto v = ParseAmount(*text, l.Decimal, l.Thousands, digits_);
    if (!v)
      return FailWrap(v.error(), fmt::format("{} balance line", l.State));
    const int64_t value = cfg_.Invert ? -*v : *v;
    (l.State == "opening" ? stated_.Opening : stated_.Closing) = value;
    return true;
  }
  return false;
}

Result<RawTxn> csvParser::convert(const std::vector<std::string>& rec, int64_t n) {
  RawTxn t;
  auto date = cell(rec, cfg_.Date.Col);
  if (!date)
    return FailWrap(date.error(), "date column");
  auto iso = ParseDate(cfg_.Date.Layout, TrimSpace(*date));
  if (!iso) {
    std::string msg =
        fmt::format("date {} does not match layout {}", QuoteClip(*date), Quote(cfg_.Date.Layout));
    // No digit at all: a header or preamble line, most likely miscounted.
    if (!hasDigit(*date))
      msg += "; check skip_rows (records are counted, blank lines are not)";
    return Fail(std::move(msg));
  }
  t.Date = std::move(*iso);

  auto desc = textOf(rec, cfg_.Description, "description column");
  if (!desc)
    return std::unexpected(desc.error());
  t.Description = std::move(*desc);

  auto value = amount(rec, n);
  if (!value)
    return std::unexpected(value.error());
  t.AmountMinor = cfg_.Invert ? -*value : *value;

  if (cfg_.Counterparty) {
    auto v = textOf(rec, *cfg_.Counterparty, "counterparty column");
    if (!v)
      return std::unexpected(v.error());
    t.Counterparty = std::move(*v);
  }
  if (cfg_.Type) {
    auto v = textOf(rec, *cfg_.Type, "type column");
    if (!v)
      return std::unexpected(v.error());
    t.Type = std::move(*v);
  }
  if (cfg_.Balance) {
    auto v = balance(rec, n);
    if (!v)
      return std::unexpected(v.error());
    t.BalanceMinor = *v;
  }
  return t;
}

Result<int64_t> csvParser::amount(const std::vector<std::string>& rec, int64_t n) {
  if (cfg_.Amount) {
    auto text = cell(rec, cfg_.Amount->Col);
    if (!text)
      return FailWrap(text.error(), "amount column");
    auto v = columnAmount(*text, *cfg_.Amount, "amount", n);
    if (!v)
      return std::unexpected(v.error());
    return cfg_.Direction ? directed(rec, *v) : *v;
  }
  auto debit = sideValue(rec, cfg_.Debit, "debit", n);
  if (!debit)
    return std::unexpected(debit.error());
  auto credit = sideValue(rec, cfg_.Credit, "credit", n);
  if (!credit)
    return std::unexpected(credit.error());
  if (*debit != 0 && *credit != 0) {
    return Failf("both debit ({}) and credit ({}) are set", *debit, *credit);
  }
  // A debit lowers the balance and a credit raises it, whatever sign the
  // cell shows: card exports write payments as negative credits.
  if (*debit < 0)
    negativeDebit_.note(rec[static_cast<std::size_t>(cfg_.Debit->Col)], n);
  if (*credit < 0)
    negativeCredit_.note(rec[static_cast<std::size_t>(cfg_.Credit->Col)], n);
  return (*credit < 0 ? -*credit : *credit) - (*debit < 0 ? -*debit : *debit);
}

Result<int64_t> csvParser::directed(const std::vector<std::string>& rec, int64_t value) const {
  auto c = cell(rec, cfg_.Direction->Col);
  if (!c)
    return FailWrap(c.error(), "direction column");
  const std::string_view v = TrimSpace(*c);
  // Like a debit column, a debit ignores the amount's own sign; a credit
  // keeps it.
  if (matchesAny(debit_, v))
    return value < 0 ? value : -value;
  if (matchesAny(credit_, v))
    return value;
  return Failf("direction {} is neither a debit value {} nor a credit value {}", QuoteClip(*c),
               FormatList(cfg_.Direction->Debit), FormatList(cfg_.Direction->Credit));
}

Result<int64_t> csvParser::sideValue(const std::vector<std::string>& rec,
                                     const std::optional<config::Column>& col,
                                     std::string_view name, int64_t n) {
  if (!col)
    return 0;
  const std::string context = fmt::format("{} column", name);
  auto text = cell(rec, col->Col);
  if (!text)
    return FailWrap(text.error(), context);
  if (TrimSpace(*text).empty())
    return 0;
  auto v = columnAmount(*text, *col, name, n);
  if (!v)
    return FailWrap(v.error(), context);
  return *v;
}

// A blank balance cell is a row without a stated balance.
Result<std::optional<int64_t>> csvParser::balance(const std::vector<std::string>& rec, int64_t n) {
  auto text = cell(rec, cfg_.Balance->Col);
  if (!text)
    return FailWrap(text.error(), "balance column");
  if (TrimSpace(*text).empty())
    return std::optional<int64_t>();
  auto v = columnAmount(*text, *cfg_.Balance, "balance", n);
  if (!v)
    return FailWrap(v.error(), "balance column");
  // An inverted statement states its balance from the other side too.
  return std::optional<int64_t>(cfg_.Invert ? -*v : *v);
}

Result<int64_t> csvParser::columnAmount(std::string_view text, const config::Column& col,
                                        std::string_view name, int64_t n) {
  if (!col.MinorUnits) {
    doubt_.note(text, col.Decimal, n, name);
    return ParseAmount(text, col.Decimal, col.Thousands, digits_);
  }
  const std::string_view decimal = col.Decimal.empty() ? std::string_view(".") : col.Decimal;
  if (text.find(decimal) != std::string_view::npos) {
    return Failf(
        "amount {} has a decimal separator, but the column is in minor units "
        "(minor_units = true)",
        QuoteClip(text));
  }
  return ParseAmount(text, col.Decimal, col.Thousands, 0);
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
  if (std::string meant = ReferenceLayoutOf(c.Date.Layout); !meant.empty()) {
    return Failf(
        "account {}: [csv] date layout {} is not orvex's notation, which writes "
        "2 January 2006 the way the bank writes dates: layout = {}",
        account.Slug, Quote(c.Date.Layout), Quote(meant));
  }
  if (auto ok = CheckLayout(account.Slug, "[csv] date", c.Date.Layout); !ok)
    return std::unexpected(ok.error());
  if (c.Quote && (c.Quote->size() > 1 ||
                  (c.Quote->size() == 1 && (static_cast<unsigned char>((*c.Quote)[0]) >= 0x80 ||
                                            (*c.Quote)[0] == '\n' || (*c.Quote)[0] == '\r')))) {
    return Failf(
        "account {}: [csv] quote {} must be one ASCII character, or \"\" for fields that "
        "are never quoted",
        account.Slug, Quote(*c.Quote));
  }
  if (c.Direction && !c.Amount) {
    return Failf("account {}: [csv] direction needs an amount column", account.Slug);
  }
  if (c.Direction && (c.Direction->Debit.empty() || c.Direction->Credit.empty())) {
    return Failf("account {}: [csv] direction needs debit and credit values, e.g. debit = [\"D\"]",
                 account.Slug);
  }
  config::CSVConfig cfg = c;
  for (auto& l : cfg.BalanceLines) {
    if (l.State != "opening" && l.State != "closing") {
      return Failf("account {}: [[csv.balance_line]] state {} must be \"opening\" or \"closing\"",
                   account.Slug, Quote(l.State));
    }
    if (l.Match.empty())
      return Failf("account {}: [[csv.balance_line]] needs a match pattern", account.Slug);
    // The figure is written as the statement's other amounts are.
    const config::Column* like = c.Balance  ? &*c.Balance
                                 : c.Amount ? &*c.Amount
                                 : c.Debit  ? &*c.Debit
                                            : &*c.Credit;
    if (l.Decimal.empty())
      l.Decimal = like->Decimal;
    if (l.Thousands.empty())
      l.Thousands = like->Thousands;
  }
  return std::make_unique<csvParser>(std::move(cfg), account.Digits());
}

}  // namespace orvex::parser

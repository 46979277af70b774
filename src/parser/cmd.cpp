// The external extractor parser. The extractor runs without a shell in the
// account's folder with a time limit; its standard output is read by the
// output contract: CSV records of date, description and amount, and records
// that begin with "!" for what the statement states of itself.
#include "parser/cmd.h"

#include "base/process.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "parser/amount.h"
#include "parser/csv_reader.h"
#include "parser/layout.h"
#include "parser/text.h"

namespace orvex::parser {
namespace {

constexpr std::string_view kFileToken = "{{file}}";

// The search goes on behind the inserted text, so a path that itself contains the token is not
// expanded again and the loop ends. An empty `from` would match at each position and never finish;
// the caller passes kFileToken.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t pos = s.find(from); pos != std::string::npos;
       pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

class cmdParser : public Parser, public Warner {
 public:
  cmdParser(config::CmdConfig cfg, int digits, std::chrono::milliseconds limit)
      : cfg_(std::move(cfg)), digits_(digits), limit_(limit) {}

  Status ParseFile(Statement& file, const config::Account& account, RowSink& sink) override;
  std::vector<std::string> Warnings() const override { return warnings_; }

 private:
  config::CmdConfig cfg_;
  int digits_;
  std::chrono::milliseconds limit_;
  // Belongs to the latest ParseFile, which clears it first; after a failed parse it holds what was
  // gathered up to the failure.
  std::vector<std::string> warnings_;
};

// A statement record: "!period,FROM,TO", "!opening,,AMOUNT" or
// "!closing,,AMOUNT", dates in the layout, amounts as a row's.
Status state(const config::CmdConfig& cfg, int digits, const std::vector<std::string>& rec,
             Stated& stated) {
  // The record must have at least three fields, which ReadCmdOutput checks before it calls; the
  // indexes below rely on it.
  const std::string_view kind = TrimSpace(rec[0]);
  if (kind == "!period") {
    std::string dates[2];
    for (std::size_t i = 0; i < 2; ++i) {
      auto date = ParseDate(cfg.Layout, TrimSpace(rec[i + 1]));
      if (!date) {
        return Failf("!period date {} does not match layout {}", QuoteClip(rec[i + 1]),
                     Quote(cfg.Layout));
      }
      dates[i] = std::move(*date);
    }
    // ParseDate returns dates year first (05.03.2024 becomes 2024-03-05), so comparing the strings
    // compares the days. A period of one day passes.
    if (dates[1] < dates[0])
      return Fail("!period ends before it begins");
    // Stored only once both dates have passed, so From and To are set together. A second record of
    // the same kind replaces the first.
    stated.From = std::move(dates[0]);
    stated.To = std::move(dates[1]);
    return {};
  }
  if (kind == "!opening" || kind == "!closing") {
    auto amount = ParseAmount(rec[2], ".", "", digits);
    if (!amount)
      return FailWrap(amount.error(), kind);
    (kind == "!opening" ? stated.Opening : stated.Closing) = *amount;
    return {};
  }
  return Failf("unknown statement record {} (want !period, !opening or !closing)", QuoteClip(kind));
}

Status cmdParser::ParseFile(Statement& file, const config::Account& account, RowSink& sink) {
  warnings_.clear();
  const std::string& path = file.ProgramPath();
  ProcessSpec req;
  req.Argv.reserve(cfg_.Argv.size());
  // The token is replaced inside each argument separately, so a path with spaces stays within its
  // one argument.
  for (const auto& a : cfg_.Argv)
    req.Argv.push_back(replaceAll(a, kFileToken, path));
  req.Dir = account.Dir;
  req.Timeout = limit_;
  const std::string argv = FormatList(req.Argv);

  const ProcessOutput run = RunProcess(req);
  // The time-out and the size limit are asked about before the general Ok() check, so each gets
  // its own message and the extractor's error stream is quoted only for other failures.
  if (run.TimedOut)
    return Failf("extractor {} timed out after {}", argv, FormatDuration(limit_));
  if (run.TooLarge)
    return Failf("extractor {} failed: {}", argv, run.Failure);
  if (!run.Ok()) {
    const std::string_view stderrText = TrimSpace(run.Stderr);
    if (!stderrText.empty()) {
      return Failf("extractor {} failed: {}: {}", argv, run.Failure, Clip(stderrText));
    }
    return Failf("extractor {} failed: {}", argv, run.Failure);
  }

  // An extractor that succeeds may tell what it left out or assumed, one
  // "warning: " line each on its error stream; the rest of it is its own.
  for (std::string_view rest = run.Stderr; !rest.empty();) {
    // On a last line without a newline, find gives npos: substr then takes all that is left, and
    // rest becomes empty, which ends the loop.
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    constexpr std::string_view kWarning = "warning: ";
    // The prefix must open the line and include its space, so "warning:x" and an indented warning
    // are passed over, as is a prefix with no text behind it.
    if (line.starts_with(kWarning) && !TrimSpace(line.substr(kWarning.size())).empty())
      warnings_.emplace_back(TrimSpace(line.substr(kWarning.size())));
  }

  return ReadCmdOutput(run.Stdout, cfg_, digits_, argv, sink, warnings_);
}

}  // namespace

Status ReadCmdOutput(std::string_view output, const config::CmdConfig& cfg, int digits,
                     std::string_view argv, RowSink& sink, std::vector<std::string>& warnings) {
  CSVReader reader(std::string_view(output), U',');
  RowChunks chunks(sink);
  Stated stated;
  decimalDoubt doubt;
  std::vector<std::string> rec;
  // Skipped, blank and "!" records count too, so the row number in a message is the record's place
  // in the whole output, not among the transactions.
  for (int64_t n = 1;; ++n) {
    auto more = reader.Read(rec);
    if (!more)
      return Failf("extractor {}: output row {}: {}", argv, n, more.error().message);
    if (!*more)
      break;
    // Comes before the other checks so that a header may have any number of columns. A "!" record
    // among the first SkipRows records is dropped as well.
    if (n <= cfg.SkipRows)
      continue;
    // Must precede the column check, or a blank record of fewer than three fields would fail the
    // file.
    if (isBlank(rec))
      continue;
    if (rec.size() < 3) {
      return Failf("extractor {}: output row {} has {} columns, want date,description,amount", argv,
                   n, rec.size());
    }
    // Tested before the date is parsed, since "!period" is no date. Such records may stand before,
    // between or after the rows.
    if (TrimSpace(rec[0]).starts_with('!')) {
      auto st = state(cfg, digits, rec, stated);
      if (!st)
        return Failf("extractor {}: output row {}: {}", argv, n, st.error().message);
      continue;
    }
    RawTxn t;
    auto date = ParseDate(cfg.Layout, TrimSpace(rec[0]));
    if (!date) {
      return Failf("extractor {}: output row {}: date {} does not match layout {}", argv, n,
                   QuoteClip(rec[0]), Quote(cfg.Layout));
    }
    t.Date = std::move(*date);
    // Notes the raw text, because ParseAmount takes the comma as grouping and succeeds: at two
    // digits "12,50" becomes 125000 minor units instead of 1250, and only this note leads to a
    // warning.
    doubt.note(rec[2], ".", n, "amount");
    auto amount = ParseAmount(rec[2], ".", "", digits);
    if (!amount)
      return Failf("extractor {}: output row {}: {}", argv, n, amount.error().message);
    t.AmountMinor = *amount;
    t.Description = TrimSpace(rec[1]);
    if (auto st = chunks.Add(std::move(t)); !st)
      return st;
  }
  if (doubt.count != 0) {
    warnings.push_back(fmt::format(
        "{} misread with decimal \".\", first {} at output row {}; the extractor must print "
        "amounts with a \".\" decimal point",
        doubt.counted(), QuoteClip(doubt.firstText), doubt.firstRow));
  }
  // From alone answers for the period, as state() sets both dates or neither. The sink gets this
  // before the last chunk is flushed, so it cannot take State as the end of the rows.
  if (!stated.From.empty() || stated.Opening || stated.Closing)
    sink.State(stated);
  return chunks.Flush();
}

Factory cmdFactory(std::chrono::milliseconds limit) {
  return [limit](const config::Account& account) -> Result<std::unique_ptr<Parser>> {
    if (!account.Cmd || account.Cmd->Argv.empty()) {
      return Failf("account {}: parser \"cmd\" requires [cmd] with a non-empty argv", account.Slug);
    }
    // One argument with the token is enough, wherever it stands in the argument; it may even be
    // the program name.
    bool token = false;
    for (const auto& a : account.Cmd->Argv)
      token = token || a.find(kFileToken) != a.npos;
    if (!token) {
      return Failf("account {}: [cmd] argv must contain {} so the script knows which file to read",
                   account.Slug, kFileToken);
    }
    if (std::string meant = ReferenceLayoutOf(account.Cmd->Layout); !meant.empty()) {
      return Failf(
          "account {}: [cmd] layout {} is not orvex's notation, which writes "
          "2 January 2006 the way the bank writes dates: layout = {}",
          account.Slug, Quote(account.Cmd->Layout), Quote(meant));
    }
    // A copy, because the account is const and an empty layout gets its default here. The default
    // has to be in place before CheckLayout looks at the layout.
    config::CmdConfig cfg = *account.Cmd;
    if (cfg.Layout.empty())
      cfg.Layout = kISOLayout;
    if (auto ok = CheckLayout(account.Slug, "[cmd]", cfg.Layout); !ok)
      return std::unexpected(ok.error());
    return std::make_unique<cmdParser>(std::move(cfg), account.Digits(), limit);
  };
}

Result<std::unique_ptr<Parser>> newCmdParser(const config::Account& account) {
  // Built on the first call and shared by all accounts: it captures nothing but the limit.
  static const Factory kFactory = cmdFactory(kExtractorLimit);
  return kFactory(account);
}

}  // namespace orvex::parser

// The walk of check: the user configuration file, rules.toml, each entry of
// the data root and each statement of each account, then the rules against
// the parsed rows and, while some rule has tagged none, the stored ones.
// With a second CPU the stored rows are read on a thread of their own while
// the statements are parsed: reading the index costs about as much as the
// parsing, and the two halves of the rules' verdicts merge exactly.
#include "check/check.h"
#include "check/reconcile.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "check/internal.h"
#include "glob/glob.h"
#include "parser/balance.h"
#include "parser/csvcheck.h"
#include "parser/parser.h"
#include "parser/statements.h"
#include "transfers/transfers.h"

namespace orvex::check {

int64_t Report::Errors() const {
  return std::count_if(Problems.begin(), Problems.end(),
                       [](const Problem& p) { return p.Level == Severity::Error; });
}

namespace {

// Extensions of the files banks export, for folders that lack account.toml.
constexpr std::array<std::string_view, 9> kStatementLike = {".csv", ".tsv", ".pdf", ".ofx", ".qfx",
                                                            ".qif", ".xml", ".xls", ".xlsx"};

bool statementLike(std::string_view name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos)
    return false;
  const std::string_view ext = name.substr(dot);
  return std::any_of(kStatementLike.begin(), kStatementLike.end(),
                     [&](std::string_view e) { return EqualFoldASCII(e, ext); });
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The CPUs this process may run on but the one the caller runs on now;
// none when it may use only one, where a thread for the index would only
// take turns with the parsing.
std::optional<cpu_set_t> otherCPUs() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2)
    return std::nullopt;
  if (const int here = ::sched_getcpu(); here >= 0)
    CPU_CLR(here, &set);
  return set;
}

class checker {
 public:
  checker(std::string_view root, const Options& options) : root_(root), options_(options) {}
  // Only what the configuration files, as loaded, and the folder listings show.
  checker(std::string_view root, const Options& options,
          const std::vector<config::Account>& accounts, const config::Rules& rules)
      : root_(root), options_(options), quick_(true), loaded_(&accounts), loadedRules_(&rules) {}

  Result<Report> run();

 private:
  void add(Severity level, std::string where, std::string what) {
    report_.Problems.push_back({level, std::move(where), std::move(what)});
  }
  std::string rel(const std::string& path) const {
    std::string out;
    if (!RelPath(root_, path, out))
      return path;
    return out;
  }
  void unknownKeys(const config::KeyReport& keys, const std::string& file);
  void checkUserConfig();
  void checkRules();
  void checkFolder(const DirEntry& e);
  void checkAccount(const std::string& slug);
  void checkInclude(const config::Account& account, const config::KeyReport& keys);
  void checkStatement(const config::Account& account, parser::Parser& parser,
                      const std::string& path);
  void startStoredRows();
  void readStoredRows(ruleUse& into, const std::stop_token& stop);
  void finishStoredRows();
  void checkReconciled();
  void checkTransfers();
  bool settled() const { return use_->settled() || storedSettled_.load(std::memory_order_relaxed); }

  std::string root_;
  const Options& options_;
  bool quick_ = false;
  const std::vector<config::Account>* loaded_ = nullptr;
  const config::Rules* loadedRules_ = nullptr;
  Report report_;
  config::Rules rules_;
  config::KeyReport ruleKeys_;
  rules::Engine engine_;
  std::optional<ruleUse> use_;
  std::vector<std::string> slugs_;
  std::vector<transfers::AccountNames> names_;
  // The stored rows' part when they are read beside the parsing, why reading
  // stopped short, and whether they alone gave every rule a row.
  std::optional<ruleUse> stored_;
  std::optional<std::string> storedFailure_;
  std::atomic<bool> storedSettled_ = false;
  // Last, so that it is joined before what it uses goes.
  std::jthread storedReader_;
};

void checker::unknownKeys(const config::KeyReport& keys, const std::string& file) {
  for (const auto& k : keys.Unknown) {
    std::string fix = k.Nearest.empty() ? "it is ignored; remove it"
                                        : fmt::format("did you mean {}?", Quote(k.Nearest));
    std::string where = k.Line > 0 ? fmt::format("{} line {}", file, k.Line) : file;
    std::string in = k.In.empty() ? "" : fmt::format(" in [{}]", k.In);
    add(Severity::Error, std::move(where),
        fmt::format("unknown {} {}{}; {}", k.IsTable ? "table" : "key", Quote(k.Key), in, fix));
  }
}

void checker::checkUserConfig() {
  if (options_.UserConfig.empty())
    return;
  auto keys = config::UserConfigKeys(options_.UserConfig);
  if (!keys) {
    add(Severity::Error, "", keys.error().message);
    return;
  }
  unknownKeys(*keys, options_.UserConfig);
}

void checker::checkRules() {
  if (loadedRules_ != nullptr) {
    unknownKeys(loadedRules_->Keys, "rules.toml");
    rules_ = *loadedRules_;
    ruleKeys_ = loadedRules_->Keys;
    report_.Rules = static_cast<int64_t>(rules_.Rule.size());
    return;
  }
  auto rules = config::LoadRules(root_);
  if (!rules) {
    add(Severity::Error, "", rules.error().message);
    return;
  }
  auto keys = config::RulesKeys(root_);
  if (!keys) {
    add(Severity::Error, "", keys.error().message);
    return;
  }
  unknownKeys(*keys, "rules.toml");
  rules_ = std::move(*rules);
  ruleKeys_ = std::move(*keys);
  engine_ = rules::New(rules_);
  report_.Rules = static_cast<int64_t>(rules_.Rule.size());
}

void checker::checkFolder(const DirEntry& e) {
  const std::string path = JoinPath({root_, e.Name});
  const std::string definition = JoinPath({path, "account.toml"});
  if (!e.IsDir) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && exists(definition)) {
      add(Severity::Warning, e.Name,
          "a symbolic link to an account folder, which is skipped; move the folder itself into "
          "the data root");
    }
    return;
  }
  if (exists(definition)) {
    checkAccount(e.Name);
    return;
  }
  auto entries = ListDir(path);
  if (!entries)
    return;
  std::vector<std::string> found;
  for (const DirEntry& f : *entries) {
    if (!f.IsDir && !f.Name.starts_with('.') && statementLike(f.Name))
      found.push_back(f.Name);
  }
  if (found.empty())
    return;
  add(Severity::Warning, e.Name + "/",
      fmt::format("no account.toml, so {} ({}{}) {} not imported; add an account.toml to make "
                  "it an account",
                  found.size() == 1 ? "its statement-like file"
                                    : fmt::format("its {} statement-like files", found.size()),
                  found.front(), found.size() > 1 ? ", ..." : "",
                  found.size() == 1 ? "is" : "are"));
}

void checker::checkAccount(const std::string& slug) {
  slugs_.push_back(slug);
  ++report_.Accounts;
  if (loaded_ != nullptr) {
    for (const config::Account& a : *loaded_) {
      if (a.Slug == slug) {
        const std::string definition = slug + "/account.toml";
        unknownKeys(a.Keys, definition);
        checkInclude(a, a.Keys);
      }
    }
    return;
  }
  auto account = config::LoadAccount(root_, slug);
  if (!account) {
    add(Severity::Error, "", account.error().message);
    return;
  }
  names_.push_back({.Slug = slug, .Name = account->Name, .IBAN = account->IBAN});
  const std::string definition = slug + "/account.toml";
  auto keys = config::AccountKeys(JoinPath({root_, definition}));
  if (keys) {
    unknownKeys(*keys, definition);
    checkInclude(*account, *keys);
  }
  if (quick_)
    return;
  auto parser = parser::For(*account);
  if (!parser) {
    add(Severity::Error, slug, parser.error().message);
    return;
  }
  auto files = parser::StatementFiles(*account);
  if (!files) {
    add(Severity::Error, slug, files.error().message);
    return;
  }
  for (const auto& path : *files)
    checkStatement(*account, **parser, path);
}

void checker::checkInclude(const config::Account& account, const config::KeyReport& keys) {
  if (account.Include.empty())
    return;
  auto entries = ListDir(account.Dir);
  if (!entries)
    return;
  auto line = keys.Lines.find("include");
  const std::string where =
      line == keys.Lines.end() ? account.Slug + "/account.toml"
                               : fmt::format("{}/account.toml line {}", account.Slug, line->second);
  for (const auto& pattern : account.Include) {
    const bool any = std::any_of(entries->begin(), entries->end(), [&](const DirEntry& f) {
      return !f.IsDir && !f.Name.starts_with('.') && f.Name != "account.toml" &&
             glob::Match(pattern, f.Name);
    });
    if (!any) {
      add(Severity::Warning, where,
          fmt::format("include pattern {} matches no file in {}/; patterns cover the whole file "
                      "name, letter case ignored",
                      Quote(pattern), account.Slug));
    }
  }
}

void checker::checkStatement(const config::Account& account, parser::Parser& parser,
                             const std::string& path) {
  ++report_.Statements;
  const std::string file = rel(path);
  auto rows = parser.Parse(path, account);
  if (!rows) {
    // The line names the file already.
    std::string_view message = rows.error().message;
    if (message.starts_with(path + ": "))
      message.remove_prefix(path.size() + 2);
    add(Severity::Error, file, std::string(message));
  } else {
    if (const auto* warner = dynamic_cast<const parser::Warner*>(&parser)) {
      for (auto& w : warner->Warnings())
        add(Severity::Warning, file, std::move(w));
    }
    for (auto& w : parser::CheckBalances(*rows, account.Digits()))
      add(Severity::Warning, file, std::move(w));
    model::Transaction txn;
    for (auto& row : *rows) {
      if (settled())
        break;
      txn.Description = std::move(row.Description);
      txn.Counterparty = std::move(row.Counterparty);
      txn.Type = std::move(row.Type);
      use_->see(account.Slug, txn);
    }
  }
  if (account.Parser != "csv" || !account.CSV)
    return;
  auto hints = parser::CheckCSV(path, *account.CSV);
  if (!hints)
    return;
  for (auto& h : *hints)
    add(Severity::Warning, fmt::format("{} row {}", file, h.Row), std::move(h.Message));
}

void checker::startStoredRows() {
  if (use_->settled())
    return;
  const std::optional<cpu_set_t> away = otherCPUs();
  if (!away)
    return;
  stored_.emplace(engine_);
  storedReader_ = std::jthread([this, cpus = *away](std::stop_token stop) {
    // Left to itself the kernel may start the thread on its parent's CPU
    // and keep the two taking turns there for tens of milliseconds.
    (void)::sched_setaffinity(0, sizeof cpus, &cpus);
    readStoredRows(*stored_, stop);
    if (stored_->settled())
      storedSettled_.store(true, std::memory_order_relaxed);
  });
}

void checker::readStoredRows(ruleUse& into, const std::stop_token& stop) {
  auto db = store::OpenReadOnly(config::IndexPath(root_));
  if (!db || !*db)
    return;
  // The table in storage order, only what the rules read: the listing's
  // date order and joins would cost more than the matching.
  auto read = (*db)->EachRuleInput(std::nullopt, [&](const model::Transaction& txn) {
    into.see(txn.AccountSlug, txn);
    return !into.settled() && !stop.stop_requested();
  });
  if (!read)
    storedFailure_ = read.error().message;
  (void)(*db)->Close();
}

// The stored rows come after the parsed ones, as if read in turn: when the
// parsed rows alone gave every rule a row, the index is as good as unread.
void checker::finishStoredRows() {
  if (storedReader_.joinable()) {
    if (use_->settled())
      storedReader_.request_stop();
    storedReader_.join();
    if (use_->settled())
      return;
    use_->merge(*stored_);
  } else {
    if (use_->settled())
      return;
    readStoredRows(*use_, {});
  }
  if (storedFailure_) {
    add(Severity::Warning, rel(config::IndexPath(root_)),
        fmt::format("cannot be read ({}), so the rules were tried on the statements only",
                    *storedFailure_));
  }
}

// What the index knows of the statements: an account whose statements do
// not reconcile is a warning. An index of a layout without statement
// records has nothing to say.
void checker::checkReconciled() {
  auto db = store::OpenReadOnly(config::IndexPath(root_));
  if (!db || !*db)
    return;
  std::vector<config::Account> accounts;
  for (const auto& slug : slugs_)
    accounts.push_back(config::Account{.Slug = slug});
  auto all = Reconcile(root_, **db, accounts);
  (void)(*db)->Close();
  if (!all)
    return;
  for (const auto& r : *all) {
    if (!r.Reconciles())
      add(Severity::Warning, r.Account.Slug, NotReconciling(r));
  }
}

// The marks of the stored rows that pairing leaves without another side.
void checker::checkTransfers() {
  auto db = store::OpenReadOnly(config::IndexPath(root_));
  if (!db || !*db)
    return;
  auto days = config::TransferDays(rules_.TransferDays);
  if (!days) {
    const bool told = std::ranges::any_of(
        report_.Problems, [&](const Problem& p) { return p.What == days.error().message; });
    if (!told)
      add(Severity::Error, "", days.error().message);
    days = config::kDefaultTransferDays;
  }
  auto pairing = transfers::Load(**db, names_, {.Days = *days});
  (void)(*db)->Close();
  if (!pairing)
    return;
  const std::string where = rel(config::IndexPath(root_));
  if (const int64_t n = pairing->Count(transfers::State::Unpaired); n > 0) {
    add(Severity::Warning, where,
        fmt::format("{} marked as {} no other side, which leaves money out of every "
                    "report; orvex transfers lists {}: mark the other side too, or unmark a row "
                    "that is no transfer",
                    n == 1 ? "1 row" : fmt::format("{} rows", n),
                    n == 1 ? "a transfer has" : "transfers have", n == 1 ? "it" : "them"));
  }
  if (const int64_t n = pairing->Count(transfers::State::Ambiguous); n > 0) {
    add(Severity::Warning, where,
        fmt::format("{} marked as {} more than one equally likely other side, so {} not "
                    "paired; orvex transfers lists {}",
                    n == 1 ? "1 row" : fmt::format("{} rows", n),
                    n == 1 ? "a transfer has" : "transfers have", n == 1 ? "it is" : "they are",
                    n == 1 ? "it" : "them"));
  }
}

Result<Report> checker::run() {
  checkUserConfig();
  checkRules();
  use_.emplace(engine_);
  if (!quick_)
    startStoredRows();
  auto entries = ListDir(root_);
  if (!entries)
    return FailWrap(entries.error(), fmt::format("read data root {}", root_));
  for (const DirEntry& e : *entries) {
    if (!e.Name.starts_with('.'))
      checkFolder(e);
  }
  checkReconciled();
  const std::vector<bool> broken = checkRuleText(rules_, ruleKeys_, slugs_, report_.Problems);
  if (!quick_) {
    finishStoredRows();
    use_->report(ruleKeys_, broken, report_.Problems);
    checkTransfers();
  }
  std::stable_sort(report_.Problems.begin(), report_.Problems.end(),
                   [](const Problem& a, const Problem& b) {
                     return a.Level == Severity::Error && b.Level != Severity::Error;
                   });
  return std::move(report_);
}

}  // namespace

Result<Report> Run(std::string_view root, const Options& options) {
  checker c(root, options);
  return c.run();
}

std::vector<Problem> Quick(std::string_view root, const Options& options,
                           const std::vector<config::Account>& accounts,
                           const config::Rules& rules) {
  checker c(root, options, accounts, rules);
  auto report = c.run();
  if (!report)
    return {};
  return std::move(report->Problems);
}

std::vector<Problem> UnusedRules(store::DB& db, const rules::Engine& engine,
                                 const config::Rules& rules, const std::vector<bool>& won,
                                 const std::vector<std::string>& slugs) {
  ruleUse use(engine, won);
  std::vector<Problem> out;
  if (use.settled())
    return out;
  const config::KeyReport& keys = rules.Keys;
  std::vector<Problem> textual;
  const std::vector<bool> broken = checkRuleText(rules, keys, slugs, textual);
  // Which rule takes the rows of one that won none: every stored row, read
  // as check reads them.
  (void)db.EachRuleInput(std::nullopt, [&](const model::Transaction& txn) {
    use.see(txn.AccountSlug, txn);
    return true;
  });
  use.report(keys, broken, out);
  return out;
}

}  // namespace orvex::check

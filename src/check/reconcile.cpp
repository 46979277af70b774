// Reconciliation walks each account's statements in date order with the
// balance the last one closed at. A statement that lies inside the period
// of one before it (a re-export, a statement of part of a month) is checked
// on its own and otherwise passed over; one that starts before the last one
// ended chains to nothing but carries the walk on.
#include "check/reconcile.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "base/calendar.h"
#include "base/path.h"

namespace orvex::check {

namespace {

// Whether no statement covering [.., endA] and [beginB, ..] leaves days
// between them uncovered: with periods both statements state, any day; with
// a period read from the rows, whose first and last days may fall anywhere
// in it, a whole calendar month.
bool uncovered(const model::Statement& a, const model::Statement& b) {
  // Dates that do not parse give no verdict, so the caller reports nothing.
  const auto end = ParseISODay(a.End());
  const auto begin = ParseISODay(b.Begin());
  if (!end || !begin)
    return false;
  // A period ending on 31 January and one beginning on 1 February are one day apart and leave
  // nothing open; a beginning on 2 February makes it two, with 1 February uncovered.
  if (!a.To.empty() && !b.From.empty())
    return DaysBetween(*end, *begin) > 1;
  // Months are counted across years: December 2023 to February 2024 is 12 + (2 - 12) = 2, so all
  // of January lies between. The casts to int let the month difference go negative instead of
  // wrapping.
  const int months = (int(begin->year()) - int(end->year())) * 12 +
                     (int(unsigned(begin->month())) - int(unsigned(end->month())));
  return months >= 2;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The balance after the statement: stated, or else its opening and rows.
std::optional<int64_t> closingOf(const model::Statement& s) {
  // A stated closing wins even where opening and rows come to something else; adds reports that
  // difference.
  if (s.Closing)
    return s.Closing;
  int64_t after = 0;
  // An opening of 10000 and rows of -2500 give 7500. The builtin returns true on overflow, which
  // leaves the balance unknown.
  if (s.Opening && s.Sum && !__builtin_add_overflow(*s.Opening, *s.Sum, &after))
    return after;
  return std::nullopt;
}

// The balance before the statement: stated, or else its closing less its
// rows (derived = true).
std::optional<int64_t> openingOf(const model::Statement& s, bool& derived) {
  derived = false;
  if (s.Opening)
    return s.Opening;
  int64_t before = 0;
  // The reverse of closingOf: a closing of 7500 less rows of -2500 gives an opening of 10000.
  if (s.Closing && s.Sum && !__builtin_sub_overflow(*s.Closing, *s.Sum, &before)) {
    derived = true;
    return before;
  }
  return std::nullopt;
}

// Checks one account's statements, fed one at a time, and appends what it finds to out. They must
// come sorted by begin, the longer first on a tie, and stay where they are in memory until the
// walk ends, since last_ points at one of them.
class walk {
 public:
  explicit walk(AccountReconciliation& out) : out_(out), digits_(out.Account.MinorDigits) {}

  void statement(const model::Statement& s) {
    if (s.Opening || s.Closing)
      out_.StatesBalances = true;
    // Comes before the early returns below, so that the first statement and those inside an
    // earlier period are checked too.
    adds(s);
    if (last_ == nullptr) {
      last_ = &s;
      return;
    }
    // ISO dates compare correctly as strings. After 1 to 31 January, a statement of 10 to 20
    // January returns here and last_ stays on the longer one, so February still chains to the end
    // of January.
    if (s.End() <= last_->End() && s.Begin() >= last_->Begin())
      return;  // within the period of one before it
    // A statement that begins on the very day the last one ended still chains. One from 20 January
    // to 20 February after a full January does not, but it becomes last_.
    if (s.Begin() >= last_->End())
      chain(*last_, s);
    last_ = &s;
  }

 private:
  std::string money(int64_t v) const { return model::FormatMinor(v, digits_); }

  void add(Finding kind, std::string from, std::string to, std::optional<int64_t> amount,
           std::string path, std::string detail) {
    out_.Problems.push_back(Discrepancy{.Kind = kind,
                                        .Account = out_.Account.Slug,
                                        .From = std::move(from),
                                        .To = std::move(to),
                                        .Amount = amount,
                                        .Path = std::move(path),
                                        .Detail = std::move(detail)});
  }

  // Compares the stated change with the sum of the rows. Opening 10000, closing 12000 and rows of
  // 1500 leave off = 500, worded as "missing"; rows of 2500 leave -500, worded as "extra". The
  // finding keeps the sign while the text shows the magnitude. Without all three figures, or on
  // overflow, nothing is reported.
  void adds(const model::Statement& s) {
    if (!s.Opening || !s.Closing || !s.Sum)
      return;
    int64_t change = 0, off = 0;
    if (__builtin_sub_overflow(*s.Closing, *s.Opening, &change) ||
        __builtin_sub_overflow(change, *s.Sum, &off) || off == 0)
      return;
    add(Finding::Unbalanced, s.Begin(), s.End(), off, s.Path,
        fmt::format("{} opens at {} and closes at {}, a change of {}, but its {} rows come to {}: "
                    "{} {} (rows skipped inside it, a footer stored as a row, or a direction read "
                    "the wrong way)",
                    s.Path, money(*s.Opening), money(*s.Closing), money(change), s.Rows,
                    money(*s.Sum), off > 0 ? "missing" : "extra", money(off > 0 ? off : -off)));
  }

  // Compares the balance a closes at with the one b opens at. Only when either is unknown do the
  // dates decide, through uncovered; with both known and equal, days between the statements are no
  // finding, since no money moved unseen.
  void chain(const model::Statement& a, const model::Statement& b) {
    bool derived = false;
    const auto closed = closingOf(a);
    const auto opened = openingOf(b, derived);
    if (!closed || !opened) {
      if (uncovered(a, b)) {
        add(Finding::Uncovered, a.End(), b.Begin(), std::nullopt, b.Path,
            fmt::format("no statement covers {} to {}, and no stated balance tells whether rows "
                        "are missing (a missing statement?)",
                        a.End(), b.Begin()));
      }
      return;
    }
    int64_t missing = 0;
    // Closed at 7500 and opened at 9000 means that rows worth 1500 are missing; a negative figure
    // means that the missing rows took money out.
    if (__builtin_sub_overflow(*opened, *closed, &missing) || missing == 0)
      return;
    // An opening worked out from the closing takes in the rows of b: the
    // missing rows may lie anywhere up to its end.
    const std::string to = derived ? b.End() : b.Begin();
    // Reading Closing and Sum of b is allowed here because openingOf sets derived only after
    // finding both.
    const std::string opens =
        derived ? fmt::format("{} closes at {} after rows of {}, so it opens at {}", b.Path,
                              money(*b.Closing), money(*b.Sum), money(*opened))
                : fmt::format("{} opens at {}", b.Path, money(*opened));
    add(Finding::Gap, a.End(), to, missing, b.Path,
        fmt::format("{} closes at {}, {}: rows worth {} are missing between {} and {} (a missing "
                    "statement, or rows that skip_rows or skip_last_rows dropped)",
                    a.Path, money(*closed), opens, money(missing), a.End(), to));
  }

  AccountReconciliation& out_;
  int digits_;
  // Null until the first statement; then an element of the caller's list, not owned.
  const model::Statement* last_ = nullptr;
};

}  // namespace

std::string_view FindingName(Finding f) {
  // There is no default, so compilers that check enum switches can point out a new Finding without
  // a name. The return after the switch serves values outside the enum.
  switch (f) {
    case Finding::Gap:
      return "gap";
    case Finding::Unbalanced:
      return "unbalanced";
    case Finding::Uncovered:
      return "uncovered";
    case Finding::FileGone:
      return "file-gone";
    case Finding::FolderGone:
      return "folder-gone";
    case Finding::NotRecorded:
      return "not-recorded";
  }
  return "";
}

std::string Discrepancy::Short(int digits) const {
  // Findings without an amount get an empty string, which the texts for Uncovered, FolderGone and
  // NotRecorded do not use.
  const std::string amount = Amount ? model::FormatMinor(*Amount, digits) : "";
  switch (Kind) {
    case Finding::Gap:
      return fmt::format("missing {} between {} and {}", amount, From, To);
    case Finding::Unbalanced:
      return fmt::format("{} off by {} between {} and {}", Path, amount, From, To);
    case Finding::Uncovered:
      return fmt::format("no statement between {} and {}", From, To);
    case Finding::FileGone:
      return fmt::format("rows worth {} from {}, which is gone", amount, Path);
    case Finding::FolderGone:
      return "its folder is gone";
    case Finding::NotRecorded:
      return fmt::format("{} not read for its balances", Path);
  }
  return "";
}

// Warnings do not count against the account, and one without problems reconciles.
bool AccountReconciliation::Reconciles() const {
  return std::none_of(Problems.begin(), Problems.end(),
                      [](const Discrepancy& p) { return !p.Warning(); });
}

// Sums an account up in one line: the first problem that is no warning, and how many more there
// are. With three it ends in ", and 2 more"; with none the result is empty. Reconcile sorts
// problems by their From date, so the one shown is the earliest.
std::string NotReconciling(const AccountReconciliation& r) {
  std::vector<const Discrepancy*> problems;
  for (const auto& p : r.Problems) {
    if (!p.Warning())
      problems.push_back(&p);
  }
  if (problems.empty())
    return "";
  std::string more;
  if (problems.size() > 1)
    more = fmt::format(", and {} more", problems.size() - 1);
  return fmt::format("statements do not reconcile ({}{}): orvex reconcile",
                     problems.front()->Short(r.Account.MinorDigits), more);
}

// Works in three steps: it walks each stored account, then asks the database once for the rows of
// all files found gone, then sorts each account's problems. The result follows the order of the
// stored accounts; a configured account that the index lacks gets no entry. Any failed read of the
// database fails the whole call.
Result<std::vector<AccountReconciliation>> Reconcile(std::string_view root, store::DB& db,
                                                     std::span<const config::Account> accounts) {
  const auto failed = [](const Error& err) { return FailWrap(err, "reconcile"); };
  auto stored = db.Accounts();
  if (!stored)
    return failed(stored.error());
  auto statements = db.Statements();
  if (!statements)
    return failed(statements.error());
  std::map<int64_t, std::vector<model::Statement>> byAccount;
  for (auto& s : *statements)
    byAccount[s.AccountID].push_back(std::move(s));

  std::vector<AccountReconciliation> out;
  struct goneFile {
    // An index into out rather than a pointer, because out grows while these are collected and may
    // move its elements.
    std::size_t account;
    int64_t fileID;
    std::string path;
  };
  std::vector<goneFile> gone;  // whose rows are counted below
  for (const model::Account& a : *stored) {
    AccountReconciliation& r = out.emplace_back();
    r.Account = a;
    // The index operator makes an empty list for an account without statements, so the steps below
    // need no special case.
    std::vector<model::Statement>& files = byAccount[a.ID];
    const bool folder = std::any_of(accounts.begin(), accounts.end(),
                                    [&](const config::Account& c) { return c.Slug == a.Slug; });
    // One finding stands for the whole account: the continue skips the walk and keeps its files
    // out of gone, so they are not reported one by one as well.
    if (!folder) {
      std::string from, to;
      for (const auto& s : files) {
        // An empty date sorts before every real one and would win as the smallest, hence the test;
        // for the largest date below it loses by itself.
        if (!s.Begin().empty() && (from.empty() || s.Begin() < from))
          from = s.Begin();
        to = std::max(to, s.End());
      }
      r.Problems.push_back(Discrepancy{
          .Kind = Finding::FolderGone,
          .Account = a.Slug,
          .From = from,
          .To = to,
          .Detail = fmt::format("the index holds {} statements of {}, whose folder is gone (a "
                                "renamed or moved folder counts its rows twice): run `orvex "
                                "rebuild`",
                                files.size(), a.Slug)});
      continue;
    }
    // The path and ID of a gone file are copied before the statement is moved into r.Statements;
    // the other order would read a moved-from path.
    for (auto& s : files) {
      // A gone file's rows stay stored, so it keeps its place in the chain.
      if (!exists(JoinPath({root, s.Path})))
        gone.push_back(goneFile{out.size() - 1, s.FileID, s.Path});
      if (!s.Recorded) {
        r.Problems.push_back(Discrepancy{
            .Kind = Finding::NotRecorded,
            .Account = a.Slug,
            .From = s.FirstDate,
            .To = s.LastDate,
            .Path = s.Path,
            .Detail = fmt::format("{} was imported before orvex kept what statements state: run "
                                  "`orvex import`",
                                  s.Path)});
      } else if (!s.Begin().empty()) {
        // Only recorded statements with a begin date get here; one without a date has no place in
        // the order.
        r.Statements.push_back(std::move(s));
      }
    }
    std::stable_sort(r.Statements.begin(), r.Statements.end(),
                     [](const model::Statement& x, const model::Statement& y) {
                       // On the same begin the longer period goes first, so that 1 to 15 January
                       // follows 1 to 31 January and the walk sees it as lying within.
                       if (x.Begin() != y.Begin())
                         return x.Begin() < y.Begin();
                       return x.End() > y.End();
                     });
    // Starts only once the list is sorted and complete, because the walk keeps pointers into it.
    walk w(r);
    for (const auto& s : r.Statements)
      w.statement(s);
    // From the back, the first statement with a stated closing gives the account's balance and its
    // date. Closings worked out from rows are not used, and if none is stated both fields stay as
    // they were.
    for (auto it = r.Statements.rbegin(); it != r.Statements.rend(); ++it) {
      if (it->Closing) {
        r.Closing = it->Closing;
        r.ClosingDate = it->End();
        break;
      }
    }
  }

  std::vector<int64_t> ids;
  for (const auto& g : gone)
    ids.push_back(g.fileID);
  auto rows = db.RowsOfFiles(ids);
  if (!rows)
    return failed(rows.error());
  // A gone file whose rows are all stored with another file (they share
  // fingerprints) holds nothing: the others' rows stand for it.
  for (const auto& g : gone) {
    auto it = std::find_if(rows->begin(), rows->end(),
                           [&](const store::FileRows& f) { return f.FileID == g.fileID; });
    if (it == rows->end())
      continue;
    // The reference is good now that out has stopped growing.
    AccountReconciliation& r = out[g.account];
    r.Problems.push_back(Discrepancy{
        .Kind = Finding::FileGone,
        .Account = r.Account.Slug,
        .From = it->FirstDate,
        .To = it->LastDate,
        .Amount = it->Sum,
        .Path = g.path,
        .Detail =
            fmt::format("{} is gone, and {} stored rows worth {} came from it (a statement "
                        "deleted, renamed or moved): run `orvex rebuild`",
                        g.path, it->Count, model::FormatMinor(it->Sum, r.Account.MinorDigits))});
  }
  for (auto& r : out) {
    // Gone files were appended after the walk's findings, so the list needs sorting again by date.
    // The stable sort keeps findings of the same day in the order they were made, and those
    // without a date come first.
    std::stable_sort(r.Problems.begin(), r.Problems.end(),
                     [](const Discrepancy& x, const Discrepancy& y) { return x.From < y.From; });
  }
  return out;
}

}  // namespace orvex::check

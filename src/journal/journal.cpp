// Two passes over the index, oldest first. The first finds what the second
// needs up front: each tag's sign (a tag whose transactions bring in more
// than they take out is income), the balance each account held before the
// range, and how far the statements' stated balances stand from orvex's sum
// (an account whose first statement starts from a balance orvex has no
// transaction for). The second writes one day at a time, so the last
// transaction of an account on a day carries that day's closing balance.
//
// A pair of transfer sides is one entry on the day of the side that pays
// out. Where the other side's bank booked it on another day, the peers see
// that account's balance between the two days differently: hledger takes the
// other side's own date and so the bank's balances, ledger checks an
// assertion against the postings before it in the file and Beancount has no
// date of a posting's own, so for those two the assertions count the amount
// from the entry's day on.
#include "journal/journal.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "base/calendar.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "model/model.h"

namespace orvex::journal {

namespace {

constexpr std::string_view kTransfers = "Assets:Transfers";
constexpr std::string_view kOpening = "Equity:Opening-Balances";
constexpr std::string_view kUntagged = "Untagged";
constexpr std::size_t kMaxCommodity = 24;
constexpr std::size_t kMaxPayee = 1000;

// One account name component: ASCII letters and digits, other runs as one
// dash, the first letter capital; never empty.
std::string component(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
      out += c;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-')
    out.pop_back();
  if (out.empty())
    return "X";
  if (out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// A commodity every tool reads unquoted: a currency of two or more ASCII
// letters in capitals; any other, its bytes spelt as letters after an X
// (A to P for each half-byte), so that two currencies never share one.
std::string commodity(std::string_view currency) {
  std::string out;
  const bool letters = currency.size() >= 2 && std::ranges::all_of(currency, [](char c) {
                         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                       });
  if (letters) {
    for (char c : currency)
      out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  } else {
    out = "X";
    for (const char c : currency) {
      const auto b = static_cast<unsigned char>(c);
      out += static_cast<char>('A' + (b >> 4));
      out += static_cast<char>('A' + (b & 0x0F));
    }
  }
  // Beancount's limit.
  if (out.size() > kMaxCommodity)
    out.resize(kMaxCommodity);
  return out;
}

// Text on one journal line: a control character (a line end among them)
// becomes a space, a byte that is not UTF-8 U+FFFD, so that no text can start
// a line of its own or break a tool's reading of the file.
std::string lineText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    bool valid = true;
    const char32_t c = DecodeRune(s, pos, &valid);
    if (!valid)
      AppendRune(out, kReplacementChar);
    else if (IsControl(c))
      out += ' ';
    else
      AppendRune(out, c);
  }
  return out;
}

// A payee or narration: one line, cut well below ledger's 4 KiB line.
std::string payeeText(std::string_view s) {
  std::string out = lineText(s);
  if (out.size() > kMaxPayee) {
    std::size_t cut = kMaxPayee;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
      --cut;
    out.resize(cut);
    out += "\u2026";
  }
  return out;
}

// Text of a comment: on one line, and without brackets, in which ledger
// would read a date for the entry.
std::string commentText(std::string_view s) {
  std::string out = payeeText(s);
  for (char& c : out) {
    if (c == '[')
      c = '(';
    else if (c == ']')
      c = ')';
  }
  return out;
}

// The day after a YYYY-MM-DD date.
std::string nextDay(std::string_view date) {
  const auto d = ParseISODay(date);
  return d ? ISOText(AddDays(*d, 1)) : std::string(date);
}

struct accountState {
  std::string name;  // the journal's account
  std::string slug;
  bool posted = false;  // has a posting in the range
  std::string commodity;
  int digits = 2;
  int64_t before = 0;             // sum of the amounts before the range
  std::optional<int64_t> offset;  // stated balance minus orvex's sum
  int64_t sum = 0;                // running, while scanning
  std::string firstDate;          // of its first row
  // The balance the bank states before the account's first statement, and
  // where that statement begins; the rows before it are summed.
  std::optional<int64_t> bank;
  std::string bankDate;
  int64_t beforeBank = 0;
  // The opening entry that brings the account to the bank's balance.
  std::optional<int64_t> opening;
  std::string openingDate;
};

// A closing balance a statement states, asserted on the day it holds for.
struct statedClosing {
  std::string date;
  int64_t accountID = 0;
  int64_t balance = 0;
};

struct scanState {
  std::map<int64_t, accountState> accounts;  // by account id
  std::map<std::string, int64_t> tagNet;
  std::map<std::string, std::string> tagAccounts;  // the journal's account of each tag
  bool transfers = false;
  bool untaggedIn = false;
  bool untaggedOut = false;
  std::set<std::string> used;  // every journal account the postings use
  std::string firstDate;
  std::vector<statedClosing> closings;  // by date
};

// The pairs of which both sides are written, by each side's id.
using pairMap = std::unordered_map<int64_t, const PairedSide*>;

// Of the two sides of a pair, the one that pays out: the pair's entry is
// written with it and on its date.
bool sends(int64_t amount, int64_t id, int64_t otherID) {
  return amount < 0 || (amount == 0 && id < otherID);
}

// From its date on, the journal holds amount more in the account than the
// bank states, for ledger and Beancount.
struct shift {
  std::string date;
  int64_t accountID = 0;
  int64_t amount = 0;
};

// A balance asserted by an entry of its own, which hledger must read after
// an entry of a later day.
struct heldAssertion {
  std::string date;
  std::string_view payee;
  int64_t accountID = 0;
  int64_t balance = 0;
};

constexpr std::string_view kStatedClosing = "Closing balance stated by the bank";
constexpr std::string_view kStatedBalance = "Balance stated by the bank";

class writer {
 public:
  writer(Flavor flavor, scanState& scan, const pairMap& pairs, std::ostream& out)
      : flavor_(flavor), scan_(scan), pairs_(pairs), out_(out) {
    for (const auto& [id, side] : pairs) {
      const PairedSide& sender = *side;
      const PairedSide& receiver = *pairs.at(sender.ID);
      if (!sends(sender.AmountMinor, sender.ID, receiver.ID) || sender.Date == receiver.Date)
        continue;
      if (flavor_ != Flavor::HLedger) {
        shifts_.push_back({sender.Date, receiver.AccountID, receiver.AmountMinor});
        shifts_.push_back({receiver.Date, receiver.AccountID, -receiver.AmountMinor});
      } else if (receiver.Date < sender.Date) {
        std::string& latest = late_[{receiver.AccountID, receiver.Date}];
        latest = std::max(latest, sender.Date);
      }
    }
    std::ranges::sort(shifts_, {}, &shift::date);
  }

  std::string naturalTagAccount(const std::string& tag) const {
    return TagAccount(tag, scan_.tagNet.at(tag) > 0);
  }

  std::string counterAccount(const model::Transaction& t) const {
    if (t.IsTransfer())
      return std::string(kTransfers);
    if (t.Tag().empty())
      return TagAccount(kUntagged, t.AmountMinor > 0);
    return scan_.tagAccounts.at(t.Tag());
  }

  void header(const std::vector<model::Account>& accounts, const Options& options) {
    const std::string_view tool = flavor_ == Flavor::Ledger    ? "ledger"
                                  : flavor_ == Flavor::HLedger ? "hledger"
                                                               : "Beancount";
    out_ << fmt::format("; {} journal exported by orvex", tool);
    if (!options.From.empty() || !options.To.empty())
      out_ << fmt::format(", {} to {}", options.From.empty() ? "start" : options.From,
                          options.To.empty() ? "end" : options.To);
    out_ << "\n";
    for (const model::Account& a : accounts) {
      auto it = scan_.accounts.find(a.ID);
      if (it == scan_.accounts.end())
        continue;
      out_ << fmt::format("; {}: {} ({})\n", it->second.name, lineText(a.Name), lineText(a.Slug));
      if (it->second.commodity != a.Currency)
        out_ << fmt::format(";   its currency {} is written {}\n", Quote(a.Currency),
                            it->second.commodity);
      if (it->second.offset && *it->second.offset != 0)
        out_ << fmt::format(
            ";   its statements start from {} {} that no transaction in orvex accounts for; the "
            "balance assertions leave it out\n",
            model::FormatMinor(*it->second.offset, it->second.digits), it->second.commodity);
    }
    for (const auto& [tag, name] : scan_.tagAccounts) {
      if (name != naturalTagAccount(tag))
        out_ << fmt::format("; {}: the tag {}\n", name, Quote(tag));
    }
    out_ << "\n";
    if (scan_.firstDate.empty())
      return;
    std::map<std::string, int> commodities;  // with their digits
    for (const auto& [id, a] : scan_.accounts)
      commodities.emplace(a.commodity, a.digits);
    if (flavor_ == Flavor::Beancount) {
      for (const auto& [c, digits] : commodities)
        out_ << fmt::format("{} commodity {}\n", scan_.firstDate, c);
      for (const auto& name : scan_.used)
        out_ << fmt::format("{} open {}\n", scan_.firstDate, name);
    } else {
      // hledger takes the display precision from a sample amount; its decimal
      // point is required, even with no digits after it.
      for (const auto& [c, digits] : commodities) {
        if (flavor_ == Flavor::HLedger) {
          out_ << fmt::format("commodity 1000.{} {}\n",
                              std::string(static_cast<std::size_t>(digits), '0'), c);
        } else {
          out_ << fmt::format("commodity {}\n", c);
        }
      }
      for (const auto& name : scan_.used)
        out_ << fmt::format("account {}\n", name);
    }
    out_ << "\n";
  }

  void openingBalances(std::string_view date) {
    for (const auto& [id, a] : scan_.accounts) {
      if (!date.empty() && a.before != 0)
        entry(date, "Opening balance", a.name, a.before, a.digits, a.commodity, std::nullopt,
              std::string(kOpening));
      if (a.opening && *a.opening != 0)
        entry(a.openingDate, "Opening balance stated by the bank", a.name, *a.opening, a.digits,
              a.commodity, std::nullopt, std::string(kOpening));
    }
  }

  void add(const model::Transaction& t) {
    if (!day_.empty() && day_.front().Date != t.Date)
      flushDay();
    if (day_.empty())
      closingsBefore(t.Date, false);
    day_.push_back(t);
  }

  void finish() {
    flushDay();
    closingsBefore("", true);
    for (const auto& [after, a] : held_)
      assertionEntry(a);
    held_.clear();
  }

 private:
  // One posting of an entry.
  struct posting {
    std::string_view account;
    int64_t amount = 0;
    std::optional<int64_t> assertion;
    std::string_view date;  // its own, where it is not the entry's
  };

  // The other side of a pair written as one entry.
  const PairedSide* pairedWith(const model::Transaction& t) const {
    if (!t.IsTransfer())
      return nullptr;
    const auto it = pairs_.find(t.ID);
    return it == pairs_.end() ? nullptr : it->second;
  }

  // What the journal holds in the account at the end of the date where the
  // bank states the balance.
  int64_t journalBalance(std::string_view date, int64_t accountID, int64_t stated) {
    for (; nextShift_ < shifts_.size() && shifts_[nextShift_].date <= date; ++nextShift_)
      moved_[shifts_[nextShift_].accountID] += shifts_[nextShift_].amount;
    const auto it = moved_.find(accountID);
    return stated + (it == moved_.end() ? 0 : it->second);
  }

  // hledger checks an assertion against the postings of its date before it
  // in the file: where the account receives on the date a transfer sent
  // later, the assertion follows that day's entries.
  std::optional<std::string> laterDay(int64_t accountID, const std::string& date) const {
    const auto it = late_.find({accountID, date});
    if (it == late_.end())
      return std::nullopt;
    return it->second;
  }

  void assertionEntry(const heldAssertion& h) {
    const accountState& a = scan_.accounts[h.accountID];
    const std::string balance = model::FormatMinor(h.balance, a.digits);
    if (flavor_ == Flavor::Beancount) {
      // A Beancount balance holds at the start of its day: the next one.
      out_ << fmt::format("{} balance {}  {} {}\n\n", nextDay(h.date), a.name, balance,
                          a.commodity);
    } else {
      out_ << fmt::format("{} * {}\n    {}  0 {} = {} {}\n\n", h.date, h.payee, a.name, a.commodity,
                          balance, a.commodity);
    }
  }

  // Asserts the balance the bank states at the end of date by an entry of
  // its own.
  void assertApart(const std::string& date, std::string_view payee, int64_t accountID,
                   int64_t stated) {
    const heldAssertion h{date, payee, accountID, journalBalance(date, accountID, stated)};
    if (flavor_ == Flavor::HLedger) {
      if (auto later = laterDay(accountID, date)) {
        held_.emplace(std::move(*later), h);
        return;
      }
    }
    assertionEntry(h);
  }

  // The stated closing balances dated before date (on it too with
  // inclusive, every one left with an empty date), as assertions.
  void closingsBefore(std::string_view date, bool inclusive) {
    auto& all = scan_.closings;
    for (; next_ < all.size(); ++next_) {
      const statedClosing& c = all[next_];
      if (!date.empty() && (inclusive ? c.date > date : c.date >= date))
        break;
      assertApart(c.date, kStatedClosing, c.accountID, c.balance);
    }
  }

  // Each entry is put together in one buffer and written at once: a write
  // per field costs a tenth of the export.
  void entry(std::string_view date, std::string_view payee, std::string_view comment, int digits,
             const std::string& cur, std::span<const posting> postings) {
    const bool beancount = flavor_ == Flavor::Beancount;
    auto out = std::back_inserter(buf_);
    if (beancount) {
      fmt::format_to(out, "{} * \"", date);
      for (char c : payeeText(payee)) {
        if (c == '"' || c == '\\')
          buf_.push_back('\\');
        buf_.push_back(c);
      }
      fmt::format_to(out, "\"\n");
    } else {
      // Leading white space goes; a leading "(" would be read as a code and
      // a leading ";" as a comment, so they are set off as a spreadsheet does.
      const std::string plain = payeeText(TrimSpace(payee));
      const bool setOff = plain.starts_with('(') || plain.starts_with(';');
      fmt::format_to(out, "{} * {}{}\n", date, setOff ? "'" : "", plain);
    }
    const std::string_view indent = beancount ? "  " : "    ";
    if (!comment.empty())
      fmt::format_to(out, "{}; {}\n", indent, commentText(comment));
    for (const posting& p : postings) {
      fmt::format_to(out, "{}{}  {} {}", indent, p.account, model::FormatMinor(p.amount, digits),
                     cur);
      if (p.assertion)
        fmt::format_to(out, " = {} {}", model::FormatMinor(*p.assertion, digits), cur);
      if (!p.date.empty())
        fmt::format_to(out, "  ; date:{}", p.date);
      buf_.push_back('\n');
    }
    buf_.push_back('\n');
    out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }

  void entry(std::string_view date, std::string_view payee, const std::string& account,
             int64_t amount, int digits, const std::string& cur, std::optional<int64_t> assertion,
             const std::string& other) {
    const posting postings[] = {{account, amount, assertion, {}}, {other, -amount, {}, {}}};
    entry(date, payee, {}, digits, cur, postings);
  }

  void flushDay() {
    if (day_.empty())
      return;
    const std::string date = day_.front().Date;
    // The bank's balance of each account at the end of the day: the one its
    // last row states, if it states one.
    std::map<int64_t, std::optional<int64_t>> closing;
    for (const model::Transaction& t : day_) {
      closing[t.AccountID] =
          t.BalanceMinor
              ? std::optional(*t.BalanceMinor - scan_.accounts[t.AccountID].offset.value_or(0))
              : std::nullopt;
    }
    // The day's entries: a pair's with its side that pays out.
    struct planned {
      const model::Transaction* row;
      const PairedSide* other;  // of a pair, the side it pays
    };
    std::vector<planned> plan;
    for (const model::Transaction& t : day_) {
      const PairedSide* other = pairedWith(t);
      if (other == nullptr || sends(t.AmountMinor, t.ID, other->ID))
        plan.push_back({&t, other});
    }
    // Each account's last posting of the day (entry, posting), which closes
    // its day; hledger dates a pair's other side by its own day.
    std::map<int64_t, std::pair<std::size_t, std::size_t>> last;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      last[plan[i].row->AccountID] = {i, 0};
      const PairedSide* o = plan[i].other;
      if (o != nullptr && (flavor_ != Flavor::HLedger || o->Date == date))
        last[o->AccountID] = {i, 1};
    }
    std::map<std::pair<std::size_t, std::size_t>, int64_t> asserted;
    std::vector<std::pair<int64_t, int64_t>> apart;  // account, stated balance
    for (const auto& [id, stated] : closing) {
      if (!stated)
        continue;
      const auto at = last.find(id);
      if (flavor_ == Flavor::Beancount || at == last.end() ||
          (flavor_ == Flavor::HLedger && laterDay(id, date)))
        apart.emplace_back(id, *stated);
      else
        asserted[at->second] = journalBalance(date, id, *stated);
    }
    const auto assertionAt = [&](std::size_t i, std::size_t k) -> std::optional<int64_t> {
      const auto it = asserted.find({i, k});
      return it == asserted.end() ? std::nullopt : std::optional(it->second);
    };
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const model::Transaction& t = *plan[i].row;
      const accountState& a = scan_.accounts[t.AccountID];
      if (plan[i].other == nullptr) {
        entry(t.Date, t.Description, a.name, t.AmountMinor, a.digits, a.commodity,
              assertionAt(i, 0), counterAccount(t));
        continue;
      }
      const PairedSide& o = *plan[i].other;
      const accountState& b = scan_.accounts[o.AccountID];
      const bool ownDate = flavor_ == Flavor::HLedger && o.Date != date;
      const posting postings[] = {{a.name, t.AmountMinor, assertionAt(i, 0), {}},
                                  {b.name, o.AmountMinor, assertionAt(i, 1),
                                   ownDate ? std::string_view(o.Date) : std::string_view()}};
      entry(date, t.Description,
            fmt::format("received by {} on {} as {}", b.name, o.Date, o.Description), a.digits,
            a.commodity, postings);
    }
    closingsBefore(date, true);
    for (const auto& [id, stated] : apart)
      assertApart(date, kStatedBalance, id, stated);
    // hledger's assertions that wait for this day's entries.
    for (auto it = held_.begin(); it != held_.end() && it->first <= date; it = held_.erase(it))
      assertionEntry(it->second);
    day_.clear();
  }

  Flavor flavor_;
  scanState& scan_;
  const pairMap& pairs_;
  std::ostream& out_;
  fmt::memory_buffer buf_;  // the entry being written
  std::vector<model::Transaction> day_;
  std::size_t next_ = 0;       // the first closing not yet written
  std::vector<shift> shifts_;  // by date
  std::size_t nextShift_ = 0;
  std::map<int64_t, int64_t> moved_;  // by account: the shifts up to the last asserted date
  // hledger: the latest day a transfer is sent whose other side an account
  // received on an earlier day, by account and that day.
  std::map<std::pair<int64_t, std::string>, std::string> late_;
  std::multimap<std::string, heldAssertion> held_;  // by the day they follow
};

// name, or name-2, name-3 … when another orvex account or tag has it:
// slugs and tags that differ only in case or punctuation would otherwise
// merge into one journal account.
std::string claim(const std::string& name, std::set<std::string>& taken) {
  std::string candidate = name;
  for (int n = 2; !taken.insert(candidate).second; ++n)
    candidate = fmt::format("{}-{}", name, n);
  return candidate;
}

// The journal's accounts: the fixed ones first, then the orvex accounts by
// slug and the tags by name, so that the same index always gives the same names.
void nameAccounts(scanState& s) {
  std::set<std::string> taken = {std::string(kTransfers), std::string(kOpening),
                                 TagAccount(kUntagged, true), TagAccount(kUntagged, false)};
  std::vector<accountState*> bySlug;
  for (auto& [id, a] : s.accounts)
    bySlug.push_back(&a);
  std::ranges::sort(bySlug, {}, &accountState::slug);
  for (accountState* a : bySlug) {
    a->name = claim(AssetAccount(a->slug), taken);
    if (a->posted || a->before != 0 || a->opening)
      s.used.insert(a->name);
  }
  for (const auto& [tag, net] : s.tagNet) {
    const std::string& name = s.tagAccounts[tag] = claim(TagAccount(tag, net > 0), taken);
    s.used.insert(name);
  }
  if (s.transfers)
    s.used.insert(std::string(kTransfers));
  if (s.untaggedIn)
    s.used.insert(TagAccount(kUntagged, true));
  if (s.untaggedOut)
    s.used.insert(TagAccount(kUntagged, false));
}

// The balance each account's statements state before the first of them
// (its opening, else its closing less its rows), and every closing balance
// stated within the range.
Status readStatements(store::DB& db, const Options& options, scanState& s) {
  auto statements = db.Statements();
  if (!statements)
    return std::unexpected(statements.error());
  std::map<int64_t, const model::Statement*> earliest;
  for (const model::Statement& st : *statements) {
    if (!st.Recorded || st.Begin().empty())
      continue;
    const model::Statement*& e = earliest[st.AccountID];
    if (e == nullptr || st.Begin() < e->Begin() ||
        (st.Begin() == e->Begin() && st.End() > e->End()))
      e = &st;
    if (st.Closing && (options.From.empty() || st.End() >= options.From) &&
        (options.To.empty() || st.End() <= options.To))
      s.closings.push_back({st.End(), st.AccountID, *st.Closing});
  }
  for (const auto& [id, st] : earliest) {
    std::optional<int64_t> opening = st->Opening;
    int64_t before = 0;
    if (!opening && st->Closing && st->Sum &&
        !__builtin_sub_overflow(*st->Closing, *st->Sum, &before))
      opening = before;
    if (!opening)
      continue;
    accountState& a = s.accounts[id];
    a.bank = opening;
    a.bankDate = st->Begin();
  }
  std::ranges::stable_sort(s.closings, {}, &statedClosing::date);
  return {};
}

// Brings each account with a bank balance to it before its first row: the
// journal's balances are then the bank's, and its running balances are
// asserted as the statements state them.
void openAtTheBank(const Options& options, scanState& s) {
  // Accounts without a row in the range stay out, their closings with them.
  std::erase_if(s.accounts, [](const auto& kv) { return kv.second.slug.empty(); });
  std::erase_if(s.closings,
                [&](const statedClosing& c) { return !s.accounts.contains(c.accountID); });
  for (auto& [id, a] : s.accounts) {
    if (!a.bank)
      continue;
    int64_t opening = 0;
    if (__builtin_sub_overflow(*a.bank, a.beforeBank, &opening))
      continue;  // beyond 64 bits: the journal keeps orvex's sums
    a.offset = 0;
    std::string date = a.firstDate.empty() || a.bankDate < a.firstDate ? a.bankDate : a.firstDate;
    if (!options.From.empty() && date < options.From) {
      a.before += opening;
      continue;
    }
    a.opening = opening;
    a.openingDate = date;
    if (s.firstDate.empty() || date < s.firstDate)
      s.firstDate = date;
  }
}

Status scan(store::DB& db, const Options& options, const pairMap& pairs, scanState& s) {
  if (auto read = readStatements(db, options, s); !read)
    return read;
  auto read = db.EachSumInput(options.To, [&](const model::Transaction& t) {
    accountState& a = s.accounts[t.AccountID];
    if (a.slug.empty()) {
      a.slug = t.AccountSlug;
      a.commodity = commodity(t.Currency);
      a.digits = t.MinorDigits;
    }
    a.sum += t.AmountMinor;
    if (a.firstDate.empty())
      a.firstDate = t.Date;
    if (a.bank && t.Date < a.bankDate)
      a.beforeBank += t.AmountMinor;
    if (t.BalanceMinor && !a.offset)
      a.offset = *t.BalanceMinor - a.sum;
    if (!options.From.empty() && t.Date < options.From) {
      a.before += t.AmountMinor;
      return true;
    }
    if (s.firstDate.empty())
      s.firstDate = t.Date;
    a.posted = true;
    if (t.IsTransfer() && pairs.contains(t.ID)) {
      // Both its postings are on bank accounts.
    } else if (t.IsTransfer()) {
      s.transfers = true;
    } else if (t.Tag().empty()) {
      (t.AmountMinor > 0 ? s.untaggedIn : s.untaggedOut) = true;
    } else {
      s.tagNet[t.Tag()] += t.AmountMinor;
    }
    return true;
  });
  if (!read)
    return read;
  openAtTheBank(options, s);
  nameAccounts(s);
  return {};
}

}  // namespace

Result<Flavor> ParseFlavor(std::string_view text) {
  if (text == "ledger")
    return Flavor::Ledger;
  if (text == "hledger")
    return Flavor::HLedger;
  if (text == "beancount")
    return Flavor::Beancount;
  return Failf("invalid value {} for --format: expected ledger, hledger or beancount", Quote(text));
}

std::string AssetAccount(std::string_view slug) {
  return "Assets:Bank:" + component(slug);
}

std::string TagAccount(std::string_view tag, bool income) {
  static constexpr std::string_view kKinds[] = {"Assets", "Liabilities", "Equity", "Income",
                                                "Expenses"};
  std::string out = income ? "Income" : "Expenses";
  std::size_t start = 0;
  if (const std::size_t colon = tag.find(':'); colon != std::string_view::npos) {
    const std::string first = component(tag.substr(0, colon));
    const auto kind =
        std::ranges::find_if(kKinds, [&](std::string_view k) { return EqualFoldASCII(first, k); });
    if (kind != std::end(kKinds)) {
      out = *kind;
      start = colon + 1;
    }
  }
  for (;;) {
    const std::size_t colon = tag.find(':', start);
    out += ':';
    out += component(tag.substr(start, colon - start));
    if (colon == std::string_view::npos)
      break;
    start = colon + 1;
  }
  return out;
}

Status Export(store::DB& db, const Options& options, std::ostream& out) {
  auto accounts = db.Accounts();
  if (!accounts)
    return std::unexpected(accounts.error());
  // Only pairs of which both sides are written are one entry: a side before
  // the range is in the opening balance.
  const auto inRange = [&](const std::string& date) {
    return (options.From.empty() || date >= options.From) &&
           (options.To.empty() || date <= options.To);
  };
  pairMap pairs;
  pairs.reserve(options.Pairs.size());
  for (const auto& [id, other] : options.Pairs) {
    const auto self = options.Pairs.find(other.ID);
    if (self != options.Pairs.end() && self->second.ID == id && inRange(other.Date) &&
        inRange(self->second.Date))
      pairs.emplace(id, &other);
  }
  scanState s;
  auto scanned = scan(db, options, pairs, s);
  if (!scanned)
    return scanned;
  bool opening = false;
  for (const auto& [id, a] : s.accounts) {
    opening = opening || a.before != 0;
    if (a.opening)
      s.used.insert(std::string(kOpening));
  }
  if (opening) {
    s.used.insert(std::string(kOpening));
    s.firstDate = options.From;
  }

  writer w(options.Tool, s, pairs, out);
  w.header(*accounts, options);
  w.openingBalances(opening ? options.From : "");
  const store::Filter range{.From = options.From, .To = options.To, .OldestFirst = true};
  auto read = db.EachTransaction(range, [&](const model::Transaction& t) {
    w.add(t);
    return true;
  });
  if (!read)
    return read;
  w.finish();
  return {};
}

}  // namespace orvex::journal

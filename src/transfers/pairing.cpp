// The matching itself. Every two marked rows that could be the sides of one
// transfer make a candidate pair, ranked by how many of the two name the
// other's account (both, one, none), then by the days between them. The
// ranks are taken from the best down; at each rank a row with exactly one
// candidate there, whose candidate has exactly it, is paired, and a row
// with two or more, or whose candidate is contested, is ambiguous from then
// on. The ranks are few (three times the days of the window), so this is a
// pass over the candidates per rank.
#include <algorithm>
#include <climits>
#include <map>
#include <tuple>
#include <unordered_map>

#include "base/calendar.h"
#include "transfers/internal.h"

namespace orvex::transfers {

namespace {

constexpr int kNoDay = INT_MIN;

bool wordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether word occurs in text with no letter or digit right before or after.
bool holdsWord(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !wordChar(text[at - 1])) && (end == text.size() || !wordChar(text[end])))
      return true;
  }
  return false;
}

std::string withoutSpaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ')
      out += c;
  }
  return out;
}

// Names shorter than this are words of too many descriptions.
constexpr std::size_t kShortestName = 3;

// An account's names in the normal form of row texts.
struct normalNames {
  std::string iban;  // without spaces
  std::vector<std::string> words;
};

normalNames normalise(const AccountNames& names) {
  normalNames out;
  out.iban = withoutSpaces(model::NormalizeDescription(names.IBAN));
  for (const std::string* text : {&names.Name, &names.Slug}) {
    std::string word = model::NormalizeDescription(*text);
    if (word.size() >= kShortestName && std::ranges::find(out.words, word) == out.words.end())
      out.words.push_back(std::move(word));
  }
  return out;
}

// A row's description and counterparty, as names are looked for in them.
struct rowText {
  std::string text;     // normalised
  std::string compact;  // and without spaces, for IBANs
};

rowText textOf(const model::Transaction& t) {
  rowText out;
  out.text = model::NormalizeDescription(t.Description + " " + t.Counterparty);
  out.compact = withoutSpaces(out.text);
  return out;
}

bool names(const rowText& text, const normalNames& account) {
  if (!account.iban.empty() && text.compact.find(account.iban) != std::string::npos)
    return true;
  return std::ranges::any_of(account.words,
                             [&](const std::string& w) { return holdsWord(text.text, w); });
}

struct candidate {
  std::size_t a = 0;
  std::size_t b = 0;
};

enum class mark { Open, Paired, Ambiguous };

// Two rows that could be the sides of one transfer, and the days between.
struct near {
  std::size_t a = 0;
  std::size_t b = 0;
  int days = 0;
};

// The candidate pairs of the rows, whose days are daysOf (kNoDay: none);
// degree counts each row's candidates.
std::vector<near> nearRows(std::span<const Row> rows, std::span<const int> daysOf, int days,
                           std::vector<int>& degree) {
  // The rows by currency, size of the amount and day: a row's candidates
  // are its neighbours there.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (daysOf[i] != kNoDay)
      order.push_back(i);
  }
  const auto key = [&](std::size_t i) {
    const model::Transaction& t = rows[i].Txn;
    return std::tuple<std::string_view, uint64_t, int>(
        t.Currency,
        t.AmountMinor < 0 ? 0 - static_cast<uint64_t>(t.AmountMinor)
                          : static_cast<uint64_t>(t.AmountMinor),
        daysOf[i]);
  };
  std::ranges::sort(order, {}, key);
  std::vector<near> found;
  for (std::size_t x = 0; x < order.size(); ++x) {
    const auto [currency, size, day] = key(order[x]);
    for (std::size_t y = x + 1; y < order.size(); ++y) {
      const auto [otherCurrency, otherSize, otherDay] = key(order[y]);
      if (otherCurrency != currency || otherSize != size || otherDay - day > days)
        break;
      const model::Transaction& a = rows[order[x]].Txn;
      const model::Transaction& b = rows[order[y]].Txn;
      // Minor units of other digits are other amounts.
      if (a.AmountMinor != -b.AmountMinor || a.AccountID == b.AccountID ||
          a.MinorDigits != b.MinorDigits)
        continue;
      found.push_back({order[x], order[y], otherDay - day});
      ++degree[order[x]];
      ++degree[order[y]];
    }
  }
  return found;
}

std::vector<int> dayNumbers(std::span<const Row> rows) {
  std::vector<int> out;
  out.reserve(rows.size());
  for (const Row& r : rows)
    out.push_back(DayNumber(r.Txn.Date).value_or(kNoDay));
  return out;
}

class matcher {
 public:
  matcher(std::vector<Row>& rows, std::span<const AccountNames> names, int64_t days)
      : rows_(rows), days_(static_cast<int>(days)), daysOf_(dayNumbers(rows)) {
    for (const AccountNames& n : names)
      names_.emplace(n.Slug, normalise(n));
  }

  void pairMarked() {
    const std::vector<std::vector<candidate>> ranks = rankedCandidates();
    std::vector<mark> marks(rows_.size(), mark::Open);
    std::vector<int> degree(rows_.size(), 0);
    std::vector<candidate> live;
    for (const std::vector<candidate>& rank : ranks) {
      live.clear();
      for (const candidate& c : rank) {
        if (marks[c.a] == mark::Paired || marks[c.b] == mark::Paired)
          continue;
        live.push_back(c);
        ++degree[c.a];
        ++degree[c.b];
      }
      for (const candidate& c : live) {
        if (marks[c.a] == mark::Open && marks[c.b] == mark::Open && degree[c.a] == 1 &&
            degree[c.b] == 1) {
          marks[c.a] = marks[c.b] = mark::Paired;
          rows_[c.a].Status = rows_[c.b].Status = State::Paired;
          rows_[c.a].Other = c.b;
          rows_[c.b].Other = c.a;
        }
      }
      for (const candidate& c : live) {
        degree[c.a] = degree[c.b] = 0;
        if (rows_[c.a].Other == c.b)
          continue;
        for (std::size_t i : {c.a, c.b}) {
          if (marks[i] == mark::Open) {
            marks[i] = mark::Ambiguous;
            rows_[i].Status = State::Ambiguous;
          }
        }
      }
    }
  }

 private:
  // The candidate pairs of the marked rows, by rank. Only a row with more
  // than one candidate needs the names ranked: two rows that are each
  // other's one candidate pair at any rank.
  std::vector<std::vector<candidate>> rankedCandidates() {
    std::vector<int> degree(rows_.size(), 0);
    const std::vector<near> found = nearRows(rows_, daysOf_, days_, degree);
    std::vector<std::vector<candidate>> ranks(static_cast<std::size_t>(3 * (days_ + 1)));
    for (const near& n : found) {
      int named = 2;
      if (degree[n.a] > 1 || degree[n.b] > 1)
        named = namesAccount(n.a, rows_[n.b].Txn) + namesAccount(n.b, rows_[n.a].Txn);
      ranks[static_cast<std::size_t>((2 - named) * (days_ + 1) + n.days)].push_back({n.a, n.b});
    }
    return ranks;
  }

  // Whether row i's texts name the account of other.
  int namesAccount(std::size_t i, const model::Transaction& other) {
    auto text = texts_.find(i);
    if (text == texts_.end())
      text = texts_.emplace(i, textOf(rows_[i].Txn)).first;
    auto account = names_.find(other.AccountSlug);
    if (account == names_.end())
      account = names_.emplace(other.AccountSlug, normalise({.Slug = other.AccountSlug})).first;
    return names(text->second, account->second) ? 1 : 0;
  }

  std::vector<Row>& rows_;
  int days_;
  std::vector<int> daysOf_;
  std::unordered_map<std::string, normalNames> names_;
  std::unordered_map<std::size_t, rowText> texts_;
};

void sortRows(std::vector<Row>& rows) {
  // The index gives the marked rows in this order already.
  const auto key = [](const Row& r) { return std::tie(r.Txn.Date, r.Txn.ID); };
  if (!std::ranges::is_sorted(rows, {}, key))
    std::ranges::sort(rows, {}, key);
}

std::vector<Row> sortedRows(std::vector<model::Transaction> txns) {
  std::vector<Row> rows;
  rows.reserve(txns.size());
  for (model::Transaction& t : txns)
    rows.push_back({.Txn = std::move(t)});
  sortRows(rows);
  return rows;
}

}  // namespace

std::optional<int> DayNumber(std::string_view date) {
  const auto day = ParseISODay(date);
  if (!day)
    return std::nullopt;
  static constexpr CivilDay kEpoch{std::chrono::year(1970), std::chrono::January,
                                   std::chrono::day(1)};
  return static_cast<int>(DaysBetween(kEpoch, *day));
}

std::string_view StateName(State state) {
  switch (state) {
    case State::Paired:
      return "paired";
    case State::Unpaired:
      return "unpaired";
    case State::Ambiguous:
      return "ambiguous";
    case State::Unmarked:
      return "unmarked";
  }
  return "";
}

int64_t Pairing::Count(State state) const {
  return std::ranges::count(Rows, state, &Row::Status);
}

void SortRows(std::vector<Row>& rows) {
  sortRows(rows);
}

Pairing PairMarked(std::vector<Row> rows, std::span<const AccountNames> names, int64_t days) {
  Pairing out;
  out.Rows = std::move(rows);
  matcher(out.Rows, names, days).pairMarked();
  return out;
}

void AddUnmarked(Pairing& pairing, std::vector<model::Transaction> unmarked, int64_t days) {
  // The marks left without their other side, by currency and the amount
  // that answers them.
  std::map<std::tuple<std::string_view, int64_t>, std::vector<std::pair<std::size_t, int>>> open;
  for (std::size_t i = 0; i < pairing.Rows.size(); ++i) {
    const Row& r = pairing.Rows[i];
    const auto day = DayNumber(r.Txn.Date);
    if (r.Status != State::Paired && r.Status != State::Unmarked && day)
      open[{r.Txn.Currency, -r.Txn.AmountMinor}].push_back({i, *day});
  }
  // Added after the loop: the keys view the rows' currencies.
  std::vector<Row> kept;
  for (Row& r : sortedRows(std::move(unmarked))) {
    const model::Transaction& t = r.Txn;
    const auto it = open.find({t.Currency, t.AmountMinor});
    const auto day = DayNumber(t.Date);
    if (it == open.end() || !day)
      continue;
    std::optional<std::size_t> only;
    int found = 0;
    for (const auto& [m, markDay] : it->second) {
      const model::Transaction& mark = pairing.Rows[m].Txn;
      if (mark.AccountID != t.AccountID && mark.MinorDigits == t.MinorDigits &&
          std::abs(markDay - *day) <= days) {
        only = m;
        ++found;
      }
    }
    if (found == 1) {
      r.Status = State::Unmarked;
      r.Other = only;
      kept.push_back(std::move(r));
    }
  }
  std::ranges::move(kept, std::back_inserter(pairing.Rows));
}

Pairing Pair(std::vector<model::Transaction> marked, std::vector<model::Transaction> unmarked,
             std::span<const AccountNames> names, int64_t days) {
  Pairing out = PairMarked(sortedRows(std::move(marked)), names, days);
  AddUnmarked(out, std::move(unmarked), days);
  return out;
}

std::vector<AccountNames> NamesOf(std::span<const config::Account> accounts) {
  std::vector<AccountNames> out;
  out.reserve(accounts.size());
  for (const config::Account& a : accounts)
    out.push_back({.Slug = a.Slug, .Name = a.Name, .IBAN = a.IBAN});
  return out;
}

}  // namespace orvex::transfers

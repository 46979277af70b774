// A data root of several years of one person's statements, made up from a
// seed, and the measure of what learning from its hand tags gets right. The
// merchants have names of made-up words, often with a word of their trade
// ("PIZZERIA", "PHARMACY") or one that many trades share ("CENTER",
// "D.O.O."); their rows carry card numbers, dates, references, city names
// and store numbers that change from row to row, in upper, lower or title
// case. Some merchants are tagged one way one time and another the next
// (a marketplace, a petrol station's shop), some first appear in the last
// year, and bills come with the payee as the counterparty. The person has
// tagged most rows by hand up to the last year and none of the last year's.
// Header-only: used by the learning test and by the benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/file.h"
#include "config/config.h"
#include "importer/importer.h"
#include "importer/overrides.h"
#include "learn/learn.h"
#include "parser/parser.h"
#include "rules/rules.h"
#include "store/store.h"

namespace orvex::learn::testing {

struct GenOptions {
  uint64_t Seed = 1;
  int FirstYear = 2021;
  int Years = 4;
  int Merchants = 300;
  // Multiplies every merchant's rows a month.
  double Rate = 1;
};

struct GeneratedRow {
  std::string Account;
  std::string Date;  // YYYY-MM-DD
  int64_t AmountMinor = 0;
  std::string Description;
  std::string Counterparty;
  std::string Tag;           // what the person means it to be
  bool ByHand = false;       // tagged by hand before the last year
  bool NewMerchant = false;  // the merchant's first year is the last
  bool Varies = false;       // the merchant's tag changes from row to row
};

struct Generated {
  std::vector<GeneratedRow> Rows;
  int LastYear = 0;
};

namespace detail {

// splitmix64: the same numbers from a seed with every standard library.
struct random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In [0, n).
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  bool chance(double p) { return unit() < p; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
  }
};

struct trade {
  std::string Tag;
  std::vector<std::string> Words;  // words of this trade alone
  bool Bills = false;              // paid by direct debit, the payee as counterparty
  double Rate = 1;                 // rows a month of a typical merchant
};

inline const std::vector<trade>& trades() {
  static const std::vector<trade> kTrades = {
      {"groceries", {"SUPERMARKET", "HIPERMARKET", "GROCERY"}, false, 5},
      {"eating out", {"PIZZERIA", "RESTAVRACIJA", "BISTRO", "GOSTILNA"}, false, 1.5},
      {"coffee", {"KAVARNA", "CAFE", "ESPRESSO"}, false, 3},
      {"fuel", {"PETROL", "FUEL", "BENCINSKI"}, false, 2},
      {"pharmacy", {"LEKARNA", "PHARMACY"}, false, 0.7},
      {"clothes", {"FASHION", "BOUTIQUE", "OBUTEV"}, false, 0.4},
      {"books", {"KNJIGARNA", "BOOKS"}, false, 0.3},
      {"electronics", {"ELECTRONICS", "COMPUTERS"}, false, 0.3},
      {"home", {"HOME", "POHISTVO", "GARDEN"}, false, 0.5},
      {"transport", {"TAXI", "PARKING", "TRANSIT"}, false, 1.5},
      {"health", {"DENTAL", "CLINIC", "AMBULANTA"}, false, 0.3},
      {"sport", {"FITNESS", "SPORT", "GYM"}, false, 0.8},
      {"travel", {"HOTEL", "AIRLINES", "HOSTEL"}, false, 0.2},
      {"subscriptions", {"STREAMING", "MUSIC", "CLOUD"}, false, 1},
      {"utilities", {"ELEKTRO", "VODOVOD", "TELEKOM"}, true, 1},
      {"insurance", {"ZAVAROVALNICA", "INSURANCE"}, true, 1},
      {"rent", {"NEPREMICNINE", "RENT"}, true, 1},
      {"kids", {"VRTEC", "TOYS"}, false, 0.6},
  };
  return kTrades;
}

// Words that many trades share: they tell no tag apart.
inline const std::vector<std::string>& sharedWords() {
  static const std::vector<std::string> kShared = {"CENTER", "SHOP",   "STORE", "D.O.O.",
                                                   "D.D.",   "MARKET", "CITY",  "CENTRAL"};
  return kShared;
}

inline const std::vector<std::string>& cities() {
  static const std::vector<std::string> kCities = {
      "LJUBLJANA", "MARIBOR",  "CELJE",  "KRANJ",    "KOPER",   "NOVO MESTO", "VELENJE",
      "PTUJ",      "TRBOVLJE", "KAMNIK", "JESENICE", "DOMZALE", "IZOLA",      "PIRAN",
      "BLED",      "BOHINJ",   "GRADEC", "TRST",     "ZAGREB",  "VIENNA",     "MUNCHEN",
  };
  return kCities;
}

// A made-up word of two or three syllables.
inline std::string word(random& r) {
  static const std::string kOnsets[] = {"B", "K", "D",  "L",  "M",  "N",  "P",  "R",  "S",  "T",
                                        "V", "Z", "BR", "KR", "TR", "ST", "SL", "GR", "PL", "DR"};
  static const std::string kVowels[] = {"A", "E", "I", "O", "U", "A", "O"};
  std::string w;
  const int syllables = 2 + r.below(2);
  for (int i = 0; i < syllables; ++i)
    w += kOnsets[r.below(20)] + kVowels[r.below(7)];
  if (r.chance(0.4))
    w += std::string(1, "NRSKLT"[r.below(6)]);
  return w;
}

struct merchant {
  std::string Name;
  std::vector<std::string> Tags;  // one, or several for a merchant whose tag varies
  std::vector<std::string> Cities;
  std::string Account;
  int Style = 0;  // how its rows read
  double Rate = 1;
  int64_t Amount = 0;  // a typical amount, in cents
  int FirstYear = 0;
  bool Glued = false;  // a store number right after its name
};

inline std::string caseOf(random& r, const std::string& s) {
  const int which = r.below(10);
  if (which < 7)
    return s;
  std::string out = s;
  bool start = true;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z' && (which == 9 || !start))
      c = static_cast<char>(c - 'A' + 'a');
    start = c == ' ' || c == '.' || c == '*';
  }
  return out;
}

inline std::string digits(random& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += static_cast<char>('0' + r.below(10));
  return s;
}

inline GeneratedRow rowOf(random& r, const merchant& m, int y, int month, int day) {
  GeneratedRow row;
  row.Account = m.Account;
  row.Date = fmt::format("{:04}-{:02}-{:02}", y, month, day);
  const int64_t spread = std::max<int64_t>(m.Amount / 3, 1);
  row.AmountMinor = -(m.Amount - spread + static_cast<int64_t>(r.next() % (2 * spread)));
  row.Tag = m.Tags.size() == 1 ? m.Tags[0] : r.pick(m.Tags);
  row.Varies = m.Tags.size() > 1;
  const std::string city = r.pick(m.Cities);
  const std::string name = m.Glued ? m.Name + digits(r, 3) : m.Name;
  std::string d;
  switch (m.Style) {
    case 0:  // a card payment at a till
      d = fmt::format("POS {} {} {:02}.{:02}", name, city, day, month);
      break;
    case 1:
      d = fmt::format("NAKUP {} {} KARTICA XXXX{}", name, city, digits(r, 4));
      break;
    case 2:  // the card account's own export
      d = fmt::format("{} {} CARD *{}", name, city, digits(r, 4));
      break;
    case 3:  // online, through a payment service
      d = fmt::format("PAYPAL *{} {}", m.Name, digits(r, 10));
      break;
    case 4:
      d = fmt::format("{} {} REF{}", name, city, digits(r, 6));
      break;
    case 6:  // a card payment, the card first
      d = fmt::format("CARD {} {} {:02}.{:02}", digits(r, 4), name, day, month);
      break;
    default:  // a bill: the payee is the counterparty
      d = fmt::format("SEPA DD {} SI{} {:02}/{}", r.chance(0.5) ? "PLACILO" : "BREME", digits(r, 8),
                      month, y);
      row.Counterparty = m.Name;
  }
  row.Description = caseOf(r, d);
  if (!row.Counterparty.empty())
    row.Counterparty = caseOf(r, row.Counterparty);
  return row;
}

}  // namespace detail

// The rows of the root, in the order of their dates.
inline Generated Generate(const GenOptions& o) {
  detail::random r{o.Seed};
  const auto& trades = detail::trades();
  std::vector<detail::merchant> merchants;
  const int lastYear = o.FirstYear + o.Years - 1;
  for (int i = 0; i < o.Merchants; ++i) {
    detail::merchant m;
    const detail::trade& t =
        trades[static_cast<std::size_t>(r.below(static_cast<int>(trades.size())))];
    std::string name = detail::word(r);
    if (r.chance(0.3))
      name += " " + detail::word(r);
    const int kind = r.below(10);
    if (kind < 5)
      name += " " + r.pick(t.Words);
    else if (kind < 7)
      name += " " + r.pick(detail::sharedWords());
    m.Name = name;
    m.Tags = {t.Tag};
    // A marketplace, a petrol station's shop: one name, several tags.
    if (!t.Bills && r.chance(0.06)) {
      for (int extra = 1 + r.below(2); extra > 0; --extra)
        m.Tags.push_back(trades[static_cast<std::size_t>(r.below(14))].Tag);
      std::sort(m.Tags.begin(), m.Tags.end());
      m.Tags.erase(std::unique(m.Tags.begin(), m.Tags.end()), m.Tags.end());
    }
    for (int c = 1 + (r.chance(0.4) ? r.below(4) : 0); c > 0; --c)
      m.Cities.push_back(r.pick(detail::cities()));
    if (t.Bills) {
      m.Account = "giro";
      m.Style = 5;
      m.Rate = 1;
    } else {
      const int style = r.below(12);
      m.Style = style < 3 ? 0 : style < 5 ? 1 : style < 8 ? 2 : style < 9 ? 3 : style < 10 ? 4 : 6;
      m.Account = m.Style == 2 || m.Style == 3 ? "card" : "checking";
      // Loyalty varies: some places weekly, most now and then.
      m.Rate = t.Rate * (0.1 + 1.9 * r.unit() * r.unit());
    }
    m.Glued = (m.Style == 0 || m.Style == 4 || m.Style == 6) && r.chance(0.15);
    m.Amount = 300 + r.below(12000);
    m.FirstYear = r.chance(0.1) ? lastYear : o.FirstYear + (r.chance(0.2) ? r.below(o.Years) : 0);
    // A place tried for the first time is seldom visited as often as the
    // regular ones yet.
    if (m.FirstYear == lastYear)
      m.Rate /= 2;
    merchants.push_back(std::move(m));
  }
  Generated g;
  g.LastYear = lastYear;
  for (int y = o.FirstYear; y <= lastYear; ++y) {
    for (int month = 1; month <= 12; ++month) {
      for (const detail::merchant& m : merchants) {
        if (y < m.FirstYear)
          continue;
        // Rows a month: the whole part, and one more by the chance of the rest.
        const double rate = m.Rate * o.Rate;
        int n = static_cast<int>(rate);
        if (r.chance(rate - n))
          ++n;
        for (int k = 0; k < n; ++k) {
          GeneratedRow row = detail::rowOf(r, m, y, month, 1 + r.below(28));
          row.ByHand = y < lastYear && r.chance(0.95);
          row.NewMerchant = m.FirstYear == lastYear;
          g.Rows.push_back(std::move(row));
        }
      }
    }
  }
  std::stable_sort(g.Rows.begin(), g.Rows.end(),
                   [](const GeneratedRow& a, const GeneratedRow& b) { return a.Date < b.Date; });
  return g;
}

// The account folders of the rows under dir: one statement a month each,
// in the layout of the account's bank. No rules.toml.
inline void WriteRoot(const Generated& g, const std::filesystem::path& dir) {
  struct account {
    std::string slug, toml;
    bool counterparty;
  };
  const account accounts[] = {
      {"checking",
       "name = \"Checking\"\ncurrency = \"EUR\"\nparser = \"csv\"\ninclude = [\"*.csv\"]\n\n"
       "[csv]\ndelimiter = \";\"\nskip_rows = 1\ndate = { col = 0, layout = \"02.01.2006\" }\n"
       "description = { col = 1 }\namount = { col = 2, decimal = \",\" }\n",
       false},
      {"card",
       "name = \"Card\"\ncurrency = \"EUR\"\nparser = \"csv\"\ninclude = [\"*.csv\"]\n\n"
       "[csv]\ndelimiter = \",\"\nskip_rows = 1\ndate = { col = 0, layout = \"2006-01-02\" }\n"
       "description = { col = 1 }\namount = { col = 2 }\n",
       false},
      {"giro",
       "name = \"Giro\"\ncurrency = \"EUR\"\nparser = \"csv\"\ninclude = [\"*.csv\"]\n\n"
       "[csv]\ndelimiter = \";\"\nskip_rows = 1\ndate = { col = 0, layout = \"2006-01-02\" }\n"
       "description = { col = 1 }\ncounterparty = { col = 2 }\n"
       "amount = { col = 3, decimal = \",\" }\n",
       true},
  };
  std::map<std::pair<std::string, std::string>, std::string> files;
  for (const GeneratedRow& row : g.Rows) {
    const bool semicolon = row.Account != "card";
    std::string& text = files[{row.Account, row.Date.substr(0, 7)}];
    const int64_t abs = row.AmountMinor < 0 ? -row.AmountMinor : row.AmountMinor;
    const std::string amount = fmt::format("{}{}{}{:02}", row.AmountMinor < 0 ? "-" : "", abs / 100,
                                           semicolon ? "," : ".", abs % 100);
    if (row.Account == "checking") {
      text += fmt::format("{}.{}.{};{};{}\n", row.Date.substr(8, 2), row.Date.substr(5, 2),
                          row.Date.substr(0, 4), row.Description, amount);
    } else if (row.Account == "card") {
      text += fmt::format("{},{},{}\n", row.Date, row.Description, amount);
    } else {
      text += fmt::format("{};{};{};{}\n", row.Date, row.Description, row.Counterparty, amount);
    }
  }
  for (const account& a : accounts) {
    std::filesystem::create_directories(dir / a.slug);
    std::ofstream(dir / a.slug / "account.toml") << a.toml;
  }
  for (const auto& [key, text] : files) {
    const char* header = key.first == "checking" ? "Datum;Opis;Znesek\n"
                         : key.first == "card"   ? "date,description,amount\n"
                                                 : "datum;opis;prejemnik;znesek\n";
    std::ofstream(dir / key.first / fmt::format("{}.csv", key.second), std::ios::binary)
        << header << text;
  }
}

struct Figures {
  int64_t Rows = 0;       // the last year's
  int64_t Tagged = 0;     // of those, tagged after accepting
  int64_t Right = 0;      // of those, with the tag meant
  int64_t Proposals = 0;  // accepted
  double Coverage() const { return Rows == 0 ? 0 : static_cast<double>(Tagged) / Rows; }
  double Precision() const { return Tagged == 0 ? 0 : static_cast<double>(Right) / Tagged; }
};

// Imports the root written from g, puts the hand tags on, accepts every
// proposal as suggest --accept all does and measures the last year's rows.
// With stopAfterTags the root is left imported and tagged, nothing learned.
inline Result<Figures> Measure(const Generated& g, const std::string& root,
                               bool stopAfterTags = false) {
  static const bool kRegistered = (parser::RegisterBuiltins(), true);
  (void)kRegistered;
  auto accounts = config::LoadAccounts(root);
  if (!accounts)
    return std::unexpected(accounts.error());
  auto db = store::Open(config::IndexPath(root));
  if (!db)
    return std::unexpected(db.error());
  const rules::Engine none;
  auto run = importer::Run(root, *db, *accounts, none, {});
  if (run.Err)
    return std::unexpected(*run.Err);
  if (auto errs = run.Result.Errs(); !errs.empty())
    return std::unexpected(*errs[0]->Err);
  // The rows by what the index keeps of them; equal rows take the tags of
  // their kind in turn.
  using key = std::tuple<std::string, std::string, int64_t, std::string>;
  std::map<key, std::vector<const GeneratedRow*>> meant;
  for (const GeneratedRow& row : g.Rows)
    meant[{row.Account, row.Date, row.AmountMinor, row.Description}].push_back(&row);
  std::map<int64_t, const GeneratedRow*> byID;
  std::map<key, std::size_t> taken;
  auto read = db->EachTransaction({.OldestFirst = true}, [&](const model::Transaction& t) {
    const key k{t.AccountSlug, t.Date, t.AmountMinor, t.Description};
    auto it = meant.find(k);
    if (it != meant.end() && taken[k] < it->second.size())
      byID[t.ID] = it->second[taken[k]++];
    return true;
  });
  if (!read)
    return std::unexpected(read.error());
  if (byID.size() != g.Rows.size())
    return Failf("{} rows generated, {} found in the index", g.Rows.size(), byID.size());
  {
    auto tx = db->Begin();
    if (!tx)
      return std::unexpected(tx.error());
    for (const auto& [id, row] : byID) {
      if (!row->ByHand)
        continue;
      if (auto set = db->SetManualTag(id, row->Tag); !set)
        return std::unexpected(set.error());
    }
    if (auto committed = tx->Commit(); !committed)
      return std::unexpected(committed.error());
  }
  Figures f;
  if (!stopAfterTags) {
    auto proposals = Suggest(*db, none, {});
    if (!proposals)
      return std::unexpected(proposals.error());
    f.Proposals = static_cast<int64_t>(proposals->size());
    const std::string path = root + "/rules.toml";
    if (auto w = WriteFileAtomic(path, AppendRules("", *proposals)); !w)
      return std::unexpected(w.error());
    auto rules = config::LoadRules(root);
    if (!rules)
      return std::unexpected(rules.error());
    auto retagged = importer::Retag(*db, rules::New(*rules));
    if (!retagged)
      return std::unexpected(retagged.error());
    const std::string from = fmt::format("{}-01-01", g.LastYear);
    auto counted = db->EachTransaction({.From = from}, [&](const model::Transaction& t) {
      ++f.Rows;
      if (t.Tag().empty())
        return true;
      ++f.Tagged;
      f.Right += t.Tag() == byID[t.ID]->Tag ? 1 : 0;
      return true;
    });
    if (!counted)
      return std::unexpected(counted.error());
  }
  if (auto closed = db->Close(); !closed)
    return std::unexpected(closed.error());
  return f;
}

}  // namespace orvex::learn::testing

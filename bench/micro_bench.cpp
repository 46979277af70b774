// Micro-benchmarks of the functions every imported or listed row goes
// through, so that a regression in one of them shows as one number.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding.h"
#include "glob/glob.h"
#include "importer/internal.h"
#include "model/model.h"
#include "parser/amount.h"
#include "parser/csv_reader.h"
#include "parser/parser.h"
#include "rules/rules.h"

namespace {

// Descriptions as bank exports write them: mixed case, runs of spaces,
// leading and trailing blanks, a few non-ASCII letters.
const std::vector<std::string>& Descriptions() {
  static const std::vector<std::string> kAll = [] {
    const char* base[] = {
        "SUPERMARKET MERCATOR 114",
        "Spar  Supermarket  Center",
        "coffee shop central",
        "  Coffee Corner KOPER ",
        "RESTAURANT GOSTILNA PRI LOJZETU",
        "Shell Fuel Station 22",
        "AMAZON MKTPLACE, LUXEMBOURG",
        "NETFLIX.COM",
        "SALARY ACME D.O.O. MARCH",
        "RENT MARCH FLAT 4B",
        "CARD REPAYMENT MARCH",
        "ATM WITHDRAWAL LJUBLJANA 17",
        "Lekarna Šiška Ljubljana",
        "PARKING MARIBOR ZONE 3",
        "POS 4921 *** KIOSK BLED",
        "UNKNOWN MERCHANT 349",
    };
    std::vector<std::string> out;
    for (int i = 0; i < 64; ++i)
      out.emplace_back(base[i % std::size(base)]);
    return out;
  }();
  return kAll;
}

void BM_NormalizeDescription(benchmark::State& state) {
  const auto& d = Descriptions();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = orvex::model::NormalizeDescription(d[i++ % d.size()]);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeDescription);

void BM_NormalizeDescriptionInto(benchmark::State& state) {
  const auto& d = Descriptions();
  std::string out;
  std::size_t i = 0;
  for (auto _ : state) {
    orvex::model::NormalizeDescriptionInto(d[i++ % d.size()], out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeDescriptionInto);

void BM_ParseAmount(benchmark::State& state) {
  struct Case {
    std::string_view text, decimal;
  };
  static const Case kCases[] = {
      {"-1.234,56", ","}, {"12,50", ","},   {"-65,53", ","},  {"2117,10", ","},
      {"12.99", "."},     {"-300.00", "."}, {"(12.50)", "."}, {"€5.00", "."},
      {"12.50-", "."},    {"−12,00", ","},  {"+3,00", ","},   {"1,234.56", "."},
  };
  std::size_t i = 0;
  for (auto _ : state) {
    const Case& c = kCases[i++ % std::size(kCases)];
    auto r = orvex::parser::ParseAmount(c.text, c.decimal, "", 2);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAmount);

// The patterns of a typical rules file against normalised descriptions: the
// rule engine asks this for every rule until one matches.
const std::vector<std::string>& Patterns() {
  static const std::vector<std::string> kAll = {
      "*SUPERMARKET*",  "LIDL *",       "COFFEE*",         "RESTAURANT*",     "*FUEL STATION*",
      "PETROL *",       "PARKING *",    "REFUND AMAZON*",  "AMAZON*",         "NETFLIX*",
      "SPOTIFY*",       "ELECTRICITY*", "TELEKOM*",        "PHARMACY*",       "SALARY*",
      "RENT * FLAT ?B", "INSURANCE*",   "CARD REPAYMENT*", "ATM WITHDRAWAL*", "*TICKET*",
  };
  return kAll;
}

const std::vector<std::string>& NormalisedDescriptions() {
  static const std::vector<std::string> kAll = [] {
    std::vector<std::string> out;
    for (const auto& d : Descriptions())
      out.push_back(orvex::model::NormalizeDescription(d));
    return out;
  }();
  return kAll;
}

void BM_GlobMatch(benchmark::State& state) {
  const auto& d = NormalisedDescriptions();
  const auto& p = Patterns();
  std::size_t i = 0;
  for (auto _ : state) {
    bool m = orvex::glob::Match(p[i % p.size()], d[i % d.size()]);
    benchmark::DoNotOptimize(m);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlobMatch);

// First match over the whole rule list, as one row costs the engine.
void BM_GlobFirstMatchOf20(benchmark::State& state) {
  const auto& d = NormalisedDescriptions();
  const auto& p = Patterns();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& text = d[i++ % d.size()];
    std::size_t hit = p.size();
    for (std::size_t r = 0; r < p.size(); ++r) {
      if (orvex::glob::Match(p[r], text)) {
        hit = r;
        break;
      }
    }
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlobFirstMatchOf20);

// The same with the patterns compiled once, as the rule engine holds them.
void BM_GlobPatternFirstMatchOf20(benchmark::State& state) {
  const auto& d = NormalisedDescriptions();
  std::vector<orvex::glob::Pattern> p;
  for (const auto& text : Patterns())
    p.emplace_back(text);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& text = d[i++ % d.size()];
    std::size_t hit = p.size();
    for (std::size_t r = 0; r < p.size(); ++r) {
      if (p[r].Match(text)) {
        hit = r;
        break;
      }
    }
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlobPatternFirstMatchOf20);

// One row against a rule set of state.range(0) rules as bench/gen.py writes
// them: rules for merchants that no row names first, then the 20 that tag.
void BM_EngineMatch(benchmark::State& state) {
  const char* words[] = {"BAKERY",  "FLORIST",   "GARAGE",  "TAILOR",     "DENTIST",
                         "BUTCHER", "CARWASH",   "LAUNDRY", "OPTICIAN",   "STATIONERY",
                         "TOYSHOP", "GYM",       "BARBER",  "JEWELLER",   "PRINTSHOP",
                         "TAXI",    "LOCKSMITH", "NURSERY", "VET CLINIC", "KIOSK NOVA"};
  const char* shapes[] = {"{} *", "*{}*", "{} {} *", "*{} ?{}*", "{}*{}"};
  orvex::config::Rules doc;
  const auto& tagging = Patterns();
  const auto extra = static_cast<std::size_t>(state.range(0)) - tagging.size();
  for (std::size_t i = 0; i < extra; ++i) {
    const std::string w = words[i % std::size(words)];
    const std::string k = std::to_string(i / std::size(words));
    doc.Rule.push_back(
        {.Match = fmt::format(fmt::runtime(shapes[i % std::size(shapes)]), w, k), .Tag = "other"});
  }
  for (const auto& p : tagging)
    doc.Rule.push_back({.Match = p, .Tag = "tag"});
  const orvex::rules::Engine engine(doc);
  std::vector<orvex::model::Transaction> rows;
  for (const auto& d : Descriptions())
    rows.push_back({.Description = d});
  std::size_t i = 0;
  for (auto _ : state) {
    const auto* rule = engine.Match("checking", rows[i++ % rows.size()]);
    benchmark::DoNotOptimize(rule);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineMatch)->Arg(80)->Arg(400);

// 10,000 records in the semicolon layout of a bank export, CRLF line ends,
// some quoted fields.
const std::string& StatementText() {
  static const std::string kText = [] {
    std::mt19937 rng(7);
    const auto& d = Descriptions();
    std::string out = "Datum;Valuta;Opis;Znesek;Stanje\r\n";
    int64_t balance = 100000;
    for (int i = 0; i < 10000; ++i) {
      int day = 1 + static_cast<int>(rng() % 28), month = 1 + static_cast<int>(rng() % 12);
      int64_t cents = -static_cast<int64_t>(rng() % 20000);
      balance += cents;
      char date[16];
      std::snprintf(date, sizeof date, "%02d.%02d.2024", day, month);
      const std::string& desc = d[rng() % d.size()];
      bool quote = rng() % 4 == 0;
      out += date;
      out += ';';
      out += date;
      out += ';';
      if (quote)
        out += '"';
      out += desc;
      if (quote)
        out += '"';
      out += ';';
      out += orvex::model::FormatMinor(cents, 2);
      out += ';';
      out += orvex::model::FormatMinor(balance, 2);
      out += "\r\n";
    }
    return out;
  }();
  return kText;
}

// The number of records read to the end (or to a failure).
int64_t readAll(orvex::parser::CSVReader& reader, std::vector<std::string>& fields) {
  int64_t records = 0;
  while (true) {
    auto more = reader.Read(fields);
    if (!more || !*more)
      return records;
    ++records;
  }
}

void BM_CSVReaderText(benchmark::State& state) {
  const std::string& text = StatementText();
  std::vector<std::string> fields;
  for (auto _ : state) {
    orvex::parser::CSVReader reader(text, U';');
    benchmark::DoNotOptimize(readAll(reader, fields));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * 10001);
}
BENCHMARK(BM_CSVReaderText)->Unit(benchmark::kMillisecond);

// The same text through the stream constructor, as Parse reads a file; with
// argument 1 through a decoder, as for an account that names an encoding.
void BM_CSVReaderFile(benchmark::State& state) {
  const std::string& text = StatementText();
  std::FILE* f = std::tmpfile();
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
    state.SkipWithError("tmpfile");
    return;
  }
  std::vector<std::string> fields;
  for (auto _ : state) {
    std::rewind(f);
    if (state.range(0) == 0) {
      orvex::parser::CSVReader reader(f, U';');
      benchmark::DoNotOptimize(readAll(reader, fields));
    } else {
      auto decoder = orvex::Decoder::Open("windows-1252");
      orvex::parser::CSVReader reader(f, *decoder, U';');
      benchmark::DoNotOptimize(readAll(reader, fields));
    }
  }
  std::fclose(f);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * 10001);
}
BENCHMARK(BM_CSVReaderFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The key and the SHA-256 of every imported row.
void BM_Fingerprint(benchmark::State& state) {
  const auto& d = Descriptions();
  std::vector<orvex::parser::RawTxn> rows;
  for (std::size_t i = 0; i < d.size(); ++i) {
    orvex::parser::RawTxn r;
    r.Date = "2024-03-" + std::to_string(10 + i % 18);
    r.Description = d[i];
    r.AmountMinor = -static_cast<int64_t>(137 * i + 5);
    rows.push_back(std::move(r));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& row = rows[i % rows.size()];
    std::string key = orvex::importer::fingerprintKey(row);
    std::string fp = orvex::importer::fingerprint(key, static_cast<int64_t>(i % 3));
    benchmark::DoNotOptimize(fp);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Fingerprint);

// What the same hashing costs with the digest fetched once and one reused
// context: the floor that BM_Fingerprint can be held against.
void BM_Sha256Floor(benchmark::State& state) {
  std::string key = "2024-03-12";
  key += '\0';
  key += "-1234";
  key += '\0';
  key += "SUPERMARKET MERCATOR 114";
  key += '\0';
  key += '0';
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  static const char kHex[] = "0123456789abcdef";
  std::string hex(64, '0');
  for (auto _ : state) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, key.data(), key.size());
    EVP_DigestFinal_ex(ctx, out, &len);
    for (unsigned int i = 0; i < len; ++i) {
      hex[2 * i] = kHex[out[i] >> 4];
      hex[2 * i + 1] = kHex[out[i] & 15];
    }
    benchmark::DoNotOptimize(hex.data());
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sha256Floor);

// One file's occurrence counts: Arg distinct keys, one in fifty seen twice,
// as the import meets them. "bytes/key" is what the table holds at the end.
void BM_KeyOrdinals(benchmark::State& state) {
  const auto keys = static_cast<uint64_t>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    orvex::importer::keyOrdinals ordinals;
    uint64_t x = 0x9e3779b97f4a7c15;
    for (uint64_t i = 0; i < keys; ++i) {
      // splitmix64 stands in for the digests' uniform bits.
      x += 0x9e3779b97f4a7c15;
      uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
      z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
      const orvex::importer::keyDigest d{z ^ (z >> 31), z * 0x2545f4914f6cdd1d};
      benchmark::DoNotOptimize(ordinals.next(d));
      if (i % 50 == 0)
        benchmark::DoNotOptimize(ordinals.next(d));
    }
    bytes = ordinals.bytes();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys));
  state.counters["bytes/key"] = static_cast<double>(bytes) / static_cast<double>(keys);
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_KeyOrdinals)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

/*
 * Holds learning to exact expectations on small hand-made indexes, to minimum figures on generated
 * roots, and to check's approval on descriptions chosen to upset a pattern. For the first, a
 * fixture fills a database in a temporary directory, Suggest reads it beside an engine built from
 * the case's rules, and show flattens each proposal to one line, so that a case states ranking and
 * evidence as plain strings. The later tests go through files: proposals become rules.toml text
 * that the loader or check must accept. Cases that need an index or a directory build their own,
 * so none sees another's rows.
 */
#include "learn/learn.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "check/check.h"
#include "learn/generate_testing.h"
#include "model/model.h"
#include "rules/propose.h"
#include "testutil/testutil.h"

namespace orvex::learn {
namespace {

// Reduced words in a row collapse only when nothing but "#" is left of them: SI12345, 01/2024 and
// 839201 give one "#", while 03.01 XXXX1234 gives "# XXXX#", since the leading letters of the
// second are kept. AB12CD starts with two letters, one too few, and goes whole, the letters after
// its digits included.
TEST(ShapeOf, ReducesWordsWithDigits) {
  struct Case {
    std::string_view name, in, want;
  };
  // clang-format off
  const Case cases[] = {
      {"words alone",               "NETFLIX.COM",                        "NETFLIX.COM"},
      {"date and card number",      "POS LIDL KOPER 03.01 XXXX1234",      "POS LIDL KOPER # XXXX#"},
      {"numbers in a row read as one", "SEPA DD SI12345 01/2024 839201", "SEPA DD #"},
      {"store number glued on",     "MERCATOR123 CELJE",                  "MERCATOR# CELJE"},
      {"two letters and digits",    "AB12CD REF",                         "# REF"},
      {"wildcards stay separators", "PAYPAL *SPOTIFY 4829",               "PAYPAL *SPOTIFY #"},
      {"letters beyond ASCII",      "KAVARNA ČOKO 12",                    "KAVARNA ČOKO #"},
      {"empty",                     "",                                   ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShapeOf(c.in), c.want);
  }
}

// A row of a fixture: its account, texts and tags.
struct Row {
  // Manual is stored as a hand tag and Rule as the tag a rule gave. Rule is taken as written,
  // without running an engine, so a case with rules has to give its rows the tags those rules
  // would produce.
  std::string Account, Description, Manual, Rule, Counterparty;
  // Copies to insert. Each is a row of its own as evidence, so one tagged Row with 3 here already
  // meets a minimum of 3.
  int Times = 1;
};

class Index {
 public:
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT returns from the function it is in,
  // which does not compile in a constructor.
  Index() {
    auto opened = store::OpenCopy((dir_.path / "index.db").string());
    EXPECT_TRUE(opened.has_value()) << opened.error().message;
    db = std::move(*opened);
  }

  // The first row of an account creates the account and one source file; later rows find both in
  // the maps. An ASSERT leaves only this method, so after a failed insert the calling test still
  // goes on.
  void Add(const Row& r) {
    // The 0 only reserves the entry; the file's id replaces it once the file exists.
    auto [it, added] = files_.try_emplace(r.Account, 0);
    if (added) {
      auto account = db.UpsertAccount({.Slug = r.Account, .Name = r.Account, .Currency = "EUR"});
      ASSERT_TRUE(account.has_value());
      auto file = db.SourceFile(*account, r.Account + "/a.csv", "sha", "now");
      ASSERT_TRUE(file.has_value());
      accounts_[r.Account] = *account;
      it->second = *file;
    }
    for (int i = 0; i < r.Times; ++i) {
      model::Transaction t;
      t.AccountID = accounts_[r.Account];
      t.SourceFileID = it->second;
      // rows_ runs across all accounts of the index, so even copies of one text get fingerprints
      // of their own (fp1, fp2 and so on).
      t.Fingerprint = fmt::format("fp{}", ++rows_);
      t.Date = "2024-01-01";
      t.Description = r.Description;
      t.Counterparty = r.Counterparty;
      t.RuleTag = r.Rule;
      auto ins = db.InsertTransaction(t);
      ASSERT_TRUE(ins.has_value() && *ins);
      if (!r.Manual.empty()) {
        // The hand tag needs the row's id, so it has to follow the insert directly, while the last
        // transaction is still this row.
        ASSERT_TRUE(db.SetManualTag(db.LastTransactionID().value_or(0), r.Manual).has_value());
      }
    }
  }

  store::DB db;

 private:
  testutil::TempDir dir_;
  std::map<std::string, int64_t> files_, accounts_;
  int64_t rows_ = 0;
};

// A proposal in one line: its rule's keys, then its evidence.
std::string show(const Proposal& p) {
  // Empty keys are left out, so an expected line without "account=" also asserts that the rule is
  // tied to no account.
  std::string s;
  for (const auto& [key, value] :
       {std::pair{"match", &p.Rule.Match}, std::pair{"counterparty", &p.Rule.Counterparty},
        std::pair{"account", &p.Rule.Account}}) {
    if (!value->empty())
      s += fmt::format("{}={} ", key, *value);
  }
  return s + fmt::format("tag={} agree={} contradict={} would={}", p.Rule.Tag, p.Agree,
                         p.Contradict, p.WouldTag);
}

// Other merchants in the same towns, with other tags, so that a town tells
// no tag apart.
const std::vector<Row> kTowns = {
    {"card", "POS PETROL LJUBLJANA 11.01", "fuel", "", "", 2},
    {"card", "POS PETROL MARIBOR 12.02", "fuel"},
    {"card", "POS PETROL CELJE 13.03", "fuel"},
};

// Every case lists all the lines wanted, in rank order. In the first, SPAR has 2 + 1 tagged rows
// and 2 untagged ones, hence agree=3 would=2, and comes before PETROL with 2 + 1 + 1 tagged rows,
// hence agree=4 would=0: WouldTag ranks before Agree. A proposal that would tag nothing yet is
// still wanted.
TEST(Suggest, ProposesOnlyWhatTheTagsAgreeOn) {
  struct Case {
    std::string name;
    // The rules already in force. Rows they tag count as evidence, for or against: two household
    // rows at SPAR CELJE are enough to refuse a groceries rule for SPAR. Rows that a transfer rule
    // matches give no proposal, even with three hand tags.
    std::vector<config::Rule> rules;
    // In the town case KOPER ends both tagged merchants, yet no rule may rest on it, so the two
    // untagged KOKRA rows stay untouched and both proposals show would=0.
    std::vector<Row> rows;
    std::string account;  // Options::AccountSlug
    // The NETFLIX cases sit on the limit: the same two agreeing rows give nothing at 3 and a rule
    // at 2.
    int64_t minRows;
    // Where would and agree are both equal, as for BISTRO LUNA and PIZZERIA SOLE, the order
    // written here is still part of the expectation.
    std::vector<std::string> want;
  };
  // Case, town, date and card number vary, which leaves POS and SPAR as the words all the rows
  // share. PETROL's rows have POS too, so only SPAR tells the tag apart.
  const std::vector<Row> spar = {
      {"card", "POS SPAR LJUBLJANA 03.01 XXXX1234", "groceries", "", "", 2},
      {"card", "pos spar maribor 05.02 xxxx9876", "groceries"},
      {"card", "POS SPAR CELJE 01.03", "", "", "", 2},
  };
  // The first list is taken by value because it is the one extended; the shared kTowns passed as
  // the second stays as it was.
  auto with = [](std::vector<Row> a, const std::vector<Row>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string petrol = "match=* PETROL * tag=fuel agree=4 contradict=0 would=0";
  // clang-format off
  const std::vector<Case> cases = {
      {"the words that repeat, not towns, numbers or case", {}, with(spar, kTowns), "", 3,
       {"match=* SPAR * tag=groceries agree=3 contradict=0 would=2", petrol}},
      {"tags that disagree give none", {}, with({
           {"card", "POS AMAZON MKTPLACE 1234", "books", "", "", 3},
           {"card", "POS AMAZON MKTPLACE 5678", "electronics"},
           {"card", "POS AMAZON MKTPLACE 9999", "", "", "", 2}}, kTowns), "", 3,
       {petrol}},
      {"fewer agreeing rows than the minimum give none", {}, {
           {"card", "NETFLIX.COM", "subscriptions", "", "", 2},
           {"card", "NETFLIX.COM 0101"}}, "", 3,
       {}},
      {"a lower minimum lets them", {}, {
           {"card", "NETFLIX.COM", "subscriptions", "", "", 2},
           {"card", "NETFLIX.COM 0101"}}, "", 2,
       {"match=NETFLIX.COM* tag=subscriptions agree=2 contradict=0 would=1"}},
      {"a rule's rows of another tag refuse the pattern",
       {{.Match = "*SPAR CELJE*", .Tag = "household"}},
       with({{"card", "POS SPAR LJUBLJANA 03.01", "groceries", "", "", 3},
             {"card", "POS SPAR CELJE 01.03", "", "household", "", 2},
             {"card", "POS SPAR KRANJ 01.03"}}, kTowns), "", 3,
       {petrol}},
      {"rows a rule tags are evidence too",
       {{.Match = "POS SPAR LJUBLJANA*", .Tag = "groceries"}},
       with({{"card", "POS SPAR LJUBLJANA 03.01", "", "groceries", "", 3},
             {"card", "POS SPAR MARIBOR 01.03", "", "", "", 2}}, kTowns), "", 3,
       {"match=* SPAR * tag=groceries agree=3 contradict=0 would=2", petrol}},
      {"accounts that disagree get a rule each", {}, {
           {"card", "SHELL 0042 VIENNA", "fuel", "", "", 3},
           {"card", "SHELL 0043 GRAZ"},
           {"work", "SHELL 0044 VIENNA", "travel", "", "", 3},
           {"work", "SHELL 0045 GRAZ", "", "", "", 2}}, "", 3,
       {"match=SHELL * account=work tag=travel agree=3 contradict=0 would=2",
        "match=SHELL * account=card tag=fuel agree=3 contradict=0 would=1"}},
      {"one account asked for", {}, {
           {"card", "SHELL 0042 VIENNA", "fuel", "", "", 3},
           {"card", "SHELL 0043 GRAZ"},
           {"work", "SHELL 0044 VIENNA", "fuel", "", "", 3},
           {"work", "SHELL 0045 GRAZ", "", "", "", 2}}, "card", 3,
       {"match=SHELL * account=card tag=fuel agree=3 contradict=0 would=1"}},
      {"the payee where the statement names one", {}, {
           {"giro", "SEPA DD SI0012 01/2024", "utilities", "", "Elektro Ljubljana d.d.", 3},
           {"giro", "SEPA DD SI0099 02/2024", "", "", "ELEKTRO LJUBLJANA D.D."},
           {"giro", "SEPA DD SI0013 01/2024", "rent", "", "Stan Nepremicnine", 3}}, "", 3,
       {"counterparty=ELEKTRO LJUBLJANA D.D.* tag=utilities agree=3 contradict=0 would=1",
        "counterparty=STAN NEPREMICNINE* tag=rent agree=3 contradict=0 would=0"}},
      {"a transfer a rule marks is no row to tag",
       {{.Match = "TRANSFER*", .Transfer = true}},
       {{"main", "TRANSFER TO SAVINGS 1", "savings", "", "", 3},
        {"main", "TRANSFER TO SAVINGS 2", "", "", "", 3}}, "", 3,
       {}},
      {"two towns seen with one merchant each make no rule for the towns", {}, {
           {"card", "POS BISTRO LUNA KOPER", "eating out", "", "", 3},
           {"card", "POS PIZZERIA SOLE KOPER", "eating out", "", "", 3},
           {"card", "POS KOKRA KOPER", "", "", "", 2}}, "", 3,
       {"match=POS BISTRO LUNA KOPER* tag=eating out agree=3 contradict=0 would=0",
        "match=POS PIZZERIA SOLE KOPER* tag=eating out agree=3 contradict=0 would=0"}},
      {"a word the card rows of every merchant share is no merchant's", {}, {
           {"bank", "CARD 1234 BAECKEREI KAMPS 01.11", "groceries", "", "", 3},
           {"bank", "CARD 9911 BAECKEREI KAMPS 09.11"},
           {"bank", "CARD 5678 REWE MARKT 02.11", "", "", "", 2},
           {"bank", "CARD 4321 LIDL FILIALE 03.11", "", "", "", 2},
           {"bank", "CARD 8765 SHELL STATION 04.11"}}, "", 3,
       {"match=CARD * BAECKEREI KAMPS * tag=groceries agree=3 contradict=0 would=1"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Index index;
    for (const Row& r : c.rows)
      index.Add(r);
    const rules::Engine engine(config::Rules{c.rules});
    auto got = Suggest(index.db, engine, {.AccountSlug = c.account, .MinRows = c.minRows});
    ASSERT_TRUE(got.has_value()) << got.error().message;
    std::vector<std::string> shown;
    for (const Proposal& p : *got)
      shown.push_back(show(p));
    // Comparing whole lists also catches a proposal too many or one out of rank.
    EXPECT_EQ(shown, c.want);
  }
}

// The old text must still be the start of the new one, and the new text must load into the rules
// that went in. The second input has CRLF line ends and no line feed after its last line, so an
// appended comment must not run on into the line of its tag.
TEST(AppendRules, KeepsTheFileAndAddsRulesThatLoadBack) {
  Proposal plain;
  plain.Rule = {.Match = "* SPAR *", .Tag = "groceries"};
  // With the 1 below, covers both the plural and the singular of the comment written above a rule.
  plain.Agree = 12;
  Proposal odd;
  // A quote, a backslash, letters beyond ASCII and a tab each have to survive the way into a TOML
  // string and back.
  odd.Rule = {.Tag = "say \"hi\" \\ ünï\t", .Account = "card", .Counterparty = "ELEKTRO*"};
  odd.Agree = 1;
  struct Case {
    std::string name, before;
  };
  // clang-format off
  const Case cases[] = {
      {"no file",                    ""},
      {"a rule, no last line feed",  "# mine\r\n[[rule]]\r\nmatch = \"RENT*\"\r\ntag = \"rent\""},
      {"a rule and a line feed",     "[[rule]]\nmatch = \"RENT*\"\ntag = \"rent\"\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const std::vector<Proposal> proposals = {plain, odd};
    const std::string text = AppendRules(c.before, proposals);
    EXPECT_EQ(text.substr(0, c.before.size()), c.before);
    EXPECT_NE(text.find("# learned by orvex suggest from 12 tagged rows\n[[rule]]\n"),
              std::string::npos);
    EXPECT_NE(text.find("# learned by orvex suggest from 1 tagged row\n"), std::string::npos);
    testutil::WriteFile(dir.path / "rules.toml", text);
    auto loaded = config::LoadRules(dir.str());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    // An input that isn't empty holds one rule, which stays first, so the learned rules start at
    // index 1 there and at 0 otherwise.
    const std::size_t before = c.before.empty() ? 0 : 1;
    ASSERT_EQ(loaded->Rule.size(), before + 2);
    for (std::size_t i = 0; i < 2; ++i) {
      const config::Rule& got = loaded->Rule[before + i];
      const config::Rule& want = proposals[i].Rule;
      // Keys the proposal leaves unset are compared too, so a Type or Transfer that appeared on
      // the way through the file would fail.
      EXPECT_EQ(std::tie(got.Match, got.Tag, got.Account, got.Counterparty, got.Type, got.Transfer),
                std::tie(want.Match, want.Tag, want.Account, want.Counterparty, want.Type,
                         want.Transfer));
    }
  }
}

// Learning from the hand tags of the years before the last, every proposal
// accepted: how many of the last year's rows get a tag, and how many the
// right one. Two seeds, so that the figures hold for the method and not for
// one root. check finds nothing to say of the rules appended: each applies.
TEST(Measured, LastYearTaggedFromEarlierHandTags) {
  for (const uint64_t seed : {11u, 12u}) {
    SCOPED_TRACE(seed);
    const auto g = testing::Generate({.Seed = seed, .Merchants = 300});
    testutil::TempDir dir;
    testing::WriteRoot(g, dir.path);
    auto f = testing::Measure(g, dir.str());
    ASSERT_TRUE(f.has_value()) << f.error().message;
    // int64_t is not long long on every platform, so the casts make the arguments fit %lld and
    // %llu.
    std::printf(
        "seed %llu: %lld rows, %lld last year, %lld proposals, coverage %.3f, precision %.4f\n",
        static_cast<unsigned long long>(seed), static_cast<long long>(g.Rows.size()),
        static_cast<long long>(f->Rows), static_cast<long long>(f->Proposals), f->Coverage(),
        f->Precision());
    // A floor on the sample, so that the two ratios below cannot pass on a handful of rows.
    EXPECT_GT(f->Rows, 1000);
    // The two bounds pull against each other: wider patterns raise coverage at the risk of
    // precision, narrower ones do the reverse.
    EXPECT_GE(f->Coverage(), 0.80);
    EXPECT_GE(f->Precision(), 0.98);
    auto checked = check::Run(dir.str(), {});
    ASSERT_TRUE(checked.has_value()) << checked.error().message;
    // Ties the file to the figures: as many rules in the root's rules.toml as Measure counted
    // proposals.
    EXPECT_EQ(checked->Rules, f->Proposals);
    for (const check::Problem& p : checked->Problems)
      ADD_FAILURE() << p.Where << ": " << p.What;
  }
}

// Descriptions full of what a pattern must not hold (check's signs of a
// regular expression, the wildcards, numbers that change): the patterns
// that learning and the browser's rule from a row make of them are neither
// refused nor warned of by check, which also finds that each applies.
TEST(Patterns, FromHostileDescriptionsPassCheck) {
  struct Case {
    std::string name;
    std::string account;
    std::vector<std::string> descriptions;  // the last one untagged
    std::string counterparty;
    // False where no letter is left to build on: "[1234] | 5678 ^$" is digits and signs alone.
    bool learned;  // whether learning proposes a rule
  };
  // clang-format off
  const Case cases[] = {
      {"brackets", "card", {"AMAZON [MKTPLACE] 4411 03.01", "AMAZON [MKTPLACE] 9920 04.02",
                            "amazon [mktplace] 1234 05.03", "AMAZON [MKTPLACE] 5555 06.04"},
       "", true},
      {"pipes", "card", {"SHOP|CAFE LUNA 12.03", "SHOP|CAFE LUNA 14.03",
                         "shop|cafe luna 18.04", "SHOP | CAFE LUNA 02.05"},
       "", true},
      {"stars and question marks", "card", {"PAYPAL *SPOTIFY 4829 ?REF", "PAYPAL *SPOTIFY 1187 ?REF",
                                            "PAYPAL *SPOTIFY 3320 ?REF", "PAYPAL*SPOTIFY ?? 9"},
       "", true},
      {"carets, dollars, backslashes", "card", {"^BAR$ \\NORD\\ 0101", "^BAR$ \\NORD\\ 0202",
                                                "^bar$ \\nord\\ 0303", "^BAR$\\NORD\\0404"},
       "", true},
      {"card numbers and dates", "card", {"CARD XXXX1234 2024-01-03 KAVARNA ROG",
                                          "CARD XXXX9876 2024-02-11 KAVARNA ROG",
                                          "CARD XXXX1234 2024-03-19 KAVARNA ROG",
                                          "CARD XXXX5555 2024-04-30 KAVARNA ROG"},
       "", true},
      {"no word at all", "card", {"[1234] | 5678 ^$", "[1234] | 5679 ^$", "[1234] | 5680 ^$",
                                  "[1234] | 5681 ^$"},
       "", false},
      {"a payee with brackets", "giro", {"SEPA DD 0012 01/2024", "SEPA DD 0013 02/2024",
                                         "SEPA DD 0014 03/2024", "SEPA DD 0015 04/2024"},
       "ELEKTRO [LJUBLJANA] D.D.", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows below are dated 2024, so with 2025 as the last year they all fall in the years
    // whose hand tags are learned from.
    testing::Generated g{.LastYear = 2025};
    for (std::size_t i = 0; i < c.descriptions.size(); ++i) {
      // Row i gets month i + 1 and its own amount: 2024-01-01 with -100 up to 2024-04-01 with
      // -400. The fixed 0 before the month limits a case to nine descriptions.
      g.Rows.push_back({.Account = c.account,
                        .Date = fmt::format("2024-0{}-01", i + 1),
                        .AmountMinor = -100 * static_cast<int64_t>(i + 1),
                        .Description = c.descriptions[i],
                        .Counterparty = c.counterparty,
                        .Tag = "shop",
                        .ByHand = i + 1 < c.descriptions.size()});
    }
    testutil::TempDir dir;
    testing::WriteRoot(g, dir.path);
    auto learned = testing::Measure(g, dir.str());
    ASSERT_TRUE(learned.has_value()) << learned.error().message;
    EXPECT_EQ(learned->Proposals > 0, c.learned);
    // An ASSERT in here leaves only the lambda, so the second pattern is tried even when the first
    // could not be checked.
    const auto checkFinds = [&](std::string_view what) {
      // A failure then shows the very rules that check read.
      SCOPED_TRACE(std::string(what) + ":\n" + testutil::ReadFile(dir.path / "rules.toml"));
      auto checked = check::Run(dir.str(), {});
      ASSERT_TRUE(checked.has_value()) << checked.error().message;
      // The accounts without rows have something to say of their own.
      for (const check::Problem& p : checked->Problems) {
        if (p.Where.starts_with("rules.toml"))
          ADD_FAILURE() << p.Where << ": " << p.What;
      }
    };
    checkFinds("learned");

    // The rule from the untagged row, as the browser's R proposes it.
    const rules::RowCounter rows = [&](std::string_view text) {
      // The untagged row is counted along with the others, so any piece of its own normal form
      // occurs at least once.
      return std::count_if(c.descriptions.begin(), c.descriptions.end(), [&](const std::string& d) {
        // Counting in the normal form lets "amazon [mktplace]" count for AMAZON [MKTPLACE]; a
        // search in the raw text would miss it.
        return model::NormalizeDescription(d).find(text) != std::string::npos;
      });
    };
    const std::string pattern = rules::ProposePattern(c.descriptions.back(), rows);
    // Replaces the learned rules instead of joining them, so check judges this pattern alone and
    // no earlier rule can take its rows first.
    testutil::WriteFile(dir.path / "rules.toml", RuleTOML({.Match = pattern, .Tag = "shop"}));
    checkFinds("from the row");
  }
}

}  // namespace
}  // namespace orvex::learn

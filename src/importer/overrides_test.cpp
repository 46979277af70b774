// The overrides text read back as written, and the order in which their keys
// are tried against an index.
#include "importer/overrides.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex::importer {
namespace {

// Checks the text format by a round trip and the matching by a small real index in a temporary
// directory. The first test formats three overrides, parses them and compares field by field, then
// parses the same text with other line ends. The second stores two rows, applies three overrides
// that compete for them, and reads the tags back from the store. Both stop at the first failed
// result, since the later checks read its value.
TEST(OverridesText, EveryFieldReadsBackAsWritten) {
  // clang-format off
  const std::vector<store::Override> cases = {
      {.AccountSlug = "main", .MinorDigits = 2, .Date = "2024-01-03", .AmountMinor = -4567, .Description = "REWE SAGT DANKE", .Fingerprint = "f1", .SourcePath = "main/jan.csv", .SourceSHA = "s1", .Position = 0, .ManualTag = "food", .ManualTransfer = std::nullopt},
      {.AccountSlug = "main", .MinorDigits = 2, .Date = "2024-01-04", .AmountMinor = 5,     .Description = "tab\there\nnew line\\ back\rslash", .Fingerprint = "f2", .SourcePath = "main/a b.csv", .SourceSHA = "s2", .Position = 12, .ManualTag = "x\ty", .ManualTransfer = true},
      {.AccountSlug = "yen",  .MinorDigits = 0, .Date = "2024-01-05", .AmountMinor = -300,  .Description = "", .Fingerprint = "f3", .SourcePath = "", .SourceSHA = "", .Position = std::nullopt, .ManualTag = "", .ManualTransfer = false},
  };
  // clang-format on
  const std::string text = FormatOverrides(cases);
  // One line per override after the three comment lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  // The name is only used in failure messages; no file of that name is opened.
  auto got = ParseOverrides(text, "f.txt");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const store::Override& w = cases[i];
    const store::Override& g = (*got)[i];
    EXPECT_EQ(g.AccountSlug, w.AccountSlug);
    // The precision is not a column of its own: it comes back from the decimals of the amount, 2
    // for the first two cases and 0 for the third.
    EXPECT_EQ(g.MinorDigits, w.MinorDigits);
    EXPECT_EQ(g.Date, w.Date);
    EXPECT_EQ(g.AmountMinor, w.AmountMinor);
    EXPECT_EQ(g.Description, w.Description);
    EXPECT_EQ(g.Fingerprint, w.Fingerprint);
    EXPECT_EQ(g.SourcePath, w.SourcePath);
    EXPECT_EQ(g.SourceSHA, w.SourceSHA);
    // The cases hold 0, 12 and no position, so a first row must not be confused with an unknown
    // place.
    EXPECT_EQ(g.Position, w.Position);
    EXPECT_EQ(g.ManualTag, w.ManualTag);
    // Unset, true and false each occur once; false must not come back as unset.
    EXPECT_EQ(g.ManualTransfer, w.ManualTransfer);
  }
  // Windows line ends and blank lines are read too.
  std::string crlf;
  // Each line end becomes two Windows ones, so every line is followed by one that holds just a
  // carriage return.
  for (char c : text)
    crlf += c == '\n' ? std::string("\r\n\r\n") : std::string(1, c);
  auto again = ParseOverrides(crlf, "f.txt");
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(again->size(), cases.size());
}

// Competing overrides show that the order of the keys, not the order of the list, decides who gets
// a row.
TEST(ApplyOverrides, StrongerKeysFirstAndARowTakesOneOverride) {
  testutil::TempDir dir;
  auto db = store::Open((dir.path / "index.db").string());
  ASSERT_TRUE(db.has_value()) << db.error().message;
  auto account = db->UpsertAccount({.Slug = "main", .Name = "Main", .Currency = "EUR"});
  auto file = db->SourceFile(*account, "main/jan.csv", "sha", "t");
  ASSERT_TRUE(account.has_value() && file.has_value());
  // Gives row fp0 at position 0 and row fp1 at position 1, both in the same statement file and
  // without a tag.
  for (int64_t pos = 0; pos < 2; ++pos) {
    model::Transaction t{.AccountID = *account,
                         .Fingerprint = "fp" + std::to_string(pos),
                         .Date = "2024-01-01",
                         .Description = "row",
                         .AmountMinor = -100,
                         .SourceFileID = *file,
                         .Position = pos};
    ASSERT_TRUE(db->InsertTransaction(t).has_value());
  }
  // Only the fingerprint, position and tag differ, so each override can also be searched for by
  // path or checksum with its position.
  auto over = [](std::string fp, int64_t pos, std::string tag) {
    return store::Override{.AccountSlug = "main",
                           .Date = "2024-01-01",
                           .Fingerprint = std::move(fp),
                           .SourcePath = "main/jan.csv",
                           .SourceSHA = "sha",
                           .Position = pos,
                           .ManualTag = std::move(tag)};
  };
  // The first would take row 0 by its place; the second owns it by its
  // fingerprint and wins, though it comes later. The third has no row.
  const std::vector<store::Override> overrides = {
      over("stale", 0, "by place"), over("fp0", 1, "by fingerprint"), over("gone", 5, "lost")};
  auto applied = ApplyOverrides(*db, overrides);
  ASSERT_TRUE(applied.has_value()) << applied.error().message;
  EXPECT_EQ(applied->Matched, 1);
  // Position 0 leads "by place" to row fp0 in both later passes, but that row is taken by then; no
  // row has position 5.
  ASSERT_EQ(applied->Unmatched.size(), 2u);
  EXPECT_EQ(applied->Unmatched[0].ManualTag, "by place");
  EXPECT_EQ(applied->Unmatched[1].ManualTag, "lost");
  auto txns = db->Transactions({});
  ASSERT_TRUE(txns.has_value());
  std::string tags;
  for (const auto& t : *txns)
    tags += t.Fingerprint + "=" + t.ManualTag + ";";
  // Row fp1 stays untagged although the second override names position 1: once matched by its
  // fingerprint, an override is not tried by place.
  EXPECT_EQ(tags, "fp1=;fp0=by fingerprint;");
}

}  // namespace
}  // namespace orvex::importer

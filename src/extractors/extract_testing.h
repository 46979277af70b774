// What the extractors' tests share: their fixture files, and a parse that
// gives the CSV the extractor program would print.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extractors/extract.h"
#include "testutil/testutil.h"

namespace orvex::extractors::testing {

using ParseFunc = Result<std::vector<Record>> (*)(std::string_view text, const Options& options);

// The content of tests/data/extractors/NAME.
inline std::string Fixture(std::string_view name) {
  return testutil::ReadFile(std::string(ORVEX_TEST_DATA "/extractors/") + std::string(name));
}

// The records of `text` as CSV, or the parse's failure.
inline Result<std::string> Extract(ParseFunc parse, std::string_view text, const Options& options) {
  auto records = parse(text, options);
  if (!records)
    return std::unexpected(records.error());
  return FormatCSV(*records);
}

// A fixture file that parses, read with these options, and its output.
struct FixtureCase {
  std::string name, file;
  Options options;
  std::string want;
};

inline void ExpectFixtures(ParseFunc parse, std::span<const FixtureCase> cases) {
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = Fixture(c.file);
    ASSERT_FALSE(text.empty()) << c.file;
    auto got = Extract(parse, text, c.options);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

}  // namespace orvex::extractors::testing

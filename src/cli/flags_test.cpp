// The sub-command flag parser against the conformance vectors: values,
// remaining arguments, messages and the listing on the error stream.
#include "cli/flags.h"

#include <map>
#include <variant>

#include <gtest/gtest.h>

#include "cli/io.h"
#include "testutil/testutil.h"

namespace orvex::cli {
namespace {

// Runs each vector on a flag set and variables of its own, so no value carries over from one case
// to the next.
TEST(Flags, Conformance) {
  auto cases = testutil::LoadJSON("conformance/flags.json");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    // One variable per declared flag; std::map keeps their addresses stable.
    std::map<std::string, std::variant<std::string, int64_t, bool>> values;
    FlagSet fs(c["set"].get<std::string>());
    fs.Args(SIZE_MAX);  // the vectors show what remains after the flags
    for (const auto& f : c["flags"]) {
      std::string name = f["name"].get<std::string>();
      std::string type = f["type"].get<std::string>();
      std::string help = f["help"].get<std::string>();
      // The assignment picks the variant's alternative and std::get then yields a reference into
      // the map, which the set writes through. It has to come before the declaration, as the set
      // keeps that address and reads the default from it.
      if (type == "string") {
        fs.String(std::get<std::string>(values[name] = std::string()), name, help);
      } else if (type == "int") {
        fs.Int(std::get<int64_t>(values[name] = int64_t{0}), name, help);
      } else {
        ASSERT_EQ(type, "bool");
        fs.Bool(std::get<bool>(values[name] = false), name, help);
      }
    }
    std::vector<std::string> args = c["args"].get<std::vector<std::string>>();
    // Starts after the declarations and just before Parse, so that it holds what Parse itself
    // writes.
    CaptureOutput capture;
    Status st = fs.Parse(args);
    const auto& want = c["expected"];
    // A failing vector fixes both the returned message and the whole error stream, listing
    // included. Values and remaining arguments are not compared for it.
    if (want.contains("error")) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message, want["error"].get<std::string>());
      EXPECT_EQ(capture.err.str(), want["stderr"].get<std::string>());
      continue;
    }
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(capture.err.str(), "");
    EXPECT_EQ(fs.Args(), want["remaining"].get<std::vector<std::string>>());
    // The JSON type selects the alternative to read. std::get throws when it differs from the
    // declared type, so a mismatch in the vectors fails the test.
    for (const auto& [name, v] : want["values"].items()) {
      SCOPED_TRACE(name);
      if (v.is_string()) {
        EXPECT_EQ(std::get<std::string>(values[name]), v.get<std::string>());
      } else if (v.is_boolean()) {
        EXPECT_EQ(std::get<bool>(values[name]), v.get<bool>());
      } else {
        EXPECT_EQ(std::get<int64_t>(values[name]), v.get<int64_t>());
      }
    }
  }
}

// Parse looks up declared flags before it treats h as a request for help, so here -h sets the
// variable, succeeds and prints no listing.
TEST(Flags, DeclaredHelpFlagIsAFlag) {
  bool h = false;
  FlagSet fs("x");
  fs.Bool(h, "h", "a flag named h");
  CaptureOutput capture;
  ASSERT_TRUE(fs.Parse(std::vector<std::string>{"-h"}));
  EXPECT_TRUE(h);
  EXPECT_EQ(capture.err.str(), "");
}

// Declared as s, n, b, e and expected as b, e, n, s, which shows the sorting. The text default
// appears in quotes, and the empty one leaves no default behind.
TEST(Flags, ListingShowsNonZeroDefaults) {
  std::string s = "a b";
  int64_t n = 5;
  bool b = true;
  std::string empty;
  FlagSet fs("cmd");
  fs.String(s, "s", "text");
  fs.Int(n, "n", "number");
  fs.Bool(b, "b", "switch");
  fs.String(empty, "e", "none");
  EXPECT_EQ(fs.Listing(),
            "Usage of cmd:\n"
            "  -b\n    \tswitch (default true)\n"
            "  -e string\n    \tnone\n"
            "  -n int\n    \tnumber (default 5)\n"
            "  -s string\n    \ttext (default \"a b\")\n");
}

TEST(Flags, ParseInt) {
  struct Case {
    const char* in;
    int64_t value;
    const char* error;  // empty when it parses
  };
  // The large values reach different limits. 0xffffffffffffffff still fits 64 unsigned bits and is
  // refused by the signed range in ParseInt; with one more digit parseUint itself overflows.
  // -0x8000000000000000 is the lowest value that passes.
  const Case cases[] = {
      {"0", 0, ""},
      {"-0", 0, ""},
      {"0X1f", 31, ""},
      {"0B11", 3, ""},
      {"0O7", 7, ""},
      {"0x_1F", 31, ""},
      {"-1_2_3", -123, ""},
      {"0_7", 7, ""},
      {"+", 0, "parse error"},
      {"-", 0, "parse error"},
      {"0b2", 0, "parse error"},
      {"0o8", 0, "parse error"},
      {"0xg", 0, "parse error"},
      {"0b", 0, "parse error"},
      {"1e3", 0, "parse error"},
      {"--1", 0, "parse error"},
      {"99999999999999999999", 0, "value out of range"},
      {"-0x8000000000000000", INT64_MIN, ""},
      {"0xffffffffffffffff", 0, "value out of range"},
      {"0x1ffffffffffffffff", 0, "value out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = ParseInt(c.in);
    // An empty error text marks a case that must parse; the value column of the other cases is not
    // looked at.
    if (*c.error != '\0') {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, c.value);
    }
  }
}

}  // namespace
}  // namespace orvex::cli

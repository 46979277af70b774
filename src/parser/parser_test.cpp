// Tests of the parser registry: lookup, failure text, ordering, duplicates.
#include "parser/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace orvex::parser {
namespace {

// Exercises the registry and the collecting Parse with tiny parsers that never open a file. The
// registry lasts as long as the process and has no removal, so the tests share one set of names,
// and each test that needs them first calls registerTestParsers. Duplicate registration ends the
// process and is therefore checked in death tests, whose statements run in a child.
class fixedParser : public Parser {
 public:
  explicit fixedParser(std::string slug) : slug_(std::move(slug)) {}
  Status ParseFile(Statement& file, const config::Account&, RowSink& sink) override {
    // Joins the factory's slug with the path given to Parse, so one string proves that both
    // arrived.
    RawTxn row{.Date = "2024-01-01", .Description = slug_ + ":" + file.Path()};
    return sink.Take(std::span(&row, 1));
  }

 private:
  std::string slug_;
};

// Asks for more memory than there is.
class greedyParser : public Parser {
 public:
  Status ParseFile(Statement&, const config::Account&, RowSink&) override {
    throw std::bad_alloc();
  }
};

// Names registered by this file start with "t-" so they never clash with the
// built-in parsers that other tests register.
void registerTestParsers() {
  static std::once_flag once;
  // Several tests call this in one process, and a second Register of the same name would abort.
  std::call_once(once, [] {
    Register("t-fixed", [](const config::Account& a) -> Result<std::unique_ptr<Parser>> {
      return std::make_unique<fixedParser>(a.Slug);
    });
    Register("t-refuses", [](const config::Account& a) -> Result<std::unique_ptr<Parser>> {
      return Failf("account {}: refused", a.Slug);
    });
    Register("t-greedy", [](const config::Account&) -> Result<std::unique_ptr<Parser>> {
      return std::make_unique<greedyParser>();
    });
    // This factory is not run here; its name supplies the capital letter for the ordering test.
    Register("t-Upper", [](const config::Account&) -> Result<std::unique_ptr<Parser>> {
      return Fail("unused");
    });
  });
}

TEST(Registry, ForBuildsTheNamedParserWithTheAccount) {
  registerTestParsers();
  config::Account account{.Slug = "bank", .Parser = "t-fixed"};
  auto p = For(account);
  ASSERT_TRUE(p) << p.error().message;
  // No such file is needed: the Statement opens only when read, and fixedParser asks just for its
  // path.
  auto rows = (*p)->Parse("x.csv", account);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].Description, "bank:x.csv");
}

TEST(Parser, RunningOutOfMemoryFailsTheFile) {
  registerTestParsers();
  config::Account account{.Slug = "bank", .Parser = "t-greedy"};
  auto p = For(account);
  ASSERT_TRUE(p) << p.error().message;
  // The bad_alloc thrown by ParseFile must come back as an error value that carries the path.
  auto rows = (*p)->Parse("/data/bank/x.csv", account);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message, "/data/bank/x.csv: out of memory");
}

TEST(Registry, ForPassesTheFactoryFailureUnchanged) {
  registerTestParsers();
  auto p = For(config::Account{.Slug = "bank", .Parser = "t-refuses"});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "account bank: refused");
}

TEST(Registry, ForUnknownNameListsTheRegisteredNames) {
  registerTestParsers();
  // Names are case-sensitive: T-FIXED is not t-fixed.
  auto p = For(config::Account{.Slug = "bank", .Parser = "T-FIXED"});
  ASSERT_FALSE(p);
  // Built from Names rather than written out, because the registered set depends on which tests
  // ran earlier in this process.
  std::string list;
  for (const auto& n : Names())
    list += (list.empty() ? "" : " ") + n;
  EXPECT_EQ(p.error().message, "account bank: unknown parser \"T-FIXED\" (available: [" + list +
                                   "]); names are case-sensitive: parser = \"t-fixed\"");
}

TEST(Registry, NamesAreInByteOrder) {
  registerTestParsers();
  auto names = Names();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Capital letters sort before small ones.
  auto upper = std::find(names.begin(), names.end(), "t-Upper");
  auto fixed = std::find(names.begin(), names.end(), "t-fixed");
  ASSERT_NE(upper, names.end());
  ASSERT_NE(fixed, names.end());
  // Both are random-access iterators into one vector, so this compares positions: 'U' is 0x55 and
  // 'f' is 0x66.
  EXPECT_LT(upper, fixed);
}

TEST(Registry, BuiltinsAreRegisteredOnce) {
  static std::once_flag once;
  // The flag keeps a repeated run within one process from registering the built-ins twice. They
  // must be present before the death check below, which relies on the clash.
  std::call_once(once, RegisterBuiltins);
  const auto names = Names();
  for (const char* name : {"cmd", "csv", "revolut"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
  }
  // A second start-up registration is a programming error.
  EXPECT_DEATH(RegisterBuiltins(), "^parser: duplicate registration of ");
}

TEST(RegistryDeathTest, DuplicateRegistrationStopsTheProcess) {
  // The threadsafe style starts the test binary afresh for the child instead of continuing from a
  // bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both registrations happen in the child, so t-dup never enters this process's registry.
  EXPECT_DEATH(
      {
        Register("t-dup", [](const config::Account&) -> Result<std::unique_ptr<Parser>> {
          return Fail("unused");
        });
        Register("t-dup", [](const config::Account&) -> Result<std::unique_ptr<Parser>> {
          return Fail("unused");
        });
      },
      "^parser: duplicate registration of t-dup\n");
}

}  // namespace
}  // namespace orvex::parser

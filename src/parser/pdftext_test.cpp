/*
 * Checks how layout text is split into pages, how indentation is counted, and how the pdftotext
 * tool is run. The tool tests either run the real program on sample PDFs or write a shell script
 * of the same name into a temporary directory and put that directory on PATH. The guard has to be
 * alive while pdfToText runs, and its destructor puts PATH back for the next test. Error messages
 * are compared whole, except where the real tool supplies part of the wording.
 */
#include "parser/pdftext.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/process.h"
#include "config/config.h"
#include "parser/nlb.h"
#include "parser/traderepublic.h"
#include "testutil/testutil.h"

namespace orvex::parser {
namespace {

using namespace std::chrono_literals;

const std::string kSamples = std::string(ORVEX_TEST_DATA) + "/samples/";

// Sets PATH for the lifetime of the guard; the lookup of pdftotext happens
// in this process, so the child's environment alone would not do.
class PathGuard {
 public:
  explicit PathGuard(const std::string& path) {
    // The old value is copied, because the setenv below may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv("PATH"))
      old_ = old;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathGuard() {
    if (old_) {
      ::setenv("PATH", old_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  // A copy would restore PATH a second time when its own life ended.
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;

 private:
  // Holds no value when PATH was unset, which is not the same as being set to an empty string.
  std::optional<std::string> old_;
};

// The search path with `dir` in front.
std::string pathWith(const testutil::TempDir& dir) {
  // The old path stays behind the directory so that a script can still find external commands such
  // as sleep.
  const char* old = std::getenv("PATH");
  return dir.str() + ":" + (old ? old : "/usr/bin:/bin");
}

// A fake pdftotext in `dir` running the shell script `body`.
void fakePdftotext(const testutil::TempDir& dir, const std::string& body) {
  const auto path = dir.path / "pdftotext";
  testutil::WriteFile(path, "#!/bin/sh\n" + body + "\n");
  // The script can be executed only with its execute bits set.
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// Each form feed ends a page, so n feeds give n + 1 pages: "a\fb\f" has two and gives three, the
// last one empty. Empty text is one empty page.
TEST(Pages, SplitAtFormFeeds) {
  struct Case {
    std::string text;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"", {""}},
      {"one page\nno feed\n", {"one page\nno feed\n"}},
      {"a\nb\f", {"a\nb", ""}},
      {"a\fb\f", {"a", "b", ""}},
      {"\f\f", {"", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(pages(c.text), c.want);
  }
}

TEST(Indent, CountsLeadingAsciiSpacesOnly) {
  struct Case {
    std::string line;
    int want;
  };
  // A tab ends the count even after spaces, and a no-break space (bytes C2 A0) is not counted. A
  // line of spaces alone gives its whole length.
  const Case cases[] = {
      {"", 0}, {"x", 0}, {"   x  ", 3}, {"\tx", 0}, {"  \tx", 2}, {"    ", 4}, {"\xc2\xa0x", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    EXPECT_EQ(indent(c.line), c.want);
  }
}

TEST(PdfToText, SamplesComeBackAsTheirLayoutText) {
  for (const char* name : {"nlb-sample", "traderepublic-sample"}) {
    SCOPED_TRACE(name);
    auto text = pdfToText(kSamples + name + ".pdf");
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, testutil::ReadFile(kSamples + name + ".txt"));
  }
}

TEST(PdfToText, PassesExactlyLayoutPathAndDash) {
  testutil::TempDir bin;
  // The script prints each argument in its own angle brackets, so a path split at its space would
  // show up as two pairs.
  fakePdftotext(bin, R"(for a in "$@"; do printf '<%s>' "$a"; done)");
  PathGuard path(bin.str());
  auto text = pdfToText("/some dir/statement.pdf");
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "<-layout></some dir/statement.pdf><->");
}

TEST(PdfToText, NotAPdfNamesPathStatusAndToolMessage) {
  testutil::TempDir dir;
  const std::string file = dir.str() + "/statement.pdf";
  testutil::WriteFile(file, "hello, not a PDF\n");
  auto text = pdfToText(file);
  ASSERT_FALSE(text);
  // What follows this prefix is the tool's own text, so only a phrase of it and the missing final
  // line feed are checked.
  const std::string prefix = "pdftotext " + file + ": exit status 1: ";
  EXPECT_EQ(text.error().message.substr(0, prefix.size()), prefix);
  EXPECT_NE(text.error().message.find("Syntax Error"), std::string::npos) << text.error().message;
  EXPECT_NE(text.error().message.back(), '\n');
}

TEST(PdfToText, FailureMessages) {
  struct Case {
    const char* name;
    std::string script;
    std::string want;
  };
  // The message ends after the status when trimming leaves nothing of stderr. In the last script
  // $$ is the shell's own process id, so the tool itself dies by the signal.
  const Case cases[] = {
      {"stderr trimmed", "printf '  Syntax Error: broken\\n\\n' >&2; exit 3",
       "pdftotext /x/a.pdf: exit status 3: Syntax Error: broken"},
      {"stderr only white space", "echo '   ' >&2; exit 2", "pdftotext /x/a.pdf: exit status 2"},
      {"no stderr", "exit 4", "pdftotext /x/a.pdf: exit status 4"},
      {"killed by a signal", "kill -TERM $$", "pdftotext /x/a.pdf: signal: SIGTERM"},
  };
  testutil::TempDir bin;
  PathGuard path(pathWith(bin));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the script at the same path, so one guard serves them all.
    fakePdftotext(bin, c.script);
    auto text = pdfToText("/x/a.pdf");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, c.want);
  }
}

TEST(PdfToText, TimeLimit) {
  EXPECT_EQ(FormatDuration(kPDFToTextLimit), "2m0s");
  testutil::TempDir bin;
  // With exec the shell becomes the sleep, leaving one process to stop and no child that keeps the
  // outputs open. What was written to either stream before the limit does not appear in the
  // message.
  fakePdftotext(bin, "echo partial; echo working >&2; exec sleep 300");
  PathGuard path(pathWith(bin));
  const auto start = std::chrono::steady_clock::now();
  auto text = pdfToText("/x/slow.pdf", 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100s);  // far below the sleep
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "pdftotext timed out after 300ms on /x/slow.pdf");
}

TEST(PdfToText, MissingToolFromBothParsers) {
  testutil::TempDir empty;
  // PATH names only an empty directory, so the lookup fails before a statement is read, and both
  // parsers must pass on the same message without a path in front.
  PathGuard path(empty.str());
  const std::string want =
      "pdftotext is not installed (it ships with poppler-utils): "
      "exec: \"pdftotext\": executable file not found in $PATH";
  config::Account account;
  account.Slug = "bank";
  auto nlbParser = newNLBParser(account);
  ASSERT_TRUE(nlbParser);
  auto nlb = (*nlbParser)->Parse(kSamples + "nlb-sample.pdf", account);
  ASSERT_FALSE(nlb);
  EXPECT_EQ(nlb.error().message, want);
  auto trParser = newTRParser(account);
  ASSERT_TRUE(trParser);
  auto tr = (*trParser)->Parse(kSamples + "traderepublic-sample.pdf", account);
  ASSERT_FALSE(tr);
  EXPECT_EQ(tr.error().message, want);
}

}  // namespace
}  // namespace orvex::parser

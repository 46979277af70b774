// The extractor programs as orvex runs them: arguments, standard output,
// one line on standard error and the exit status.
#include "extractors/tool.h"

#include <gtest/gtest.h>

#include "base/process.h"
#include "testutil/testutil.h"

namespace orvex::extractors {
namespace {

// Ends in a slash, and the row that passes the directory itself expects that slash back in the
// error message.
const std::string kData = ORVEX_TEST_DATA "/extractors/";

// Overloads the library's RunTool, from which it differs in its parameters, and starts the built
// program instead. argv is a copy, so its first element can be turned from a bare name into a full
// path. Failures still begin with the bare name, because the program prints the name from its Tool
// and not argv[0].
ProcessOutput RunTool(std::vector<std::string> argv) {
  argv[0] = std::string(ORVEX_EXTRACTOR_DIR "/") + argv[0];
  return RunProcess(ProcessSpec{.Argv = std::move(argv), .Timeout = std::chrono::seconds(20)});
}

TEST(Tool, PrintsRecordsOrOneLineOfFailure) {
  // Several rows depend on the order of checks in the program. "-V" answers before "ignored" is
  // looked at, and "a", "b" and "x" need not exist because the arguments are refused before any
  // file is opened. The failure rows want empty standard output along with exit status 1.
  struct Case {
    std::string name;
    std::vector<std::string> argv;
    int exit;
    std::string out, err;
  } cases[] = {
      {"ofx",
       {"orvex-ofx", kData + "creditcard-xml.qfx"},
       0,
       "!period,2024-02-01,2024-02-29\n"
       "2024-02-02,B\xC3\xBC"
       "cherstube K\xC3\xB6ln,-19.99\n"
       "2024-02-10,Railway Tickets - Fare Cologne - Bonn,-64.00\n"
       "2024-02-28,Payment - thank you,83.99\n"
       "!closing,,0.00\n",
       ""},
      {"qif with a date order",
       {"orvex-qif", "--date-order=dmy", kData + "month-or-day.qif"},
       0,
       "2024-04-03,ONE,-10.00\n2024-06-05,TWO,-20.00\n",
       ""},
      {"camt with an account",
       {"orvex-camt053", "--account", "0012345678", kData + "statement-v08.xml"},
       0,
       "2024-02-29,Hausverwaltung Muster,-1234.50\n2024-03-01,Reversal of fee,0.45\n",
       ""},
      {"help",
       {"orvex-qif", "--help"},
       0,
       "usage: orvex-qif [--date-order dmy|mdy] [--account NAME] FILE\n",
       ""},
      {"version", {"orvex-camt053", "--version"}, 0, "orvex-camt053 " ORVEX_VERSION "\n", ""},
      {"version, short", {"orvex-ofx", "-V", "ignored"}, 0, "orvex-ofx " ORVEX_VERSION "\n", ""},
      {"truncated statement: nothing on standard output",
       {"orvex-ofx", kData + "truncated.ofx"},
       1,
       "",
       "orvex-ofx: " + kData + "truncated.ofx: the file ends before </OFX>\n"},
      {"missing file",
       {"orvex-camt053", kData + "missing.xml"},
       1,
       "",
       "orvex-camt053: open " + kData + "missing.xml: No such file or directory\n"},
      {"a directory",
       {"orvex-qif", kData},
       1,
       "",
       "orvex-qif: read " + kData + ": Is a directory\n"},
      {"no file", {"orvex-ofx"}, 1, "", "orvex-ofx: usage: orvex-ofx [--account ID] FILE\n"},
      {"two files",
       {"orvex-ofx", "a", "b"},
       1,
       "",
       "orvex-ofx: usage: orvex-ofx [--account ID] FILE\n"},
      {"unknown option",
       {"orvex-ofx", "--date-order=dmy", "x"},
       1,
       "",
       "orvex-ofx: unknown option \"--date-order=dmy\" (usage: orvex-ofx [--account ID] FILE)\n"},
      {"bad date order",
       {"orvex-qif", "--date-order", "ymd", "x"},
       1,
       "",
       "orvex-qif: --date-order must be dmy or mdy, not \"ymd\"\n"},
      {"option without value",
       {"orvex-camt053", "--account"},
       1,
       "",
       "orvex-camt053: option --account needs a value (usage: orvex-camt053 [--account IBAN] "
       "FILE)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOutput out = RunTool(c.argv);
    // Out.Failure is printed on a mismatch, to help tell a program that did not run properly from
    // one that returned another status.
    EXPECT_EQ(out.ExitCode, c.exit) << out.Failure;
    EXPECT_EQ(out.Stdout, c.out);
    EXPECT_EQ(out.Stderr, c.err);
  }
}

TEST(Tool, PathsAfterDoubleDash) {
  testutil::TempDir dir;
  std::string path = dir.str() + "/-odd name.qif";
  // The date is written year first, a form with no day and month order to settle, so standard
  // error has no warning to carry. The record has neither P nor M, which leaves the description
  // between the commas empty.
  testutil::WriteFile(path, "!Type:Bank\nD2024-01-02\nT1\n^\n");
  // The name contains a space and still arrives as a single argument; what follows "--" is taken
  // as a file name without being examined as an option.
  ProcessOutput out = RunTool({"orvex-qif", "--", path});
  EXPECT_EQ(out.ExitCode, 0) << out.Stderr;
  EXPECT_EQ(out.Stdout, "2024-01-02,,1\n");
}

}  // namespace
}  // namespace orvex::extractors

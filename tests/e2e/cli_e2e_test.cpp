// The front end as a user meets it: help flags, dispatch failures, the
// --root forms, where the data root comes from, and the config command.
// Every run compares the exit status and both streams byte for byte.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/process.h"
#include "e2e/harness.h"

namespace orvex::e2e {
namespace {

// Runs are compared with this text byte for byte, and HelpOnOneCommand also parses its command
// list. So a command line must keep its two-space indent and start its summary at column 23, and
// adding a command means raising the count expected there.
const std::string kUsage =
    "orvex - statement-driven personal finance tracker\n"
    "\n"
    "usage: orvex [--root DIR] <command> [flags]\n"
    "\n"
    "commands:\n"
    "  tui                  browse and tag transactions (default)\n"
    "  import               extract transactions from every statement into the index\n"
    "  retag                re-apply rules.toml to everything already imported\n"
    "  ls                   list transactions\n"
    "  report               spending by tag\n"
    "  accounts             list accounts with balances\n"
    "  parsers              list available statement parsers\n"
    "  config               show which data root is in use and why\n"
    "  check                list what looks wrong in the data root, with fixes\n"
    "  rebuild              derive the index anew, keeping manual tags\n"
    "  overrides            export or import the manual tags and marks\n"
    "  export               the index as a plain-text accounting journal\n"
    "  suggest              propose rules learned from the rows tagged so far\n"
    "  web                  the index in a web browser, on this machine only\n"
    "  reconcile            prove the statements complete, account by account\n"
    "  transfers            pair the marked transfers across own accounts\n"
    "  help                 every command, or one command and its flags\n"
    "\n"
    "The data root is taken from --root, else $ORVEX_ROOT, else the \"root\" key in\n"
    "$XDG_CONFIG_HOME/orvex/config.toml (~/.config/orvex/config.toml), else ~/orvex.\n";

// The config table and, when due, the hint.
std::string configOutput(const std::string& root, const std::string& source, const std::string& cfg,
                         bool cfgPresent, bool rootExists, bool hint) {
  // The strings go in unescaped, which is right for the table. The hint shows the root inside a
  // quoted TOML string, so a root holding quotes or backslashes needs its hint built by hand, as
  // ConfigHintQuotesTheRoot does.
  std::string out = "data root    " + root + "\nchosen by    " + source + "\nconfig file  " + cfg +
                    (cfgPresent ? " (present)\n" : " (not present)\n");
  // The choice rests on the root directory and not on the index. The index line is expected even
  // before an index has been created, as ConfigTable checks.
  out += rootExists ? "index        " + root + "/.orvex/index.db\n"
                    : "status       does not exist yet\n";
  if (hint) {
    out += "\nTo point orvex at a different directory, create " + cfg + " with:\n\n    root = \"" +
           root + "\"\n";
  }
  return out;
}

// GoogleTest constructs a new fixture object for each test, so each one begins with its own
// Sandbox and may change the environment and files as it likes. Within one test the runs share
// that state, and their order matters.
class CLI : public ::testing::Test {
 protected:
  Sandbox sb;
};

// A help flag ahead of any command wins before the root is resolved, so the broken configuration
// file serves as a trap: reading it would turn status 0 into 1. HelpCommandResolvesTheRootFirst
// shows the help command behaving otherwise.
TEST_F(CLI, HelpFlagsNeedNoDataRoot) {
  sb.WriteUserConfig("root = \n");  // malformed: reading it would fail
  // The number of dashes and a value after the equals sign make no difference. Help is also found
  // behind a --root in either form, and whatever follows it is left unexamined, so neither
  // "nosuch" nor "--bogus" is reported.
  const std::vector<std::string> cases[] = {
      {"-h"},
      {"--help"},
      {"-help=1"},
      {"---h"},
      {"--h=", "ls"},
      {"--root", "/x", "-h"},
      {"--root=/x", "--help", "nosuch"},
      {"-h", "--bogus"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    expectRun(sb.Run(args), {0, kUsage, ""});
  }
}

// orvex help NAME: a paragraph on the command and its flags as the command
// lists them, for every command of the usage text; a name it does not know
// fails as the dispatch does.
TEST_F(CLI, HelpOnOneCommand) {
  // The lines of the usage text's command list: name, summary.
  std::vector<std::pair<std::string, std::string>> commands;
  // The 10 is the length of "commands:\n", so the position lands on the first character of the
  // first command line.
  const std::size_t list = kUsage.find("commands:\n") + 10;
  // The walk stops at the empty line that closes the list, because the two characters there are a
  // line feed and a "T" instead of two spaces.
  for (std::size_t pos = list; kUsage.compare(pos, 2, "  ") == 0;) {
    const std::size_t end = kUsage.find('\n', pos);
    const std::string line = kUsage.substr(pos, end - pos);
    // For "  ls                   list transactions" the first space after column 2 is at column
    // 4, which gives the two-character name "ls". The summary is everything from column 23.
    commands.emplace_back(line.substr(2, line.find(' ', 2) - 2), line.substr(23));
    pos = end + 1;
  }
  // This stops the test if the parse ended early, since a short or empty list would let the loop
  // below pass while checking little or nothing. The count includes help itself.
  ASSERT_EQ(commands.size(), 17u);
  for (const auto& [name, summary] : commands) {
    SCOPED_TRACE(name);
    const Outcome got = sb.RunRoot({"help", name});
    EXPECT_EQ(got.Status, 0) << got;
    EXPECT_EQ(got.Stderr, "");
    // The heading repeats the summary of the usage text word for word, for example "orvex ls: list
    // transactions" and an empty line. Changing a summary in one place but not the other fails
    // here.
    EXPECT_TRUE(got.Stdout.starts_with("orvex " + name + ": " + summary + "\n\n")) << got;
    // No line feed is expected after the colon, because a command without flags continues on the
    // same line with "flags: none".
    EXPECT_NE(got.Stdout.find("\nflags:"), std::string::npos) << got;
    // "Usage of" heads the listing that a command prints to standard error for its own -h. The
    // help page must not carry that heading along.
    EXPECT_EQ(got.Stdout.find("Usage of"), std::string::npos) << got;
  }
  const Outcome ls = sb.RunRoot({"help", "ls"});
  // The text under a flag is indented by four spaces and a tab, the same layout that CommandFlags
  // expects from the command's own listing.
  EXPECT_NE(ls.Stdout.find("\nflags:\n  -account string\n    \tonly this account slug\n"),
            std::string::npos)
      << ls;
  EXPECT_TRUE(sb.RunRoot({"help", "retag"}).Stdout.ends_with("\nflags: none\n"));
  expectRun(sb.RunRoot({"help", "nosuch"}),
            {1, "", "orvex: unknown command \"nosuch\"\n\n" + kUsage + "\n"});
  // A second name is refused even though both are real commands. The status alone is compared,
  // which leaves the wording of the message open.
  const Outcome extra = sb.RunRoot({"help", "ls", "report"});
  EXPECT_EQ(extra.Status, 1) << extra;
}

// With no configuration file the default root resolves, so help succeeds. Once the file is
// malformed, the same command fails before it prints any usage text.
TEST_F(CLI, HelpCommandResolvesTheRootFirst) {
  expectRun(sb.Run({"help"}), {0, kUsage, ""});

  // "root = " takes up seven characters, so the missing value is noticed at the line feed in
  // column 8. The message shows that line feed in escaped form.
  sb.WriteUserConfig("root = \n");
  expectRun(sb.Run({"help"}),
            {1, "",
             "orvex: " + sb.UserConfig() +
                 ": line 1, column 8: key \"root\": expected value, saw '\\n'\n"});
  // Neither the flag nor the environment reads the file.
  expectRun(sb.Run({"--root", "/x", "help"}), {0, kUsage, ""});
  // The malformed file is still in place here, so success shows that the environment variable is
  // enough to keep it from being read.
  sb.Env["ORVEX_ROOT"] = "/x";
  expectRun(sb.Run({"help"}), {0, kUsage, ""});
}

// Once the --root forms are consumed, the next argument decides the message: one that begins with
// a dash is an unknown flag, and anything else, the empty string included, is an unknown command.
TEST_F(CLI, DispatchFailures) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Names are case-sensitive, so "LS" and "--Root" both fail. Arguments are quoted with escapes,
  // which turns a tab into \t in the message. In the last row the -h comes after the command word,
  // so it does not bring up the help.
  const Case cases[] = {
      {{"--bogus"}, "unknown flag \"--bogus\""},
      {{"--", "ls"}, "unknown flag \"--\""},
      {{"-"}, "unknown flag \"-\""},
      {{"-H"}, "unknown flag \"-H\""},
      {{"--Root=/x", "config"}, "unknown flag \"--Root=/x\""},
      {{"--root=/x", "-v", "config"}, "unknown flag \"-v\""},
      {{"-\t"}, "unknown flag \"-\\t\""},
      {{""}, "unknown command \"\""},
      {{"LS"}, "unknown command \"LS\""},
      {{"--root", "/x", "nosuch", "-h"}, "unknown command \"nosuch\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The usage text ends in a line feed and main adds one: an empty line.
    expectRun(sb.Run(c.args), {1, "", "orvex: " + c.message + "\n\n" + kUsage + "\n"});
  }
}

TEST_F(CLI, RootFlagForms) {
  std::string cfg = sb.UserConfig();
  std::string def = sb.Home() + "/orvex";
  // As the last argument, --root has no directory to take. The message comes alone, without the
  // usage text that other dispatch failures add.
  expectRun(sb.Run({"--root"}), {1, "", "orvex: --root needs a directory\n"});
  // After the command it is the command's flag, which it does not know.
  expectRun(sb.Run({"config", "--root"}),
            {1, "",
             "flag provided but not defined: -root; put --root before the command: orvex --root "
             "config\nUsage of config:\norvex: flag provided but not defined: -root; put --root "
             "before the command: orvex --root config\n"});
  // An empty value counts as no flag at all: the root falls through to the default, and the source
  // is reported as "default" rather than "--root flag".
  expectRun(sb.Run({"--root=", "config"}),
            {0, configOutput(def, "default", cfg, false, false, true), ""});
  // The next argument is the directory, whatever it holds.
  expectRun(sb.Run({"--root", "-h", "config"}),
            {0, configOutput(sb.Work() + "/-h", "--root flag", cfg, false, false, true), ""});
  // Any number of dashes; the last one wins.
  expectRun(sb.Run({"-root=/a", "---root", sb.Root(), "config"}),
            {0, configOutput(sb.Root(), "--root flag", cfg, false, true, true), ""});
  // The path is normalised as text, dropping the ".." step and the trailing slash. The result is
  // reported as not existing, so the directories need not be there.
  expectRun(sb.Run({"--root=/a/b/../c/", "config"}),
            {0, configOutput("/a/c", "--root flag", cfg, false, false, true), ""});
  // A leading tilde is expanded to the home directory in the --root= form too. HomeEmpty covers
  // the failure when there is no home to expand it to.
  expectRun(sb.Run({"--root=~/x", "config"}),
            {0, configOutput(sb.Home() + "/x", "--root flag", cfg, false, false, true), ""});
}

// Every row sets up the environment variable and the configuration file anew, runs config, and
// compares both the root found and the source named for it.
TEST_F(CLI, ResolutionOrder) {
  std::string cfg = sb.UserConfig();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string env;     // ORVEX_ROOT, "" for unset
    std::string config;  // user configuration file, "" for none
    std::string root;
    std::string source;
  };
  // The order is flag, environment, file, default. Relative paths from the environment and from
  // the file are both taken from the working directory, not from where the file lies, so "e/../d"
  // becomes "d" beneath it. A file without a "root" key, such as the one holding "Root2", falls
  // through to the default.
  const Case cases[] = {
      {"default", {}, "", "", sb.Home() + "/orvex", "default"},
      {"flag over all", {"--root", "/f"}, "/e", "root = '/c'", "/f", "--root flag"},
      {"environment over file", {}, "/e", "root = '/c'", "/e", "ORVEX_ROOT"},
      {"relative environment", {}, "e/../d", "", sb.Work() + "/d", "ORVEX_ROOT"},
      {"config file", {}, "", "root = \"/c\"\n", "/c", "config file"},
      {"config file tilde", {}, "", "root = \"~\"\n", sb.Home(), "config file"},
      {"config file tilde path",
       {},
       "",
       "root = '~/finance'\n",
       sb.Home() + "/finance",
       "config file"},
      {"config file relative to working directory",
       {},
       "",
       "root = 'data'\n",
       sb.Work() + "/data",
       "config file"},
      {"config file other keys only", {}, "", "Root2 = '/c'\n", sb.Home() + "/orvex", "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The variable is erased rather than set to an empty string, since an empty value is a case of
    // its own with its own test below.
    if (c.env.empty()) {
      sb.Env.erase("ORVEX_ROOT");
    } else {
      sb.Env["ORVEX_ROOT"] = c.env;
    }
    // A file left by the previous row would otherwise supply a root, or be reported as present, in
    // a row that expects no file.
    std::filesystem::remove_all(sb.XDG() + "/orvex");
    if (!c.config.empty())
      sb.WriteUserConfig(c.config);
    std::vector<std::string> args = c.args;
    // The command goes last because --root is accepted ahead of it and rejected behind it.
    args.push_back("config");
    bool present = !c.config.empty();
    // The hint goes with the absence of a file. In this table it is due for "default" and
    // "relative environment", the two rows that write none.
    bool hint = !present && c.source != "config file";
    // Asked of the file system at run time, because roots such as /c or /e lie outside the sandbox
    // and may exist on the machine running the tests.
    bool exists = std::filesystem::exists(c.root);
    expectRun(sb.Run(args), {0, configOutput(c.root, c.source, cfg, present, exists, hint), ""});
  }
}

// An empty variable passes the choice on to the file, the next source in order, much as an empty
// --root= passes it on in RootFlagForms.
TEST_F(CLI, EmptyEnvironmentVariableCountsAsUnset) {
  sb.Env["ORVEX_ROOT"] = "";
  sb.WriteUserConfig("root = '" + sb.Root() + "'\n");
  // The root comes from the file: no hint.
  expectRun(sb.Run({"config"}),
            {0, configOutput(sb.Root(), "config file", sb.UserConfig(), true, true, false), ""});
}

// Without XDG_CONFIG_HOME the file is looked for under .config in the home directory. The first
// run finds none but still names that path in the table and the hint; the second, with the file
// written there, takes its root from it.
TEST_F(CLI, ConfigFileUnderHomeWithoutXDG) {
  sb.Env.erase("XDG_CONFIG_HOME");
  std::string cfg = sb.Home() + "/.config/orvex/config.toml";
  expectRun(sb.Run({"config"}),
            {0, configOutput(sb.Home() + "/orvex", "default", cfg, false, false, true), ""});
  sb.Write(cfg, "root = '" + sb.Root() + "'\n");
  expectRun(sb.Run({"config"}),
            {0, configOutput(sb.Root(), "config file", cfg, true, true, false), ""});
}

TEST_F(CLI, ConfigTable) {
  // The example of the documentation: default root that exists, no file.
  std::filesystem::create_directories(sb.Home() + "/orvex");
  std::string root = sb.Home() + "/orvex";
  // The argument is refused before any of the table is printed, so standard output stays empty.
  expectRun(sb.Run({"config", "ignored"}),
            {1, "", "orvex: config takes no arguments, got \"ignored\"\n"});
  // The text is spelled out in full instead of going through configOutput, so a change to that
  // helper cannot alter what is expected here.
  expectRun(sb.Run({"config"}),
            {0,
             "data root    " + root + "\nchosen by    default\nconfig file  " + sb.UserConfig() +
                 " (not present)\nindex        " + root +
                 "/.orvex/index.db\n\nTo point orvex at a different directory, create " +
                 sb.UserConfig() + " with:\n\n    root = \"" + root + "\"\n",
             ""});
  // config creates nothing.
  EXPECT_FALSE(std::filesystem::exists(root + "/.orvex"));

  // A present file means no hint, whatever chose the root.
  sb.WriteUserConfig("# empty\n");
  expectRun(sb.RunRoot({"config"}),
            {0, configOutput(sb.Root(), "--root flag", sb.UserConfig(), true, true, false), ""});
}

// The table shows the root as it is, while the hint must be valid TOML to paste into the file. The
// helper is therefore called without its hint, and the escaped one is appended.
TEST_F(CLI, ConfigHintQuotesTheRoot) {
  // Unescaped, the last path element reads a "q"\b. In the hint each quote gains a backslash and
  // the backslash is doubled.
  std::string odd = sb.Dir() + "/a \"q\"\\b";
  expectRun(sb.Run({"--root", odd, "config"}),
            {0,
             configOutput(odd, "--root flag", sb.UserConfig(), false, false, false) +
                 "\nTo point orvex at a different directory, create " + sb.UserConfig() +
                 " with:\n\n    root = \"" + sb.Dir() + "/a \\\"q\\\"\\\\b\"\n",
             ""});
}

TEST_F(CLI, MalformedUserConfig) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"root = \n", "line 1, column 8: key \"root\": expected value, saw '\\n'"},
      {"# x\nroot = 5\n", "line 2: key \"root\": expected a string, got an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sb.WriteUserConfig(c.text);
    expectRun(sb.Run({"config"}), {1, "", "orvex: " + sb.UserConfig() + ": " + c.message + "\n"});
    // The flag means the file is never read, though config reports it present.
    expectRun(sb.RunRoot({"config"}),
              {0, configOutput(sb.Root(), "--root flag", sb.UserConfig(), true, true, false), ""});
  }
  // The file has to go first, because a directory cannot take its name while it is there.
  std::filesystem::remove(sb.UserConfig());
  std::filesystem::create_directories(sb.UserConfig());
  // The path appears twice: once as the prefix given to configuration errors, and once inside the
  // message about opening it.
  expectRun(sb.Run({"config"}),
            {1, "",
             "orvex: " + sb.UserConfig() + ": open " + sb.UserConfig() + ": not a regular file\n"});
}

// An empty HOME is treated like a missing one. The test separates what needs a home directory: the
// default root, the location of the configuration file when XDG_CONFIG_HOME is unset, and the
// expansion of a tilde.
TEST_F(CLI, HomeEmpty) {
  sb.Env["HOME"] = "";
  sb.Env.erase("XDG_CONFIG_HOME");
  const std::string noHome = "cannot locate the home directory: $HOME is not defined";
  expectRun(sb.Run({"config"}), {1, "", "orvex: " + noHome + "\n"});
  expectRun(sb.Run({"help"}), {1, "", "orvex: " + noHome + "\n"});
  // The flag resolves, but config still needs the file's path.
  expectRun(sb.RunRoot({"help"}), {0, kUsage, ""});
  expectRun(sb.RunRoot({"config"}), {1, "", "orvex: " + noHome + "\n"});
  // The flag is given, yet its value cannot be resolved, so the message names the tilde path
  // instead of the configuration file.
  expectRun(sb.Run({"--root", "~/x", "help"}),
            {1, "", "orvex: cannot expand \"~/x\": $HOME is not defined\n"});

  // Now the configuration file can be located without a home. The run without a flag still fails,
  // since no file exists and the default root lies in the home directory, while the run with a
  // flag succeeds.
  sb.Env["XDG_CONFIG_HOME"] = sb.XDG();
  expectRun(sb.Run({"config"}), {1, "", "orvex: " + noHome + "\n"});
  expectRun(sb.RunRoot({"config"}),
            {0, configOutput(sb.Root(), "--root flag", sb.UserConfig(), false, true, true), ""});
}

TEST_F(CLI, ConfigOnDataRootThatIsAFile) {
  sb.Write("plain", "x");
  // A file can be queried: the index line, not the status line.
  expectRun(
      sb.Run({"--root", sb.Dir() + "/plain", "config"}),
      {0, configOutput(sb.Dir() + "/plain", "--root flag", sb.UserConfig(), false, true, true),
       ""});
}

TEST_F(CLI, Parsers) {
  // Exactly the registered parsers, in byte order; extend as parsers land.
  expectRun(sb.Run({"parsers", "ignored"}),
            {1, "", "orvex: parsers takes no arguments, got \"ignored\"\n"});
  // The names come out one to a line with no heading, so registering a parser changes this text.
  expectRun(sb.Run({"parsers"}), {0, "cmd\ncsv\nnlb\nrevolut\ntraderepublic\n", ""});
  // No index is needed, but the data root must resolve.
  EXPECT_FALSE(std::filesystem::exists(sb.Home() + "/orvex"));
  // The array is left open, which makes the file malformed and stops the root from resolving.
  sb.WriteUserConfig("root = [\n");
  Outcome o = sb.Run({"parsers"});
  EXPECT_EQ(o.Status, 1) << o;
  EXPECT_EQ(o.Stdout, "");
  // The comparison ends at "line ", leaving the reported position and wording open.
  EXPECT_TRUE(o.Stderr.starts_with("orvex: " + sb.UserConfig() + ": line ")) << o.Stderr;
}

// Flags after the command belong to the command's own flag set, which is
// parsed before the data root is opened.
TEST_F(CLI, CommandFlags) {
  // The flags are listed in alphabetical order. Those that take a value show its type, while the
  // switches -untagged, -why and -wide show none.
  const std::string listing =
      "Usage of ls:\n"
      "  -account string\n    \tonly this account slug\n"
      "  -format string\n    \toutput format: text, csv, csv-safe, tsv or json\n"
      "  -from string\n    \tonly from this date on (YYYY-MM-DD)\n"
      "  -limit int\n    \tmaximum rows (0 = no limit)\n"
      "  -month string\n    \tonly this month (YYYY-MM)\n"
      "  -period string\n    \tonly this period (2024, 2024Q1, 2024-03, 2024-W05, this-month, "
      "last-month, this-year, last-year, last-12-months)\n"
      "  -search string\n    \tonly descriptions containing this text\n"
      "  -to string\n    \tonly up to this date (YYYY-MM-DD)\n"
      "  -untagged\n    \tonly transactions with no effective tag\n"
      "  -why\n    \talso show where each tag and transfer mark comes from\n"
      "  -wide\n    \talso show type, counterparty and reported balance\n";
  // Help asked for behind the command goes to standard error with status 1, unlike the help flags
  // ahead of it, which print to standard output with status 0.
  expectRun(sb.Run({"--root", "/nonexistent", "ls", "-h"}),
            {1, "", listing + "orvex: flag: help requested\n"});
  // The suggestion moves the flag and its value in front of the command: "ls --root /x" becomes
  // "orvex --root /x ls".
  const std::string misplaced =
      "flag provided but not defined: -root; put --root before the command: orvex --root /x ls";
  // The message appears twice, once ahead of the listing and once as the closing error with the
  // program's prefix.
  expectRun(sb.Run({"--root", "/nonexistent", "ls", "--root", "/x"}),
            {1, "", misplaced + "\n" + listing + "orvex: " + misplaced + "\n"});
  EXPECT_FALSE(std::filesystem::exists("/nonexistent"));
}

// Asking for help, a flag a command does not know and a word it would not
// read never run the command: every command answers with its listing or the
// failure, and the data root stays as it was (no index is even created).
TEST_F(CLI, NoCommandRunsOnHelpOrWhatItDoesNotTake) {
  // The account and its statement give import real work to do, so a command that ran by mistake
  // could leave an index behind for the check further down to find.
  sb.WriteAccount("giro",
                  "currency = \"EUR\"\nparser = \"csv\"\n[csv]\n"
                  "date = { col = 0, layout = \"2006-01-02\" }\n"
                  "description = { col = 1 }\namount = { col = 2 }\n");
  sb.WriteRoot("giro/2024-01.csv", "2024-01-02,REWE,-1.00\n");
  const char* commands[] = {"tui",     "import", "retag",  "ls",      "report", "accounts",
                            "parsers", "config", "export", "rebuild", "check",  "suggest"};
  for (const char* cmd : commands) {
    for (const char* help : {"-h", "--help"}) {
      SCOPED_TRACE(std::string(cmd) + " " + help);
      const Outcome got = sb.RunRoot({cmd, help});
      EXPECT_EQ(got.Status, 1) << got;
      EXPECT_EQ(got.Stdout, "");
      EXPECT_TRUE(got.Stderr.starts_with(std::string("Usage of ") + cmd + ":\n")) << got;
      EXPECT_TRUE(got.Stderr.ends_with("orvex: flag: help requested\n")) << got;
    }
    SCOPED_TRACE(cmd);
    // However many dashes were typed, the message names the flag with a single one.
    const Outcome flag = sb.RunRoot({cmd, "--dry-runs"});
    EXPECT_EQ(flag.Status, 1) << flag;
    EXPECT_TRUE(flag.Stderr.starts_with("flag provided but not defined: -dry-runs\n")) << flag;
    // The beginning alone is compared because some commands add a suggestion, as ls does with "did
    // you mean --search".
    const Outcome word = sb.RunRoot({cmd, "now"});
    EXPECT_EQ(word.Status, 1) << word;
    EXPECT_TRUE(
        word.Stderr.starts_with(std::string("orvex: ") + cmd + " takes no arguments, got \"now\""))
        << word;
  }
  // Checked after the whole loop, so one look covers the four runs of every command in the list.
  EXPECT_FALSE(std::filesystem::exists(sb.Root() + "/.orvex"));

  // The suggestion depends on the word. For ls, a known account gives --account, a month gives
  // --month and other text gives --search; report offers --account even for the unknown "rewe". A
  // misspelt account is matched to a near one, so "gir" leads to "giro", while "savings" gets the
  // list of accounts alone.
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the last line
  };
  // clang-format off
  const Case cases[] = {
      {{"ls", "giro"}, "orvex: ls takes no arguments, got \"giro\"; did you mean --account giro?"},
      {{"ls", "2024-03"}, "orvex: ls takes no arguments, got \"2024-03\"; did you mean --month 2024-03?"},
      {{"ls", "rewe"}, "orvex: ls takes no arguments, got \"rewe\"; did you mean --search rewe?"},
      {{"report", "giro"}, "orvex: report takes no arguments, got \"giro\"; did you mean --account giro?"},
      {{"report", "--month", "2024-03", "rewe"}, "orvex: report takes no arguments, got \"rewe\"; did you mean --account rewe?"},
      {{"ls", "--account", "gir"}, "orvex: --account gir: no such account; did you mean giro? (accounts: giro)"},
      {{"report", "--account=savings"}, "orvex: --account savings: no such account (accounts: giro)"},
      {{"ls", "--root", "demo"}, "orvex: flag provided but not defined: -root; put --root before the command: orvex --root demo ls"},
      {{"import", "--root=demo"}, "orvex: flag provided but not defined: -root; put --root before the command: orvex --root=demo import"},
      {{"overrides", "export", "--all"}, "orvex: flag provided but not defined: -all"},
      {{"overrides", "import", "--force"}, "orvex: flag provided but not defined: -force"},
      {{"overrides", "-h"}, "orvex: flag: help requested"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome got = sb.RunRoot(c.args);
    EXPECT_EQ(got.Status, 1) << got;
    EXPECT_EQ(got.Stdout, "");
    // Just the end is compared, since a flag listing may come before the error line.
    EXPECT_TRUE(got.Stderr.ends_with(c.err + "\n")) << got;
  }
  // An unknown flag mistaken for a file name could leave a file called "--force" in the data root.
  EXPECT_FALSE(std::filesystem::exists(sb.Root() + "/--force"));
}

// Output that cannot be written is a failure, not a success.
TEST_F(CLI, WriteFailureOfStandardOutput) {
  ProcessSpec req;
  // The shell is there to redirect standard output to /dev/full, a Linux device on which every
  // write fails for lack of space. The argument after the script becomes $0, the program to run,
  // and the rest become "$@". Because of exec the exit status is that of orvex and not of a shell
  // around it.
  req.Argv = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full", Binary(), "--root", sb.Root(), "config"};
  // The environment is optional and has to be given an empty list before the loop can add to it.
  req.Env.emplace();
  for (const auto& [k, v] : sb.Env)
    req.Env->push_back(k + "=" + v);
  ProcessOutput p = RunProcess(req);
  // The same command succeeds in the tests above, so the status comes from the failed write.
  EXPECT_EQ(p.ExitCode, 1);
  EXPECT_EQ(p.Stdout, "");
  EXPECT_EQ(p.Stderr, "orvex: write /dev/stdout: No space left on device\n");
}

}  // namespace
}  // namespace orvex::e2e

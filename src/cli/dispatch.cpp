// The global flags, data root resolution and the one command table that both
// the dispatch and the usage text are made from.
#include <fmt/format.h>

#include "base/quote.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"

namespace orvex::cli {

namespace {

using Handler = Status (*)(const config::ResolvedRoot& root, std::span<const std::string> args);

// Adapts a command that wants just the root path to the Handler signature. F is a template
// argument, so each command gets a plain function of its own whose address can sit in the
// constexpr table; root.Source is dropped here.
template <CommandFunc F>
Status onRoot(const config::ResolvedRoot& root, std::span<const std::string> args) {
  return F(root.Root, args);
}

// cmdConfig reports where the root came from as well as its path, so it cannot go through onRoot.
// The set declares no flags and takes no arguments: Parse answers -h and refuses everything else
// before cmdConfig runs.
Status onConfig(const config::ResolvedRoot& root, std::span<const std::string> args) {
  FlagSet flags("config");
  if (auto parsed = flags.Parse(args); !parsed)
    return parsed;
  return cmdConfig(root.Root, root.Source);
}

// Declared ahead because the two tables below store the addresses of these functions, while their
// definitions read the tables. onHelp in particular searches kCommands, which itself holds onHelp.
void printUsage();
void printVersion();
Status onHelp(const config::ResolvedRoot&, std::span<const std::string>);

// One row of the command table. The views point at string literals, so rows, and pointers to them,
// stay valid for the whole run.
struct command {
  std::string_view name;
  std::string_view summary;  // its line of the usage text
  std::string_view details;  // the paragraph of orvex help NAME
  Handler handler;
};

// In the order of the usage text.
// clang-format off
constexpr command kCommands[] = {
    {"tui", "browse and tag transactions (default)",
     "The full-screen browser over the index: accounts, transactions and the report, "
     "all following one filter. Tag rows one by one or all rows shown at once, write a "
     "rule from a row, mark transfers, search, step the report through months, quarters "
     "and years, and import. Press ? in it for every key of the view.",
     onRoot<cmdTUI>},
    {"import", "extract transactions from every statement into the index",
     "Reads every statement file of every account folder and stores the rows it has not "
     "stored yet in the index (.orvex/index.db under the data root). A file whose contents "
     "have not changed since the last import is skipped. Prints a line per file, the "
     "warnings and errors, and the totals; fails when a file failed.",
     onRoot<cmdImport>},
    {"retag", "re-apply rules.toml to everything already imported",
     "Applies rules.toml to every stored row again and prints how many rows' rule tag or "
     "transfer mark changed. Tags and marks set by hand are kept and still win.",
     onRoot<cmdRetag>},
    {"ls", "list transactions",
     "Lists the stored transactions, newest first, as narrowed by the flags.",
     onRoot<cmdLs>},
    {"report", "spending by tag",
     "Income and spending per tag and currency with a total per currency, transfers "
     "between own accounts left out, over the period the flags give.",
     onRoot<cmdReport>},
    {"accounts", "list accounts with balances",
     "Every imported account with the sum and the number of its stored transactions.",
     onRoot<cmdAccounts>},
    {"parsers", "list available statement parsers",
     "The statement parsers that the parser key of an account.toml can name, one a line.",
     onRoot<cmdParsers>},
    {"config", "show which data root is in use and why",
     "Which data root is in use and why, where the user configuration file is and whether "
     "it exists, and where the index is. Never creates anything.",
     onConfig},
    {"check", "list what looks wrong in the data root, with fixes",
     "Reads every account.toml, rules.toml, the user configuration file and every "
     "statement, writes nothing, and lists each problem on one line with where it is and "
     "how to fix it, errors first; fails when one is an error.",
     onRoot<cmdCheck>},
    {"rebuild", "derive the index anew, keeping manual tags",
     "Builds the index anew from the statements with the current account.toml and "
     "rules.toml files, carries every manual tag and transfer mark over, and puts it in "
     "place of the old one, which stays as a backup.",
     onRoot<cmdRebuild>},
    {"overrides", "export or import the manual tags and marks",
     "overrides export [FILE] writes every manual tag and transfer mark as text, to "
     "standard output or FILE; overrides import FILE puts those of such a file back on "
     "their rows.",
     onRoot<cmdOverrides>},
    {"export", "the index as a plain-text accounting journal",
     "Writes the stored transactions as a ledger, hledger or Beancount journal on standard "
     "output.",
     onRoot<cmdExport>},
    {"suggest", "propose rules learned from the rows tagged so far",
     "Learns rules from the rows already tagged (by hand or by a rule) and prints them as "
     "rules.toml text with their evidence: how many tagged rows each agrees with and how "
     "many untagged rows it would tag. With --accept it appends the chosen ones to "
     "rules.toml and applies them; without, it writes nothing.",
     onRoot<cmdSuggest>},
    {"web", "the index in a web browser, on this machine only",
     "Serves the index as pages and the listing commands' JSON on the loopback address, "
     "behind a secret in the address it opens; only this machine can reach it.",
     onRoot<cmdWeb>},
    {"reconcile", "prove the statements complete, account by account",
     "Checks, account by account, that the statements together are complete: no gap "
     "between their periods, each one adding up from its opening to its closing balance. "
     "An account that reconciles gets one line, one that does not its statements and a "
     "line per problem; fails when any account does not reconcile.",
     onRoot<cmdReconcile>},
    {"transfers", "pair the marked transfers across own accounts",
     "Pairs every row marked as a transfer with its other side in another of your "
     "accounts, and lists the pairs, the ambiguous sides and the marks without another "
     "side, over the period the flags give.",
     onRoot<cmdTransfers>},
    {"help", "every command, or one command and its flags",
     "Without a name, the usage text with every command. With a command's name, a "
     "paragraph on that command and its flags.",
     onHelp},
};
// clang-format on

// What the flags before the command set.
struct globalOptions {
  // Stays empty without --root. run hands it to ResolveRoot either way, so "--root=" has the same
  // effect as leaving the flag out.
  std::string root;
};

// A global flag either takes a value into the options (from after "=" or
// from the next argument) or, like help, answers at once and ends the run
// before the data root is resolved.
struct globalFlag {
  std::string_view name;
  // The member of globalOptions that the value is stored in; null for a flag that answers. Each
  // row sets exactly one of value and answer, and run dereferences value once it has found answer
  // to be null, so a new row must keep to that.
  std::string globalOptions::*value;
  std::string_view valueName;  // for "--NAME needs VALUE"
  void (*answer)();
};

// Names stand without dashes, since run strips them before the lookup. The comparison is
// case-sensitive: V prints the version, while v is an unknown flag.
constexpr globalFlag kGlobalFlags[] = {
    {"h", nullptr, "", printUsage},
    {"help", nullptr, "", printUsage},
    {"V", nullptr, "", printVersion},
    {"version", nullptr, "", printVersion},
    {"root", &globalOptions::root, "a directory", nullptr},
};

constexpr std::string_view kDefaultCommand = "tui";
// Summaries start in the 24th column of their line.
constexpr int kNameWidth = 21;

// Built from kCommands on the first call and kept, so the reference stays good for callers that
// splice the text into an error message.
const std::string& usage() {
  static const std::string kText = [] {
    std::string s =
        "orvex - statement-driven personal finance tracker\n"
        "\n"
        "usage: orvex [--root DIR] <command> [flags]\n"
        "\n"
        "commands:\n";
    // Two spaces and a name padded to 21 columns put the summary in column 24: "import" is
    // followed by 15 spaces. A name of 21 characters or more would run straight into its summary.
    for (const command& c : kCommands)
      s += fmt::format("  {:<{}}{}\n", c.name, kNameWidth, c.summary);
    s += "\n"
         "The data root is taken from --root, else $ORVEX_ROOT, else the \"root\" key in\n"
         "$XDG_CONFIG_HOME/orvex/config.toml (~/.config/orvex/config.toml), else ~/orvex.\n";
    return s;
  }();
  return kText;
}

// Exact match, or null when no row has the name. The pointer leads into the static table, so the
// caller may keep it.
const command* findCommand(std::string_view name) {
  for (const command& c : kCommands) {
    if (c.name == name)
      return &c;
  }
  return nullptr;
}

// A paragraph folded into lines of at most width characters.
std::string fold(std::string_view text, std::size_t width) {
  std::string out;
  // Length of the output line being filled, in bytes; zero means that no word has been put on it
  // yet.
  std::size_t line = 0;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // After the last word there is no space left to find, so the text becomes empty and the loop
    // ends.
    text = space == std::string_view::npos ? "" : text.substr(space + 1);
    // The 1 is the space before the word. With a width of 78, a line of 70 still takes a word of 7
    // (70 + 1 + 7 = 78), but a word of 8 starts a new line. Because of the line > 0 test, a word
    // longer than the width gets a line to itself and is not split.
    if (line > 0 && line + 1 + word.size() > width) {
      out += '\n';
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    out += word;
    line += word.size();
  }
  return out + "\n";
}

void printUsage() {
  Out() << usage();
}

// The CMake project's version.
void printVersion() {
  Out() << "orvex " << ORVEX_VERSION << "\n";
}

constexpr std::size_t kHelpWidth = 78;

// orvex help NAME: the command's paragraph, then its flags as its own flag
// set lists them (asked with -h, which never runs the command).
Status onHelp(const config::ResolvedRoot& root, std::span<const std::string> args) {
  FlagSet flagSet("help");
  // One optional argument, the command's name; a second one is refused by Parse.
  flagSet.Args(1);
  if (auto parsed = flagSet.Parse(args); !parsed)
    return parsed;
  if (flagSet.Args().empty()) {
    printUsage();
    return {};
  }
  const std::string& name = flagSet.Args().front();
  const command* c = findCommand(name);
  // The same message as run gives for a name that is not in the table.
  if (c == nullptr)
    return Failf("unknown command {}\n\n{}", Quote(name), usage());
  std::string listing;
  // help has no flags to list, so its own entry skips the query, leaves the listing empty and ends
  // in "flags: none".
  if (c->handler != onHelp) {
    // The capture lives in this block alone. It has to be gone before the Out() further down, or
    // the help text would land in the capture instead of reaching the user.
    CaptureOutput captured;
    // For -h, FlagSet::Parse writes the listing to the error stream and returns the failure "flag:
    // help requested", which the handler passes on. That failure is the expected outcome here, so
    // the status is discarded and just the captured text is used.
    const std::vector<std::string> askHelp = {"-h"};
    (void)c->handler(root, askHelp);
    listing = captured.out.str() + captured.err.str();
  }
  std::string flags;
  // Goes through the listing line by line and keeps the indented lines, which drops the "Usage of
  // NAME:" heading. It relies on FlagSet::Listing starting both the flag line and the help line
  // below it with two spaces.
  for (std::size_t pos = 0; pos < listing.size();) {
    std::size_t end = listing.find('\n', pos);
    // A last line without a newline runs to the end of the text; pos then passes the size and
    // stops the loop.
    if (end == std::string::npos)
      end = listing.size();
    const std::string_view line = std::string_view(listing).substr(pos, end - pos);
    if (line.starts_with("  ") || line.starts_with("\t"))
      flags += fmt::format("{}\n", line);
    pos = end + 1;
  }
  Out() << fmt::format("orvex {}: {}\n\n", c->name, c->summary) << fold(c->details, kHelpWidth)
        << (flags.empty() ? "\nflags: none\n" : "\nflags:\n" + flags);
  return {};
}

// Takes the name without its dashes. No row has an empty name, so an empty one gives null.
const globalFlag* findGlobalFlag(std::string_view name) {
  for (const globalFlag& f : kGlobalFlags) {
    if (f.name == name)
      return &f;
  }
  return nullptr;
}

}  // namespace

// Names in table order, as views of the table's literals. The documentation test reads them, so a
// new row also needs its entries in the README, the manual and both completions.
std::vector<std::string_view> CommandNames() {
  std::vector<std::string_view> names;
  for (const command& c : kCommands)
    names.push_back(c.name);
  return names;
}

// Consumes global flags up to the first argument without a leading dash; that one is the command,
// and the rest goes to its handler unread. "--root /data ls --month 2024-03" sets the root to
// /data and calls the ls handler with {"--month", "2024-03"}.
Status run(std::span<const std::string> args) {
  globalOptions options;
  while (!args.empty() && args[0].starts_with('-')) {
    std::string_view arg = args[0];
    // An argument made of dashes alone finds no other character and yields an empty name, which is
    // then refused as an unknown flag. So "--" does not end the flags here as it does in
    // FlagSet::Parse.
    size_t dashes = arg.find_first_not_of('-');  // one, two or more dashes alike
    std::string_view name = dashes == std::string_view::npos ? "" : arg.substr(dashes);
    std::string_view value;
    bool hasValue = false;
    // Splits at the first "=", so a value may contain more of them: "--root=/a=b" gives "/a=b".
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    const globalFlag* flag = findGlobalFlag(name);
    if (flag == nullptr)
      return Failf("unknown flag {}\n\n{}", Quote(arg), usage());
    // Tested before the value, because these rows have a null value member. Returning here means
    // that --help and --version still work when no data root can be resolved.
    if (flag->answer != nullptr) {
      flag->answer();
      return {};
    }
    if (hasValue) {
      // A repeated --root overwrites the one before it. This form uses up one argument, the form
      // with a separate value two.
      options.*flag->value = value;
      args = args.subspan(1);
      continue;
    }
    // args still includes the flag itself, so two entries are the least that leaves a value. The
    // next argument is taken as it stands, even when it starts with a dash.
    if (args.size() < 2)
      return Failf("--{} needs {}", flag->name, flag->valueName);
    options.*flag->value = args[1];
    args = args.subspan(2);
  }

  // With nothing left after the global flags, the browser starts with no arguments; "orvex --root
  // DIR" alone does this.
  std::string_view name = kDefaultCommand;
  if (!args.empty()) {
    name = args[0];
    args = args.subspan(1);
  }
  // Resolved before the command is looked up, so a root failure is reported ahead of an unknown
  // command. The help command passes through here too, unlike the --help flag.
  auto root = config::ResolveRoot(options.root);
  if (!root)
    return std::unexpected(root.error());
  // Has to come before the handler runs, since the flag sets read the hint state while they parse.
  EnableHints(root->Root);
  if (const command* c = findCommand(name))
    return c->handler(*root, args);
  return Failf("unknown command {}\n\n{}", Quote(name), usage());
}

// Turns the outcome of run into the exit code, 0 or 1, and prints the failure if there is one.
int finish(const Status& status) {
  // Flushed before the outcome is judged, so that a command whose output could not be written
  // counts as failed. When both went wrong, the command's own failure is the one reported.
  Status flushed = FlushOut();
  const Status& failure = status ? flushed : status;
  if (failure)
    return 0;
  // A message may quote a file name or a cell; its own lines stay lines.
  Err() << "orvex: " << Printable(failure.error().message, true) << '\n';
  Err().flush();
  return 1;
}

}  // namespace orvex::cli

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

template <CommandFunc F>
Status onRoot(const config::ResolvedRoot& root, std::span<const std::string> args) {
  return F(root.Root, args);
}

Status onConfig(const config::ResolvedRoot& root, std::span<const std::string> args) {
  FlagSet flags("config");
  if (auto parsed = flags.Parse(args); !parsed)
    return parsed;
  return cmdConfig(root.Root, root.Source);
}

void printUsage();
void printVersion();
Status onHelp(const config::ResolvedRoot&, std::span<const std::string>);

struct command {
  std::string_view name;
  std::string_view summary;  // its line of the usage text; empty keeps it off the list
  Handler handler;
};

// In the order of the usage text.
constexpr command kCommands[] = {
    {"tui", "browse and tag transactions (default)", onRoot<cmdTUI>},
    {"import", "extract transactions from every statement into the index", onRoot<cmdImport>},
    {"retag", "re-apply rules.toml to everything already imported", onRoot<cmdRetag>},
    {"ls", "list transactions", onRoot<cmdLs>},
    {"report", "spending by tag", onRoot<cmdReport>},
    {"accounts", "list accounts with balances", onRoot<cmdAccounts>},
    {"parsers", "list available statement parsers", onRoot<cmdParsers>},
    {"config", "show which data root is in use and why", onConfig},
    {"help", "", onHelp},
    {"export", "", onRoot<cmdExport>},
    {"rebuild", "", onRoot<cmdRebuild>},
    {"overrides", "", onRoot<cmdOverrides>},
    {"check", "", onRoot<cmdCheck>},
    {"suggest", "", onRoot<cmdSuggest>},
    {"web", "", onRoot<cmdWeb>},
    {"reconcile", "", onRoot<cmdReconcile>},
    {"transfers", "", onRoot<cmdTransfers>},
};

// What the flags before the command set.
struct globalOptions {
  std::string root;
};

// A global flag either takes a value into the options (from after "=" or
// from the next argument) or, like help, answers at once and ends the run
// before the data root is resolved.
struct globalFlag {
  std::string_view name;
  std::string globalOptions::*value;
  std::string_view valueName;  // for "--NAME needs VALUE"
  void (*answer)();
};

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

const std::string& usage() {
  static const std::string kText = [] {
    std::string s =
        "orvex - statement-driven personal finance tracker\n"
        "\n"
        "usage: orvex [--root DIR] <command> [flags]\n"
        "\n"
        "commands:\n";
    for (const command& c : kCommands) {
      if (!c.summary.empty())
        s += fmt::format("  {:<{}}{}\n", c.name, kNameWidth, c.summary);
    }
    s += "\n"
         "The data root is taken from --root, else $ORVEX_ROOT, else the \"root\" key in\n"
         "$XDG_CONFIG_HOME/orvex/config.toml (~/.config/orvex/config.toml), else ~/orvex.\n";
    return s;
  }();
  return kText;
}

void printUsage() {
  Out() << usage();
}

// The CMake project's version.
void printVersion() {
  Out() << "orvex " << ORVEX_VERSION << "\n";
}

Status onHelp(const config::ResolvedRoot&, std::span<const std::string>) {
  printUsage();
  return {};
}

const globalFlag* findGlobalFlag(std::string_view name) {
  for (const globalFlag& f : kGlobalFlags) {
    if (f.name == name)
      return &f;
  }
  return nullptr;
}

}  // namespace

Status run(std::span<const std::string> args) {
  globalOptions options;
  while (!args.empty() && args[0].starts_with('-')) {
    std::string_view arg = args[0];
    size_t dashes = arg.find_first_not_of('-');  // one, two or more dashes alike
    std::string_view name = dashes == std::string_view::npos ? "" : arg.substr(dashes);
    std::string_view value;
    bool hasValue = false;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    const globalFlag* flag = findGlobalFlag(name);
    if (flag == nullptr)
      return Failf("unknown flag {}\n\n{}", Quote(arg), usage());
    if (flag->answer != nullptr) {
      flag->answer();
      return {};
    }
    if (hasValue) {
      options.*flag->value = value;
      args = args.subspan(1);
      continue;
    }
    if (args.size() < 2)
      return Failf("--{} needs {}", flag->name, flag->valueName);
    options.*flag->value = args[1];
    args = args.subspan(2);
  }

  std::string_view name = kDefaultCommand;
  if (!args.empty()) {
    name = args[0];
    args = args.subspan(1);
  }
  auto root = config::ResolveRoot(options.root);
  if (!root)
    return std::unexpected(root.error());
  EnableHints(root->Root);
  for (const command& c : kCommands) {
    if (c.name == name)
      return c.handler(*root, args);
  }
  return Failf("unknown command {}\n\n{}", Quote(name), usage());
}

int finish(const Status& status) {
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

// The global flags, data root resolution and the one command table.
#include <fmt/format.h>

#include "base/quote.h"
#include "cli/commands.h"
#include "cli/io.h"

namespace orvex::cli {

const std::string_view kUsage =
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
    "\n"
    "The data root is taken from --root, else $ORVEX_ROOT, else the \"root\" key in\n"
    "$XDG_CONFIG_HOME/orvex/config.toml (~/.config/orvex/config.toml), else ~/orvex.\n";

namespace {

using Handler = Status (*)(const config::ResolvedRoot& root, std::span<const std::string> args);

template <CommandFunc F>
Status onRoot(const config::ResolvedRoot& root, std::span<const std::string> args) {
  return F(root.Root, args);
}

Status onConfig(const config::ResolvedRoot& root, std::span<const std::string>) {
  return cmdConfig(root.Root, root.Source);
}

struct Command {
  std::string_view name;
  Handler handler;
};

constexpr Command kCommands[] = {
    {"config", onConfig},
    {"help", onRoot<cmdHelp>},
    {"parsers", onRoot<cmdParsers>},
    {"import", onRoot<cmdImport>},
    {"retag", onRoot<cmdRetag>},
    {"ls", onRoot<cmdLs>},
    {"report", onRoot<cmdReport>},
    {"accounts", onRoot<cmdAccounts>},
    {"tui", onRoot<cmdTUI>},
};

}  // namespace

Status cmdHelp(const std::string&, std::span<const std::string>) {
  Out() << kUsage;
  return {};
}

Status run(std::span<const std::string> args) {
  std::string rootFlag;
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
    if (name == "h" || name == "help") {
      Out() << kUsage;
      return {};
    }
    if (name != "root")
      return Failf("unknown flag {}\n\n{}", Quote(arg), kUsage);
    if (hasValue) {
      rootFlag = value;
      args = args.subspan(1);
      continue;
    }
    if (args.size() < 2)
      return Fail("--root needs a directory");
    rootFlag = args[1];
    args = args.subspan(2);
  }

  std::string_view command = "tui";
  if (!args.empty()) {
    command = args[0];
    args = args.subspan(1);
  }
  auto root = config::ResolveRoot(rootFlag);
  if (!root)
    return std::unexpected(root.error());
  for (const Command& c : kCommands) {
    if (c.name == command)
      return c.handler(*root, args);
  }
  return Failf("unknown command {}\n\n{}", Quote(command), kUsage);
}

int Exit(const Status& status) {
  Status flushed = FlushOut();
  const Status& failure = status ? flushed : status;
  if (failure)
    return 0;
  Err() << "orvex: " << failure.error().message << '\n';
  Err().flush();
  return 1;
}

}  // namespace orvex::cli

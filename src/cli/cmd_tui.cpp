// The tui command, also the one that runs when none is named: the terminal
// browser over the workspace. It takes no arguments.
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/workspace.h"
#include "tui/terminal.h"
#include "tui/tui.h"

namespace orvex::cli {

Status cmdTUI(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("tui");
  if (auto parsed = flags.Parse(args); !parsed)
    return parsed;
  if (auto ok = rootPrivate(root); !ok)
    return ok;
  return withWorkspace(root, [&](Workspace& ws) {
    return tui::Run(root, ws.DB, std::move(ws.Accounts), ws.Engine, tui::OpenTerminal);
  });
}

}  // namespace orvex::cli

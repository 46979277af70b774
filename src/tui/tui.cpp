// Run and the event loop.
#include "tui/tui.h"

#include <utility>

#include "tui/terminal.h"

namespace orvex::tui {

// Run loads the model, opens the screen and hands both to Loop, which reads a message, updates the
// model and draws, until a quit or a failure. Nothing is drawn before the first message, nor after
// the one that quits.
Status Loop(Model& model, Screen& screen) {
  if (model.Init() == Cmd::Quit)
    return {};
  for (;;) {
    auto msg = screen.Read();
    if (!msg)
      return std::unexpected(msg.error());
    if (model.Update(*msg) == Cmd::Quit)
      return {};
    if (auto drawn = screen.Draw(model.View()); !drawn)
      return drawn;
  }
}

Status Run(std::string root, store::DB& db, std::vector<config::Account> accounts,
           const rules::Engine& engine, const ScreenOpener& open) {
  Model model = New(std::move(root), db, std::move(accounts), engine);
  if (auto loaded = model.reload(); !loaded)
    return loaded;
  auto screen = open();
  if (!screen)
    return std::unexpected(screen.error());
  Status looped = Loop(model, **screen);
  // Close runs before looped is looked at, so a failed loop gives the screen back too; its error
  // then wins over one from Close.
  Status closed = (*screen)->Close();
  if (!looped)
    return looped;
  return closed;
}

Status Run(std::string root, store::DB& db, std::vector<config::Account> accounts,
           const rules::Engine& engine) {
  return Run(std::move(root), db, std::move(accounts), engine, OpenTerminal);
}

}  // namespace orvex::tui

// Run and the event loop.
#include <utility>

#include "tui/internal.h"
#include "tui/screen.h"
#include "tui/tui.h"

namespace orvex::tui {

Status Loop(Model& model, Screen& screen) {
  // A long action shows its progress; a failure to draw shows at the next
  // frame of the loop.
  model.Redraw = [&model, &screen] { (void)screen.Draw(model.View()); };
  for (;;) {
    auto msg = screen.Read();
    if (!msg)
      return std::unexpected(msg.error());
    if (model.Update(*msg) == Cmd::Quit)
      return {};
    if (screen.InputPending())
      continue;
    if (auto drawn = screen.Draw(model.View()); !drawn)
      return drawn;
  }
}

Status Run(std::string root, store::DB& db, std::vector<config::Account> accounts,
           const rules::Engine& engine, const ScreenOpener& open) {
  Model model = New(std::move(root), db, std::move(accounts), engine);
  model.Corpus.Start(config::IndexPath(model.Root), config::CorpusPath(model.Root));
  model.Learned.Start(config::IndexPath(model.Root), model.Engine);
  if (auto loaded = reload(model); !loaded)
    return loaded;
  auto screen = open();
  if (!screen)
    return std::unexpected(screen.error());
  Status looped = Loop(model, **screen);
  Status closed = (*screen)->Close();
  if (!looped)
    return looped;
  return closed;
}

}  // namespace orvex::tui

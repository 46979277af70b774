// The seam between the browser and the terminal: a screen yields messages
// and draws frames. The ncurses backend is one; tests use a fake that
// replays keys and records frames. The event loop runs a model on a screen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "tui/model.h"
#include "tui/msg.h"
#include "tui/style.h"

namespace orvex::tui {

// The terminal as the event loop sees it.
class Screen {
 public:
  virtual ~Screen() = default;
  // The next message; blocks. The first one gives the window size.
  [[nodiscard]] virtual Result<Msg> Read() = 0;
  // Whether more input has already arrived: the loop draws only once it has
  // caught up, so that a long paste costs one frame.
  virtual bool InputPending() { return false; }
  // Shows the frame.
  [[nodiscard]] virtual Status Draw(const Frame& frame) = 0;
  // Gives the terminal back; a failure of doing so is returned.
  [[nodiscard]] virtual Status Close() = 0;
};

// Calls Update for each message and draws the view after each, until a quit
// command or a failure of the screen.
[[nodiscard]] Status Loop(Model& model, Screen& screen);

// Takes over the terminal; how Run of tui.h gets its screen.
using ScreenOpener = std::function<Result<std::unique_ptr<Screen>>()>;

}  // namespace orvex::tui

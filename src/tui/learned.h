// The proposals of learning (learn::Suggest), read on a thread of their own
// with their own read-only connection while the browser runs, so that no
// key waits for them: an untagged row shows its proposed tag once they are
// there. Before the browser writes, the learning stops; after it, it starts
// over, as the tags it learned from have changed.
#pragma once

#include <memory>
#include <string>

#include "rules/rules.h"

namespace orvex::tui {

class Learning {
 public:
  Learning();
  // Stops the learning and waits for its thread.
  ~Learning();
  Learning(Learning&&) noexcept;
  Learning& operator=(Learning&&) noexcept;

  // Learns from the index at path beside the rules of engine; one running
  // or learned before is dropped.
  void Start(std::string path, const rules::Engine& engine);
  // Stops the learning and drops what it learned.
  void Stop();
  // Learns again from the index Start was given, beside engine's rules;
  // nothing when Start was never called.
  void Restart(const rules::Engine& engine);
  // The proposals as rules, once learned; nullptr until then, or when
  // learning failed. Never waits.
  const rules::Engine* Ready() const;
  // Waits for the learning to end, then Ready().
  const rules::Engine* Wait();
  // Whether Ready() has turned non-null since the last call.
  bool Arrived();

 private:
  struct running;
  std::unique_ptr<running> running_;
  std::string path_;  // empty until Start
};

}  // namespace orvex::tui

// The browser's search corpus (store::SearchCorpus), read from the index on
// a thread of its own with its own read-only connection while the browser
// opens, so that neither the first screen nor the keys before the first
// search wait for it. The model's connection stays on the browser's thread.
#pragma once

#include <memory>
#include <string>

#include "store/corpus.h"

namespace orvex::tui {

class CorpusBuild {
 public:
  CorpusBuild();
  // Stops the reading and waits for the thread to end.
  ~CorpusBuild();
  CorpusBuild(CorpusBuild&&) noexcept;
  CorpusBuild& operator=(CorpusBuild&&) noexcept;

  // Starts reading the index at path; one started before is dropped.
  void Start(std::string path);

  // While one lives, nothing is read: the reader holds the index's lock
  // while it reads, and a write on the browser's connection would fail on
  // it. The reading goes on from where it stopped when it ends.
  class Paused {
   public:
    explicit Paused(CorpusBuild& build) : build_(build) {}
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;
    ~Paused() { build_.resume(); }

   private:
    CorpusBuild& build_;
  };
  [[nodiscard]] Paused Pause();

  // Waits for the reading to end, then the corpus: nullptr when none was
  // started or the index could not be read, which leaves the searches to
  // the index. What a failed reading left unread the first search reads.
  store::SearchCorpus* Get();

 private:
  struct running;
  // Reads the rows not read yet on a new thread, unless all are.
  void resume();

  std::unique_ptr<running> running_;
};

}  // namespace orvex::tui

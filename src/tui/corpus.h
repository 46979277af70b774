// The browser's search corpus (store::SearchCorpus), read on a thread of its
// own with its own read-only connections while the browser opens, so that
// neither the first screen nor the keys before the first search wait for
// it. The model's connection stays on the browser's thread.
//
// A corpus kept in a file beside the index (config::CorpusPath) is loaded
// first when the index vouches for it, and only the rows stored since are
// read from the index. When many rows had to be read, the thread writes the
// file anew once the reading is done; a file that cannot be written only
// means there is none.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/corpus.h"

namespace orvex::tui {

class CorpusBuild {
 public:
  static constexpr int64_t kKeepFrom = store::SearchCorpus::kKeepFrom;

  CorpusBuild();
  // Stops the reading and waits for the thread to end; a file being written
  // is finished first.
  ~CorpusBuild();
  CorpusBuild(CorpusBuild&&) noexcept;
  CorpusBuild& operator=(CorpusBuild&&) noexcept;

  // Starts reading the index at path; one started before is dropped. The
  // corpus is kept at keptPath (empty: never) when at least keepFrom rows
  // had to be read from the index.
  void Start(std::string path, std::string keptPath = {}, int64_t keepFrom = kKeepFrom);

  // While one lives, nothing is read or written: the reader holds the
  // index's lock while it reads, and a write on the browser's connection
  // would fail on it. The work goes on from where it stopped when it ends.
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

  // Held by the browser's thread while it uses the index: the thread writes
  // the file's stamp into the index only while nobody holds it, so that the
  // stamp's short write never makes one of the browser's reads fail on the
  // lock. The browser's thread may take it again while holding it.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Hold();

  // Waits for the reading to end, then the corpus: nullptr when none was
  // started or the index could not be read, which leaves the searches to
  // the index. What a failed reading left unread the first search reads.
  // A file still being written goes on beside the searches.
  store::SearchCorpus* Get();
  // SearchCorpus::Find on Get()'s corpus, on the browser's connection db;
  // nullopt when there is no corpus or it cannot say. The file being
  // written is given up when the corpus must change for the search.
  [[nodiscard]] Result<std::optional<std::vector<int64_t>>> Find(store::DB& db,
                                                                 const store::Filter& filter);
  // The rows taken from the kept file, 0 when none was used; known once
  // Get has returned.
  std::size_t FromFile() const;

 private:
  struct running;
  // Goes on with what is left to read or write on a new thread, unless
  // nothing is.
  void resume();

  std::unique_ptr<running> running_;
};

}  // namespace orvex::tui

// The corpus is read in as many parts, by ranges of ids, as the process
// has CPUs (up to four), each on a thread and a connection of its own; the
// parts are joined in the order of their ranges once all are read.
#include "tui/corpus.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace orvex::tui {

namespace {

constexpr int kMaxParts = 4;

int partsToRead() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0)
    return 1;
  return std::clamp(CPU_COUNT(&set), 1, kMaxParts);
}

struct part {
  store::SearchCorpus corpus;
  store::IDRange range;
  bool done = false;
};

// Reads what is left of p; false when the index cannot be read.
bool readPart(const std::string& path, part& p, const std::stop_token& stop) {
  if (p.done)
    return true;
  auto db = store::OpenReadOnly(path);
  if (!db || !*db)
    return false;
  const Status read = p.corpus.Extend(**db, stop, p.range);
  (void)(*db)->Close();
  p.done = read && !stop.stop_requested();
  return static_cast<bool>(read);
}

}  // namespace

// Touched by the threads while they run and by the browser's thread only
// after joining them.
struct CorpusBuild::running {
  std::string path;
  std::vector<part> parts;  // empty until the first reading splits the ids
  bool usable = true;       // false: the index could not be read at all
  bool done = false;        // every part is read and they are joined
  // Last, so that it is joined before the rest goes.
  std::jthread thread;

  void read(const std::stop_token& stop);
  // The parts joined as far as they are read; what is left, the first
  // search reads.
  void join();
};

void CorpusBuild::running::read(const std::stop_token& stop) {
  if (parts.empty()) {
    auto db = store::OpenReadOnly(path);
    if (!db || !*db) {
      usable = false;
      return;
    }
    auto last = (*db)->LastTransactionID();
    (void)(*db)->Close();
    if (!last) {
      usable = false;
      return;
    }
    const int n = partsToRead();
    for (int i = 0; i < n; ++i) {
      store::IDRange range{.After = *last / n * i};
      if (i + 1 < n)
        range.UpTo = *last / n * (i + 1);
      parts.push_back({.range = range});
    }
  }
  {
    std::vector<std::jthread> others;
    for (std::size_t i = 1; i < parts.size(); ++i)
      others.emplace_back([this, i, &stop] {
        try {
          (void)readPart(path, parts[i], stop);
        } catch (const std::exception&) {
          // Left out with what follows it: the first search reads those.
          parts[i] = part{};
        }
      });
    if (!readPart(path, parts[0], stop) && parts[0].corpus.Size() == 0)
      usable = false;
  }
  if (std::all_of(parts.begin(), parts.end(), [](const part& p) { return p.done; })) {
    join();
    done = true;
  }
}

void CorpusBuild::running::join() {
  for (std::size_t i = 1; i < parts.size() && parts[i - 1].done; ++i)
    parts[0].corpus.Append(std::move(parts[i].corpus));
  parts.resize(std::min<std::size_t>(parts.size(), 1));
}

CorpusBuild::CorpusBuild() = default;
CorpusBuild::~CorpusBuild() = default;
CorpusBuild::CorpusBuild(CorpusBuild&&) noexcept = default;
CorpusBuild& CorpusBuild::operator=(CorpusBuild&&) noexcept = default;

void CorpusBuild::Start(std::string path) {
  running_ = std::make_unique<running>();
  running_->path = std::move(path);
  resume();
}

void CorpusBuild::resume() {
  if (!running_ || running_->done || !running_->usable)
    return;
  running* r = running_.get();
  try {
    r->thread = std::jthread([r](const std::stop_token& stop) {
      // Whatever goes wrong here only leaves the rest of the rows to the
      // first search, or every search to the index.
      try {
        r->read(stop);
      } catch (const std::exception&) {
        r->usable = false;
      }
    });
  } catch (const std::exception&) {
    // No thread to be had: the first search reads the rest.
  }
}

CorpusBuild::Paused CorpusBuild::Pause() {
  if (running_ && running_->thread.joinable()) {
    running_->thread.request_stop();
    running_->thread.join();
  }
  return Paused(*this);
}

store::SearchCorpus* CorpusBuild::Get() {
  if (!running_)
    return nullptr;
  if (running_->thread.joinable())
    running_->thread.join();
  if (!running_->usable || running_->parts.empty())
    return nullptr;
  if (!running_->done) {
    running_->join();
    running_->done = true;
  }
  return &running_->parts[0].corpus;
}

}  // namespace orvex::tui

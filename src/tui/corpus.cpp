// The corpus is read in as many parts, by ranges of ids, as the process
// has CPUs (up to four), each on a thread and a connection of its own; the
// parts are joined in the order of their ranges once all are read. A kept
// file, when the index vouches for it, is the first part, already read.
//
// A file is written only for rows read up to an id fixed before the
// reading, with the index's count of row changes read in the same snapshot;
// its stamp is written only if that count has not moved since, so no row
// the file holds changed while it was read.
#include "tui/corpus.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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
// after joining them, except where the comments say otherwise.
struct CorpusBuild::running {
  std::string path;
  std::string keptPath;
  int64_t keepFrom = 0;
  std::vector<part> parts;  // empty until the first reading splits the ids
  bool usable = true;       // false: the index could not be read at all
  bool done = false;        // every part is read and they are joined
  std::size_t fromFile = 0;
  // The index as the reading found it, and the file to write: absent when
  // none is worth it, or when it is written or given up.
  store::CorpusState state;
  std::optional<int64_t> keepUpTo;

  // Whether the thread is still reading; under phaseMu, so that Get waits
  // for the reading alone.
  std::mutex phaseMu;
  std::condition_variable phaseDone;
  bool reading = false;
  std::recursive_mutex hold;
  // Last, so that it is joined before the rest goes.
  std::jthread thread;

  void run(const std::stop_token& stop);
  void plan();
  void read(const std::stop_token& stop);
  // The parts joined as far as they are read; what is left, the first
  // search reads.
  void join();
  void keep(const std::stop_token& stop);
  bool writing() {
    const std::lock_guard lock(phaseMu);
    return thread.joinable() && !reading;
  }
};

void CorpusBuild::running::run(const std::stop_token& stop) {
  // Whatever goes wrong here only leaves the rest of the rows to the first
  // search, or every search to the index, and no file.
  try {
    if (!done)
      read(stop);
  } catch (const std::exception&) {
    usable = false;
  }
  {
    const std::lock_guard lock(phaseMu);
    reading = false;
  }
  phaseDone.notify_all();
  try {
    if (done && keepUpTo && !stop.stop_requested())
      keep(stop);
  } catch (const std::exception&) {
    keepUpTo.reset();
  }
}

// The ranges to read, after the kept file when the index vouches for it.
void CorpusBuild::running::plan() {
  auto db = store::OpenReadOnly(path);
  if (!db || !*db) {
    usable = false;
    return;
  }
  auto read = store::ReadCorpusState(**db);
  if (read) {
    state = std::move(*read);
  } else {
    // An index of an older layout: no file is vouched for.
    auto last = (*db)->LastTransactionID();
    if (!last) {
      (void)(*db)->Close();
      usable = false;
      return;
    }
    state = {.LastID = *last};
  }
  (void)(*db)->Close();

  int64_t from = 0;
  if (!keptPath.empty() && state.Kept) {
    auto loaded = store::SearchCorpus::Load(keptPath, state);
    if (loaded) {
      fromFile = loaded->Size();
      from = state.Kept->Covered;
      parts.push_back({.corpus = std::move(*loaded), .done = true});
    }
  }
  if (!keptPath.empty() && state.Guarded && state.LastID - from >= keepFrom)
    keepUpTo = state.LastID;
  const int64_t last = state.LastID;
  if (last <= from) {
    if (parts.empty())
      parts.push_back({.done = true});
    return;
  }
  const int n = partsToRead();
  for (int i = 0; i < n; ++i) {
    store::IDRange range{.After = from + (last - from) / n * i};
    if (i + 1 < n)
      range.UpTo = from + (last - from) / n * (i + 1);
    else
      range.UpTo = keepUpTo;
    parts.push_back({.range = range});
  }
}

void CorpusBuild::running::read(const std::stop_token& stop) {
  if (parts.empty()) {
    plan();
    if (!usable)
      return;
  }
  std::vector<std::size_t> left;
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (!parts[i].done)
      left.push_back(i);
  if (!left.empty()) {
    std::vector<std::jthread> others;
    for (std::size_t k = 1; k < left.size(); ++k)
      others.emplace_back([this, i = left[k], &stop] {
        try {
          (void)readPart(path, parts[i], stop);
        } catch (const std::exception&) {
          // Left out with what follows it: the first search reads those.
          parts[i] = part{.range = parts[i].range};
        }
      });
    part& first = parts[left[0]];
    if (!readPart(path, first, stop) && left[0] == 0 && first.corpus.Size() == 0)
      usable = false;
  }
  if (std::all_of(parts.begin(), parts.end(), [](const part& p) { return p.done; })) {
    join();
    parts[0].corpus.Rank();
    done = true;
  }
}

void CorpusBuild::running::join() {
  for (std::size_t i = 1; i < parts.size() && parts[i - 1].done; ++i)
    parts[0].corpus.Append(std::move(parts[i].corpus));
  parts.resize(std::min<std::size_t>(parts.size(), 1));
}

void CorpusBuild::running::keep(const std::stop_token& stop) {
  auto stamp = store::NewCorpusStamp(*keepUpTo);
  if (!stamp) {
    keepUpTo.reset();
    return;
  }
  if (!parts[0].corpus.Save(keptPath, *stamp, stop)) {
    // Stopped: written again when the thread goes on; failed: never.
    if (!stop.stop_requested())
      keepUpTo.reset();
    return;
  }
  // The stamp waits until the browser's thread leaves the index alone.
  std::unique_lock lock(hold, std::defer_lock);
  while (!lock.try_lock()) {
    if (stop.stop_requested())
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Stopped while waiting for a lock: written and stamped again when the
  // thread goes on.
  auto stamped = store::KeepCorpusStamp(path, state, *stamp, stop);
  if ((stamped && *stamped) || !stop.stop_requested())
    keepUpTo.reset();
}

CorpusBuild::CorpusBuild() = default;

CorpusBuild::~CorpusBuild() {
  if (running_ && running_->thread.joinable()) {
    if (!running_->writing())
      running_->thread.request_stop();
    running_->thread.join();
  }
}

CorpusBuild::CorpusBuild(CorpusBuild&&) noexcept = default;
CorpusBuild& CorpusBuild::operator=(CorpusBuild&&) noexcept = default;

void CorpusBuild::Start(std::string path, std::string keptPath, int64_t keepFrom) {
  running_ = std::make_unique<running>();
  running_->path = std::move(path);
  running_->keptPath = std::move(keptPath);
  running_->keepFrom = keepFrom;
  resume();
}

void CorpusBuild::resume() {
  if (!running_ || !running_->usable || (running_->done && !running_->keepUpTo))
    return;
  running* r = running_.get();
  {
    const std::lock_guard lock(r->phaseMu);
    r->reading = !r->done;
  }
  try {
    r->thread = std::jthread([r](const std::stop_token& stop) { r->run(stop); });
  } catch (const std::exception&) {
    // No thread to be had: the first search reads the rest.
    const std::lock_guard lock(r->phaseMu);
    r->reading = false;
  }
}

CorpusBuild::Paused CorpusBuild::Pause() {
  if (running_ && running_->thread.joinable()) {
    running_->thread.request_stop();
    running_->thread.join();
  }
  return Paused(*this);
}

std::unique_lock<std::recursive_mutex> CorpusBuild::Hold() {
  if (!running_)
    return {};
  return std::unique_lock(running_->hold);
}

store::SearchCorpus* CorpusBuild::Get() {
  if (!running_)
    return nullptr;
  running& r = *running_;
  {
    std::unique_lock lock(r.phaseMu);
    r.phaseDone.wait(lock, [&] { return !r.reading; });
  }
  if (!r.done && r.thread.joinable())
    r.thread.join();
  if (!r.usable || r.parts.empty())
    return nullptr;
  if (!r.done) {
    // Read in part: the searches read the rest, and no file holds it.
    r.join();
    r.done = true;
    r.keepUpTo.reset();
  }
  return &r.parts[0].corpus;
}

Result<std::optional<std::vector<int64_t>>> CorpusBuild::Find(store::DB& db,
                                                              const store::Filter& filter) {
  store::SearchCorpus* corpus = Get();
  if (corpus == nullptr)
    return std::optional<std::vector<int64_t>>();
  return corpus->Find(db, filter, [this] {
    // The file is written from the corpus as it is: given up.
    if (running_->thread.joinable()) {
      running_->thread.request_stop();
      running_->thread.join();
    }
    running_->keepUpTo.reset();
  });
}

std::size_t CorpusBuild::FromFile() const {
  return running_ ? running_->fromFile : 0;
}

}  // namespace orvex::tui

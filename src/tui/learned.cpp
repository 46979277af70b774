// One thread per learning, stopped through a flag that the reading of the
// rows checks at every row.
#include "tui/learned.h"

#include <atomic>
#include <optional>
#include <thread>

#include "learn/learn.h"
#include "store/store.h"

namespace orvex::tui {

// State of one learning, shared by its thread and the owner. The thread fills proposed, then sets
// done, and Ready looks at proposed only once done is set. Destroying it raises stop and joins, so
// dropping the pointer waits until the thread no longer uses these members.
struct Learning::running {
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  // Written by the thread before done is set.
  std::optional<rules::Engine> proposed;
  bool told = false;
  std::thread thread;

  ~running() {
    stop = true;
    if (thread.joinable())
      thread.join();
  }
};

namespace {

std::optional<rules::Engine> learnFrom(const std::string& path, const rules::Engine& engine,
                                       const std::atomic<bool>& stop) {
  auto db = store::OpenReadOnly(path);
  if (!db || !*db)
    return std::nullopt;
  auto proposals = learn::Suggest(**db, engine, {.Stop = &stop});
  (void)(*db)->Close();
  if (!proposals || proposals->empty())
    return std::nullopt;
  return rules::New(learn::RulesOf(*proposals));
}

}  // namespace

Learning::Learning() = default;
Learning::~Learning() = default;
Learning::Learning(Learning&&) noexcept = default;
Learning& Learning::operator=(Learning&&) noexcept = default;

void Learning::Start(std::string path, const rules::Engine& engine) {
  Stop();
  path_ = std::move(path);
  running_ = std::make_unique<running>();
  running* r = running_.get();
  // The thread keeps the heap address of running, not this, so a Learning can be moved while it
  // runs; path and engine are copies of its own.
  r->thread = std::thread([r, path = path_, engine] {
    r->proposed = learnFrom(path, engine, r->stop);
    // Pairs with the acquire in Ready, which makes the finished proposed visible there.
    r->done.store(true, std::memory_order_release);
  });
}

void Learning::Stop() {
  running_.reset();
}

void Learning::Restart(const rules::Engine& engine) {
  if (!path_.empty())
    Start(path_, engine);
}

const rules::Engine* Learning::Ready() const {
  if (!running_ || !running_->done.load(std::memory_order_acquire) || !running_->proposed)
    return nullptr;
  return &*running_->proposed;
}

// After the join the thread is no longer joinable, so a second call or the destructor skips it.
const rules::Engine* Learning::Wait() {
  if (running_ && running_->thread.joinable())
    running_->thread.join();
  return Ready();
}

// A new Start brings a fresh told, so each learning with proposals is reported once.
bool Learning::Arrived() {
  if (Ready() == nullptr || running_->told)
    return false;
  running_->told = true;
  return true;
}

}  // namespace orvex::tui

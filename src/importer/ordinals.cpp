// The per-file occurrence count of fingerprint keys: the keys themselves are
// never held, so that a statement of a million rows needs about ten MiB here.
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "importer/internal.h"

namespace orvex::importer {

namespace {

// A large segment grows by a quarter once it is this full: it stays between
// 68 % and 85 % full, and probes stay short because the digests are uniform.
constexpr double kMaxLoad = 0.85;
constexpr std::size_t kFirstSlots = 8;

__extension__ typedef unsigned __int128 uint128;

// A slot's start: the stored word mapped onto any table size.
std::size_t home(uint64_t value, std::size_t slots) {
  return static_cast<std::size_t>((static_cast<uint128>(value) * slots) >> 64);
}

// From this size on an array is mapped by itself; below it the heap's free
// lists are quick to reuse.
constexpr std::size_t kMappedBytes = 4 << 10;

}  // namespace

keyOrdinals::slotArray::slotArray(std::size_t size) : size_(size) {
  const std::size_t bytes = size * sizeof(uint64_t);
  void* p = bytes >= kMappedBytes
                ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                : std::calloc(size, sizeof(uint64_t));
  if (p == MAP_FAILED || p == nullptr)
    throw std::bad_alloc();
  data_ = static_cast<uint64_t*>(p);
}

keyOrdinals::slotArray& keyOrdinals::slotArray::operator=(slotArray&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

keyOrdinals::slotArray::~slotArray() {
  release();
}

void keyOrdinals::slotArray::release() {
  if (data_ == nullptr)
    return;
  const std::size_t bytes = size_ * sizeof(uint64_t);
  if (bytes >= kMappedBytes) {
    ::munmap(data_, bytes);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
}

int64_t keyOrdinals::next(const keyDigest& d) {
  const std::size_t index = d.Lo >> (64 - kSegmentBits);
  const uint64_t value = d.Hi == 0 ? 1 : d.Hi;
  segment& seg = segments_[index];
  if (static_cast<double>(seg.used + 1) > kMaxLoad * static_cast<double>(seg.slots.size()))
    grow(seg);
  const std::size_t size = seg.slots.size();
  for (std::size_t i = home(value, size);; i = i + 1 == size ? 0 : i + 1) {
    uint64_t& slot = seg.slots[i];
    if (slot == 0) {
      slot = value;
      ++seg.used;
      return 0;
    }
    if (slot == value)
      return ++repeats_[keyDigest{value, index}];
  }
}

void keyOrdinals::grow(segment& seg) {
  // Small segments double, so that the many of a file of some thousand rows
  // grow a few times each instead of a dozen; doubling costs little memory
  // below the mapped size.
  const std::size_t now = seg.slots.size();
  const std::size_t size =
      std::max(kFirstSlots, now * sizeof(uint64_t) < kMappedBytes ? 2 * now : now + now / 4);
  slotArray old = std::exchange(seg.slots, slotArray(size));
  for (const uint64_t value : old) {
    if (value == 0)
      continue;
    std::size_t i = home(value, size);
    while (seg.slots[i] != 0)
      i = i + 1 == size ? 0 : i + 1;
    seg.slots[i] = value;
  }
}

std::size_t keyOrdinals::bytes() const {
  std::size_t n = sizeof(*this);
  for (const segment& seg : segments_)
    n += seg.slots.size() * sizeof(uint64_t);
  // A node of the standard map: the pair, the next pointer and the cached
  // hash, plus its bucket.
  n += repeats_.size() * (sizeof(std::pair<keyDigest, int64_t>) + 2 * sizeof(void*)) +
       repeats_.bucket_count() * sizeof(void*);
  return n;
}

}  // namespace orvex::importer

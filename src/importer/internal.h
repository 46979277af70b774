// Pieces of the import run that its tests reach directly.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/file.h"
#include "importer/importer.h"
#include "parser/parser.h"

namespace orvex::importer {

// Streamed SHA-256; Sum() and Hex() end the digest and reset for the next one.
class Sha256 {
 public:
  using Digest = std::array<unsigned char, 32>;
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::string_view bytes);
  Digest Sum();
  std::string Hex();
  // The digest as 64 lowercase hex digits, into out.
  static void HexInto(const Digest& digest, std::string& out);

 private:
  EVP_MD_CTX* ctx_;
};

// 128 bits of a fingerprint key's digest.
struct keyDigest {
  uint64_t Hi = 0;
  uint64_t Lo = 0;
};

// How many earlier rows of one file had each fingerprint key, in about ten
// bytes a key: 72 bits of each key's digest are kept (64 in a slot of a flat
// table, 8 in the choice of one of its segments, which grow on their own so
// that growing never copies more than a sliver of the table); a count only
// for the keys seen more than once. Two keys of a file share those bits with
// a chance of about n^2 / 2^73 (one in ten billion at a million rows); the
// second then counts as a repeat of the first and gets the next ordinal: it
// is still stored, only not known as the same row in another statement.
class keyOrdinals {
 public:
  // The number of earlier calls with this digest.
  int64_t next(const keyDigest& d);
  // The memory the table holds, about.
  std::size_t bytes() const;

 private:
  static constexpr int kSegmentBits = 8;
  // Zeroed slots. A large array is mapped from the system by itself, so that
  // the one a segment outgrew goes back at once instead of leaving a hole in
  // the heap that nothing of its size fills again.
  class slotArray {
   public:
    slotArray() = default;
    explicit slotArray(std::size_t size);
    slotArray(slotArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    slotArray& operator=(slotArray&& other) noexcept;
    ~slotArray();
    std::size_t size() const { return size_; }
    uint64_t& operator[](std::size_t i) { return data_[i]; }
    const uint64_t* begin() const { return data_; }
    const uint64_t* end() const { return data_ + size_; }

   private:
    void release();
    uint64_t* data_ = nullptr;
    std::size_t size_ = 0;
  };
  struct segment {
    slotArray slots;  // open addressing, linear probing; 0 is empty
    std::size_t used = 0;
  };
  struct digestHash {
    std::size_t operator()(const keyDigest& d) const { return d.Hi; }
  };
  struct digestEqual {
    bool operator()(const keyDigest& a, const keyDigest& b) const {
      return a.Hi == b.Hi && a.Lo == b.Lo;
    }
  };
  static void grow(segment& seg);

  std::array<segment, std::size_t{1} << kSegmentBits> segments_;
  std::unordered_map<keyDigest, int64_t, digestHash, digestEqual> repeats_;
};

// What a row's fingerprint is made of: date, amount and normalised
// description; equal for the rows that count as the same transaction.
std::string fingerprintKey(const parser::RawTxn& row);
// The same into out, whose storage is reused, from the row's description
// normalised already (model::NormalizeDescription).
void fingerprintKeyInto(const parser::RawTxn& row, std::string_view normalized, std::string& out);
// The hex SHA-256 of the key and the row's ordinal among equal keys of its
// file.
std::string fingerprint(std::string_view key, int64_t ordinal);

// Re-applies the rules to every stored row and writes only the changed
// ones, in one SQL transaction: their number, or the failure with nothing
// written. With upToID, rows of higher ids are left out: a run's own rows,
// tagged by this same engine, cannot have changed. Takes no lock: Run and
// Retag hold the index's for it. With won, the rules that gave a row its
// result are marked there (won has engine.Size() elements).
[[nodiscard]] Result<int64_t> retagRows(store::DB& db, const rules::Engine& engine,
                                        std::optional<int64_t> upToID = std::nullopt,
                                        std::vector<bool>* won = nullptr);

[[nodiscard]] Result<std::string> checksum(const std::string& path);
// The checksum of what is left to read of fd; path names it in messages.
[[nodiscard]] Result<std::string> checksumOf(const UniqueFd& fd, const std::string& path);

}  // namespace orvex::importer

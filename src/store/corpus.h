// What a search reads of every stored row, held in memory so that a search
// is one scan of bytes instead of a pass over the table: per row its id, its
// account, its date and the normal form of its description, the normal forms
// side by side in a few large blocks. Rows are only ever added, with ids
// that only grow, and a stored description never changes, so the copy is
// extended by the rows stored after it and never read again. Tags do change,
// so the untagged state is asked of the index at each search.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "store/store.h"

namespace orvex::store {

// The ids a read of the corpus covers: above After, up to UpTo (absent: to
// the last row).
struct IDRange {
  int64_t After = 0;
  std::optional<int64_t> UpTo;
};

class SearchCorpus {
 public:
  // Adds the rows of range stored after LastID(), in the order of their
  // ids. A stop requested through stop ends the reading at the next row; the
  // rows read until then are kept, also on a failure, which carries SQLite's
  // message prefixed "read search corpus: ".
  [[nodiscard]] Status Extend(DB& db, const std::stop_token& stop = {}, IDRange range = {});
  // Takes over the rows of later, a corpus of rows stored after these
  // (read beside this one, from another range).
  void Append(SearchCorpus&& later);
  // The highest id held, 0 when none is.
  int64_t LastID() const { return ids_.empty() ? 0 : ids_.back(); }
  std::size_t Size() const { return ids_.size(); }

  // What TransactionIDs(filter) gives, read from memory after the rows
  // stored since the last call are added. nullopt when the corpus cannot
  // say: the filter narrows by more than the account, the untagged state and
  // the search, or db holds fewer rows than were read (another index). Fails
  // like Extend, or with the index's message for the accounts and the
  // untagged rows.
  [[nodiscard]] Result<std::optional<std::vector<int64_t>>> Find(DB& db, const Filter& filter);

 private:
  // Normal forms one after the other, each followed by a separator; a row
  // never spans two blocks.
  struct block {
    std::unique_ptr<char[]> bytes;
    uint32_t size = 0;
    uint32_t capacity = 0;
    uint32_t firstRow = 0;
  };
  // Rows are numbered in 32 bits, and so are the bytes of a block.
  static constexpr std::size_t kMaxRows = std::numeric_limits<uint32_t>::max();

  [[nodiscard]] Status add(int64_t id, int64_t accountID, std::string_view date,
                           std::string_view description);
  // Where the next row's bytes go, with room for this many.
  char* room(std::size_t bytes);
  uint32_t accountNumber(int64_t accountID);
  uint32_t dateNumber(std::string_view date);
  // The place of every row in the listing's order, from the dates' order.
  void rank();
  // Marks in byRank the rows whose normal form holds needle (every row for
  // an empty one), of the account when it is given.
  void scan(std::string_view needle, std::optional<uint32_t> account,
            std::vector<uint64_t>& byRank) const;
  // Of the rows marked in byRank, those the index has no tag for now.
  [[nodiscard]] Result<std::vector<uint64_t>> untagged(DB& db,
                                                       const std::vector<uint64_t>& byRank) const;

  std::vector<block> blocks_;
  // Per row, in the order of their ids: the id, where its normal form starts
  // in its block, its account's and its date's number, its place in the
  // listing's order.
  std::vector<int64_t> ids_;
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> accounts_;
  std::vector<uint32_t> dateOf_;
  std::vector<uint32_t> ranks_;
  // The ids in the listing's order, where the rows of each date are the
  // places [first, end) of its number.
  std::vector<int64_t> idsByRank_;
  std::vector<uint32_t> dateFirst_;
  std::vector<uint32_t> dateEnd_;
  // The accounts by id and the dates by text, numbered as first read; the
  // last of each, which the next row mostly repeats.
  std::unordered_map<int64_t, uint32_t> accountNumbers_;
  std::vector<std::string> dates_;
  std::unordered_map<std::string, uint32_t> dateNumbers_;
  std::pair<int64_t, uint32_t> lastAccount_;
  uint32_t lastDate_ = 0;
  std::string normal_;  // a normal form outside ASCII, on its way in
};

}  // namespace orvex::store

// What a search reads of every stored row, held in memory so that a search
// is one scan of bytes instead of a pass over the table: per row its id, its
// account, its date and the normal form of its description, the normal forms
// side by side in a few large blocks. Rows are only ever added, with ids
// that only grow, and a stored description never changes, so the copy is
// extended by the rows stored after it and never read again. Tags do change,
// so the untagged state is asked of the index at each search.
//
// The corpus can also be kept in a file beside the index and loaded from it
// at the next opening. The index holds the file's stamp (the last id the
// file covers and a random token) in its meta table; triggers of the schema
// drop the stamp when a covered row is deleted or changed, so a file is used
// only while the index still holds the very rows it was read from.
#pragma once

#include <cstdint>
#include <functional>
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

// What ties a kept corpus file to the index: the last id it covers and a
// token drawn at random for each file written.
struct CorpusStamp {
  int64_t Covered = 0;
  std::string Token;
  bool operator==(const CorpusStamp&) const = default;
};

// What the index says about a kept file, read in one snapshot: the stamp of
// the file it vouches for (none: no file is good), a count that every
// change of a stored row moves on, the last id, and whether the triggers
// that keep the stamp true are in place.
struct CorpusState {
  std::optional<CorpusStamp> Kept;
  std::string Changes;
  int64_t LastID = 0;
  bool Guarded = false;
};

// Fails with "read corpus state: " and SQLite's message.
[[nodiscard]] Result<CorpusState> ReadCorpusState(DB& db);
// A stamp with a fresh token; fails when the system has no random bytes.
[[nodiscard]] Result<CorpusStamp> NewCorpusStamp(int64_t covered);
// Records stamp in the index at path as the kept file's, in a short write
// of its own on a connection of its own, unless a stored row changed since
// since was read or the triggers are missing: false then, and when the
// index stays locked (by another process) past a short wait or stop is
// requested. Fails with SQLite's message; writes nothing then.
[[nodiscard]] Result<bool> KeepCorpusStamp(std::string_view indexPath, const CorpusState& since,
                                           const CorpusStamp& stamp,
                                           const std::stop_token& stop = {});

class SearchCorpus {
 public:
  // Fewer rows read from the index are not worth a file: they are read in
  // a few hundredths of a second.
  static constexpr int64_t kKeepFrom = 100000;

  // Writes the rows held up to stamp.Covered to path, all of which must be
  // held: a temporary file beside it (mode 0600) is written, synced and
  // renamed over path. A stop requested through stop abandons it. Fails with
  // the operation, the path and the system's reason; nothing is left behind.
  [[nodiscard]] Status Save(const std::string& path, const CorpusStamp& stamp,
                            const std::stop_token& stop = {}) const;
  // The corpus kept at path, when the index as read in state vouches for
  // it: it carries the index's stamp exactly, the index has every row it
  // covers, and it passes its own checks (magic, version, sizes, checksum,
  // every number in range). Fails with "load search corpus <path>: " and
  // why, or with the reading's own message.
  [[nodiscard]] static Result<SearchCorpus> Load(const std::string& path, const CorpusState& state);
  // Puts the rows held into the listing's order, which Find otherwise does
  // itself: for a reader that hands the corpus to searches on another
  // thread while it goes on reading it (Save).
  void Rank();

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
  // say: the filter narrows by more than the account, the untagged state
  // (with or without transfers) and the search, or db holds fewer rows than were read (another
  // index). Fails like Extend, or with the index's message for the accounts and the untagged rows.
  // beforeChange is called before the corpus itself changes (rows added or put in order), so that a
  // reader of it on another thread can be stopped first.
  [[nodiscard]] Result<std::optional<std::vector<int64_t>>> Find(
      DB& db, const Filter& filter, const std::function<void()>& beforeChange = {});

 private:
  // Normal forms one after the other, each followed by a separator; a row
  // never spans two blocks.
  struct block {
    std::unique_ptr<char[]> bytes;
    uint32_t size = 0;
    uint32_t capacity = 0;
    uint32_t firstRow = 0;
  };
  // After every normal form; none holds it, as white space becomes a space.
  static constexpr char kSeparator = '\n';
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
  // Of the rows marked in byRank, those the index has no tag for now (and,
  // with noTransfers, no transfer mark).
  [[nodiscard]] Result<std::vector<uint64_t>> untagged(DB& db, const std::vector<uint64_t>& byRank,
                                                       bool noTransfers) const;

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

// Writes the corpus kept at keptPath anew, on db's connection and in one
// transaction of its own, when at least keepFrom rows stored in db are not
// in the file the index vouches for (every row when it vouches for none):
// the file's rows are loaded and the others read. The file's stamp is
// written in the same transaction, so no row can change in between. false
// when nothing was written: too few rows, or an index without the triggers
// that keep a stamp true. Fails with "keep search corpus: " and why; the
// index is left as it was then.
[[nodiscard]] Result<bool> KeepSearchCorpus(DB& db, const std::string& keptPath, int64_t keepFrom);

}  // namespace orvex::store

// The search corpus kept in a file, and the stamp in the index that says
// which file still holds. The file is the corpus's own arrays one after the
// other behind a fixed header, checked as a whole by a checksum and number
// by number on loading, so that neither a torn write nor a hostile file can
// make a search read outside what was loaded. Nothing here decides when a
// file is worth writing.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "base/file.h"
#include "store/corpus.h"
#include "store/internal.h"

namespace orvex::store {

namespace {

constexpr std::size_t kTokenBytes = 16;

constexpr char kMagic[8] = {'O', 'R', 'V', 'X', 'C', 'O', 'R', 'P'};
constexpr uint32_t kVersion = 1;
// Written as a number, read back as one: a file of another byte order
// fails here.
constexpr uint32_t kByteOrder = 0x01020304;
// Far beyond any real corpus, and small enough that no sum of sizes below
// it overflows.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 44;
// Writes and reads of at most this much, so that a stop is seen soon.
constexpr std::size_t kIOChunk = std::size_t{4} << 20;

struct header {
  char magic[8];
  uint32_t version;
  uint32_t byteOrder;
  int64_t covered;
  char token[2 * kTokenBytes];
  uint64_t rows;
  uint64_t accounts;
  uint64_t dates;
  uint64_t dateBytes;
  uint64_t blocks;
  uint64_t blockBytes;
  uint64_t checksum;  // of the header with this field 0, then the rest
};
static_assert(sizeof(header) == 112);

struct blockHead {
  uint32_t size;
  uint32_t firstRow;
};

// A word at a time on four lanes, so that the multiplications overlap: a
// few GB/s. Every step is a bijection of the lane, so a changed word always
// changes its lane; the lanes are mixed at the end. Not a defence against
// someone forging a file: the checks of every number are.
class checksum {
 public:
  void Add(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    length_ += n;
    for (; n >= 32; p += 32, n -= 32)
      for (std::size_t i = 0; i < 4; ++i)
        lanes_[i] = mix(lanes_[i], load(p + 8 * i));
    std::size_t lane = 0;
    for (; n >= 8; p += 8, n -= 8, ++lane)
      lanes_[lane] = mix(lanes_[lane], load(p));
    if (n > 0) {
      uint64_t word = 0;
      std::memcpy(&word, p, n);
      lanes_[lane] = mix(lanes_[lane], word ^ (uint64_t{n} << 56));
    }
  }
  uint64_t Sum() const {
    uint64_t sum = length_ * kMul;
    for (const uint64_t lane : lanes_)
      sum = std::rotl((sum ^ lane) * kMul, 27);
    return sum ^ (sum >> 29);
  }

 private:
  static constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  static uint64_t load(const unsigned char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }
  static uint64_t mix(uint64_t lane, uint64_t word) { return std::rotl((lane ^ word) * kMul, 31); }

  uint64_t lanes_[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                        0x082EFA98EC4E6C89ull};
  uint64_t length_ = 0;
};

std::string formatStamp(const CorpusStamp& stamp) {
  return fmt::format("{} {}", stamp.Covered, stamp.Token);
}

bool isToken(std::string_view token) {
  return token.size() == 2 * kTokenBytes && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// "<covered> <token>"; anything else vouches for no file.
std::optional<CorpusStamp> parseStamp(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos || space == 0 || space > 18)
    return std::nullopt;
  CorpusStamp stamp;
  for (const char c : text.substr(0, space)) {
    if (c < '0' || c > '9')
      return std::nullopt;
    stamp.Covered = stamp.Covered * 10 + (c - '0');
  }
  stamp.Token = text.substr(space + 1);
  if (!isToken(stamp.Token))
    return std::nullopt;
  return stamp;
}

// The writing side: sections written in order, each added to the sum;
// false once the stop is requested.
struct writer {
  int fd;
  const std::string& path;
  const std::stop_token& stop;
  checksum sum;

  Status Write(const void* data, std::size_t n) {
    sum.Add(data, n);
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
      if (stop.stop_requested())
        return Failf("write {}: stopped", path);
      const ssize_t wrote = ::write(fd, p, std::min(n, kIOChunk));
      if (wrote < 0) {
        if (errno == EINTR)
          continue;
        return std::unexpected(OSError("write", path, errno));
      }
      p += wrote;
      n -= static_cast<std::size_t>(wrote);
    }
    return {};
  }
  template <class T>
  Status Write(const std::vector<T>& v, std::size_t n) {
    return Write(v.data(), n * sizeof(T));
  }
};

// Fills exactly n bytes or fails: a file shorter than its header says is
// torn.
Status readAll(const UniqueFd& fd, void* data, std::size_t n, const std::string& path) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    auto got = ReadSome(fd, path, p, std::min(n, kIOChunk));
    if (!got)
      return std::unexpected(got.error());
    if (*got == 0)
      return Failf("{} ends early", path);
    p += *got;
    n -= *got;
  }
  return {};
}

// SQLite's wait for a lock held by another connection: short, and over at
// once when the reader is asked to stop, so that the browser never waits
// for it.
int waitBriefly(void* stop, int count) {
  constexpr int kTries = 20;
  if (count >= kTries || static_cast<const std::stop_token*>(stop)->stop_requested())
    return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

// The temporary files of writers killed before they renamed theirs, each
// as large as the corpus. One still being written by another browser on the
// same root goes too: that one then keeps no file.
void removeLeftovers(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  auto entries = ListDir(dir);
  if (!entries)
    return;
  constexpr std::string_view kSuffix = ".tmp";
  for (const DirEntry& entry : *entries) {
    const std::string_view file = entry.Name;
    if (!entry.IsDir && file.size() == name.size() + 1 + 2 * kTokenBytes + kSuffix.size() &&
        file.starts_with(name) && file[name.size()] == '.' && file.ends_with(kSuffix) &&
        isToken(file.substr(name.size() + 1, 2 * kTokenBytes)))
      ::unlink((dir + entry.Name).c_str());
  }
}

}  // namespace

Result<CorpusState> ReadCorpusState(DB& db) {
  auto failed = [](const Error& err) { return FailWrap(err, "read corpus state"); };
  // One snapshot for all of it, or the caller's transaction.
  std::optional<Tx> tx;
  if (!db.InTransaction()) {
    auto begun = db.Begin();
    if (!begun)
      return failed(begun.error());
    tx.emplace(std::move(*begun));
  }
  CorpusState state;
  auto stamp = db.Meta(meta::kCorpusStamp);
  if (!stamp)
    return failed(stamp.error());
  if (*stamp)
    state.Kept = parseStamp(**stamp);
  auto changes = db.Meta(meta::kCorpusChanges);
  if (!changes)
    return failed(changes.error());
  state.Changes = changes->value_or("");
  auto last = db.LastTransactionID();
  if (!last)
    return failed(last.error());
  state.LastID = *last;
  auto triggers = db.Prepare(
      "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' "
      "AND name IN ('corpus_rows_removed', 'corpus_rows_changed')");
  if (!triggers)
    return failed(triggers.error());
  auto row = triggers->Step();
  if (!row)
    return failed(row.error());
  state.Guarded = *row && triggers->Int(0) == 2;
  return state;
}

Result<CorpusStamp> NewCorpusStamp(int64_t covered) {
  unsigned char bytes[kTokenBytes];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return std::unexpected(OSError("getrandom", "", errno));
    }
    got += static_cast<std::size_t>(n);
  }
  CorpusStamp stamp{.Covered = covered};
  for (const unsigned char b : bytes)
    stamp.Token += fmt::format("{:02x}", b);
  return stamp;
}

Result<bool> KeepCorpusStamp(std::string_view indexPath, const CorpusState& since,
                             const CorpusStamp& stamp, const std::stop_token& stop) {
  sqlite3* handle = nullptr;
  const std::string file(indexPath);
  if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    Error err{handle != nullptr ? sqlite3_errmsg(handle) : "out of memory"};
    sqlite3_close(handle);
    return std::unexpected(err);
  }
  DB db(handle);
  sqlite3_busy_handler(handle, waitBriefly, const_cast<std::stop_token*>(&stop));
  bool kept = false;
  {
    auto tx = db.Begin();
    if (!tx)
      return std::unexpected(tx.error());
    // Read and written under one lock: no row changes in between.
    auto now = ReadCorpusState(db);
    if (!now)
      return std::unexpected(now.error());
    if (now->Guarded && now->Changes == since.Changes && now->LastID >= stamp.Covered) {
      auto set = db.SetMeta(meta::kCorpusStamp, formatStamp(stamp));
      if (!set)
        return std::unexpected(set.error());
      auto committed = tx->Commit();
      if (!committed)
        return std::unexpected(committed.error());
      kept = true;
    }
  }
  auto closed = db.Close();
  if (!closed)
    return std::unexpected(closed.error());
  return kept;
}

Result<bool> KeepSearchCorpus(DB& db, const std::string& keptPath, int64_t keepFrom) {
  auto failed = [](const Error& err) { return FailWrap(err, "keep search corpus"); };
  auto tx = db.Begin();
  if (!tx)
    return failed(tx.error());
  auto state = ReadCorpusState(db);
  if (!state)
    return failed(state.error());
  if (!state->Guarded)
    return false;
  SearchCorpus corpus;
  if (state->Kept) {
    auto loaded = SearchCorpus::Load(keptPath, *state);
    if (loaded)
      corpus = std::move(*loaded);
  }
  if (state->LastID - corpus.LastID() < keepFrom)
    return false;
  {
    // Read past the page cache, which would otherwise fill with the table
    // beside the corpus.
    int64_t was = 0;
    {
      auto size = db.Prepare("PRAGMA cache_size");
      if (!size)
        return failed(size.error());
      auto row = size->Step();
      if (!row)
        return failed(row.error());
      was = *row ? size->Int(0) : -2000;
    }
    if (auto small = db.Exec("PRAGMA cache_size = -2048"); !small)
      return failed(small.error());
    // The pages the cache let go of, given back rather than held beside it.
    ::malloc_trim(0);
    const Status read = corpus.Extend(db);
    if (auto back = db.Exec(fmt::format("PRAGMA cache_size = {}", was)); !back)
      return failed(back.error());
    if (!read)
      return failed(read.error());
  }
  auto stamp = NewCorpusStamp(state->LastID);
  if (!stamp)
    return failed(stamp.error());
  if (auto saved = corpus.Save(keptPath, *stamp); !saved)
    return failed(saved.error());
  if (auto set = db.SetMeta(meta::kCorpusStamp, formatStamp(*stamp)); !set)
    return failed(set.error());
  if (auto committed = tx->Commit(); !committed)
    return failed(committed.error());
  return true;
}

Status SearchCorpus::Save(const std::string& path, const CorpusStamp& stamp,
                          const std::stop_token& stop) const {
  // The rows up to the stamp's id, and of the blocks the part they use.
  const auto rows = static_cast<std::size_t>(
      std::upper_bound(ids_.begin(), ids_.end(), stamp.Covered) - ids_.begin());
  std::vector<blockHead> heads;
  uint64_t blockBytes = 0;
  for (std::size_t i = 0; i < blocks_.size() && blocks_[i].firstRow < rows; ++i) {
    const std::size_t next = i + 1 < blocks_.size() ? blocks_[i + 1].firstRow : ids_.size();
    const uint32_t size = rows < next ? starts_[rows] : blocks_[i].size;
    heads.push_back({.size = size, .firstRow = blocks_[i].firstRow});
    blockBytes += size;
  }
  std::vector<int64_t> accountIDs(accountNumbers_.size());
  for (const auto& [id, number] : accountNumbers_)
    accountIDs[number] = id;
  std::vector<uint32_t> dateLengths;
  std::string dateText;
  for (const std::string& d : dates_) {
    dateLengths.push_back(static_cast<uint32_t>(d.size()));
    dateText += d;
  }

  header head{};
  std::memcpy(head.magic, kMagic, sizeof kMagic);
  head.version = kVersion;
  head.byteOrder = kByteOrder;
  head.covered = stamp.Covered;
  if (!isToken(stamp.Token))
    return Failf("write {}: bad token", path);
  std::memcpy(head.token, stamp.Token.data(), sizeof head.token);
  head.rows = rows;
  head.accounts = accountIDs.size();
  head.dates = dates_.size();
  head.dateBytes = dateText.size();
  head.blocks = heads.size();
  head.blockBytes = blockBytes;

  // The temporary name carries the token, which no other writer shares.
  removeLeftovers(path);
  const std::string temp = fmt::format("{}.{}.tmp", path, stamp.Token);
  const UniqueFd fd(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd)
    return std::unexpected(OSError("create", temp, errno));
  auto written = [&]() -> Status {
    writer w{.fd = fd.Get(), .path = temp, .stop = stop, .sum = {}};
    // The header's place, filled in last when the sum is known.
    w.sum.Add(&head, sizeof head);
    if (::lseek(fd.Get(), sizeof head, SEEK_SET) < 0)
      return std::unexpected(OSError("seek", temp, errno));
    Status s = w.Write(ids_, rows);
    if (s)
      s = w.Write(starts_, rows);
    if (s)
      s = w.Write(accounts_, rows);
    if (s)
      s = w.Write(dateOf_, rows);
    if (s)
      s = w.Write(accountIDs, accountIDs.size());
    if (s)
      s = w.Write(dateLengths, dateLengths.size());
    if (s)
      s = w.Write(dateText.data(), dateText.size());
    if (s)
      s = w.Write(heads, heads.size());
    for (std::size_t i = 0; s && i < heads.size(); ++i)
      s = w.Write(blocks_[i].bytes.get(), heads[i].size);
    if (!s)
      return s;
    head.checksum = w.sum.Sum();
    if (::pwrite(fd.Get(), &head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
      return std::unexpected(OSError("write", temp, errno));
    if (::fsync(fd.Get()) != 0)
      return std::unexpected(OSError("sync", temp, errno));
    if (::rename(temp.c_str(), path.c_str()) != 0)
      return std::unexpected(OSError("rename", temp, errno));
    return {};
  }();
  if (!written)
    ::unlink(temp.c_str());
  return written;
}

Result<SearchCorpus> SearchCorpus::Load(const std::string& path, const CorpusState& state) {
  auto failed = [&](std::string_view why) { return Failf("load search corpus {}: {}", path, why); };
  if (!state.Kept)
    return failed("the index vouches for no file");
  const CorpusStamp& stamp = *state.Kept;
  // No index stamps a file so (its stamps are read as digits).
  if (stamp.Covered < 0)
    return failed("a negative stamp");
  if (state.LastID < stamp.Covered)
    return failed("the index holds fewer rows than the file covers");
  auto fd = OpenRegularFile(path);
  if (!fd)
    return std::unexpected(fd.error());
  struct stat st {};
  if (::fstat(fd->Get(), &st) != 0)
    return std::unexpected(OSError("stat", path, errno));
  const auto fileBytes = static_cast<uint64_t>(st.st_size);
  header head{};
  if (fileBytes < sizeof head || fileBytes > kMaxFileBytes)
    return failed("not a corpus file");
  ::posix_fadvise(fd->Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  if (auto read = readAll(*fd, &head, sizeof head, path); !read)
    return std::unexpected(read.error());
  if (std::memcmp(head.magic, kMagic, sizeof kMagic) != 0 || head.byteOrder != kByteOrder)
    return failed("not a corpus file");
  if (head.version != kVersion)
    return failed(fmt::format("version {}", head.version));
  if (head.covered != stamp.Covered ||
      std::string_view(head.token, sizeof head.token) != stamp.Token)
    return failed("another stamp");
  // Every size bounded by the file's before anything is allocated.
  const uint64_t rest = fileBytes - sizeof head;
  if (head.rows > std::min<uint64_t>(rest / 20, kMaxRows) || head.accounts > rest / 8 ||
      head.dates > rest / 4 || head.dateBytes > rest || head.blocks > rest / 8 ||
      head.blockBytes > rest)
    return failed("sizes");
  const uint64_t want = head.rows * 20 + head.accounts * 8 + head.dates * 4 + head.dateBytes +
                        head.blocks * 8 + head.blockBytes;
  if (want != rest)
    return failed("sizes");
  const auto rows = static_cast<std::size_t>(head.rows);

  SearchCorpus c;
  checksum sum;
  const uint64_t given = std::exchange(head.checksum, 0);
  sum.Add(&head, sizeof head);
  auto section = [&](void* data, std::size_t n) -> Status {
    auto read = readAll(*fd, data, n, path);
    if (!read)
      return read;
    sum.Add(data, n);
    return {};
  };
  auto array = [&]<class T>(std::vector<T>& v, uint64_t n) {
    v.resize(static_cast<std::size_t>(n));
    return section(v.data(), v.size() * sizeof(T));
  };
  std::vector<int64_t> accountIDs;
  std::vector<uint32_t> dateLengths;
  std::string dateText(static_cast<std::size_t>(head.dateBytes), '\0');
  std::vector<blockHead> heads;
  Status s = array(c.ids_, rows);
  if (s)
    s = array(c.starts_, rows);
  if (s)
    s = array(c.accounts_, rows);
  if (s)
    s = array(c.dateOf_, rows);
  if (s)
    s = array(accountIDs, head.accounts);
  if (s)
    s = array(dateLengths, head.dates);
  if (s)
    s = section(dateText.data(), dateText.size());
  if (s)
    s = array(heads, head.blocks);
  if (!s)
    return std::unexpected(s.error());

  // The blocks: each holds at least a row, in the order of the rows.
  if ((rows == 0) != heads.empty() || (rows > 0 && heads[0].firstRow != 0))
    return failed("blocks");
  uint64_t blockBytes = 0;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    if (heads[i].size == 0 || heads[i].firstRow >= rows ||
        (i > 0 && heads[i].firstRow <= heads[i - 1].firstRow))
      return failed("blocks");
    blockBytes += heads[i].size;
  }
  if (blockBytes != head.blockBytes)
    return failed("blocks");
  c.blocks_.reserve(heads.size());
  for (const blockHead& h : heads) {
    block b{.bytes = std::make_unique_for_overwrite<char[]>(h.size),
            .size = h.size,
            .capacity = h.size,
            .firstRow = h.firstRow};
    if (Status read = section(b.bytes.get(), h.size); !read)
      return std::unexpected(read.error());
    c.blocks_.push_back(std::move(b));
  }
  if (sum.Sum() != given)
    return failed("checksum");

  // Every number within what it indexes.
  for (std::size_t r = 0; r < rows; ++r) {
    if (c.ids_[r] <= (r == 0 ? 0 : c.ids_[r - 1]) || c.accounts_[r] >= head.accounts ||
        c.dateOf_[r] >= head.dates)
      return failed("rows");
  }
  if (rows > 0 && c.ids_.back() > stamp.Covered)
    return failed("rows");
  for (std::size_t i = 0; i < c.blocks_.size(); ++i) {
    const block& b = c.blocks_[i];
    const std::size_t end = i + 1 < c.blocks_.size() ? c.blocks_[i + 1].firstRow : rows;
    if (c.starts_[b.firstRow] != 0)
      return failed("rows");
    for (std::size_t r = b.firstRow; r < end; ++r) {
      const uint32_t stop = r + 1 < end ? c.starts_[r + 1] : b.size;
      if (stop <= c.starts_[r] || stop > b.size || b.bytes[stop - 1] != kSeparator)
        return failed("rows");
    }
  }
  for (std::size_t a = 0; a < accountIDs.size(); ++a)
    if (!c.accountNumbers_.try_emplace(accountIDs[a], static_cast<uint32_t>(a)).second)
      return failed("accounts");
  std::size_t at = 0;
  for (const uint32_t n : dateLengths) {
    if (n > dateText.size() - at)
      return failed("dates");
    std::string d = dateText.substr(at, n);
    at += n;
    if (!c.dateNumbers_.try_emplace(d, static_cast<uint32_t>(c.dates_.size())).second)
      return failed("dates");
    c.dates_.push_back(std::move(d));
  }
  if (at != dateText.size())
    return failed("dates");
  if (rows > 0) {
    c.lastAccount_ = {accountIDs[c.accounts_.back()], c.accounts_.back()};
    c.lastDate_ = c.dateOf_.back();
  }
  c.rank();
  return c;
}

void resealCorpusFile(std::string& bytes) {
  header head{};
  if (bytes.size() < sizeof head)
    return;
  std::memcpy(&head, bytes.data(), sizeof head);
  head.checksum = 0;
  checksum sum;
  sum.Add(&head, sizeof head);
  // The sections as Load reads them, each its own call.
  const uint64_t sections[] = {head.rows * 8,     head.rows * 4,  head.rows * 4,  head.rows * 4,
                               head.accounts * 8, head.dates * 4, head.dateBytes, head.blocks * 8};
  if (head.blocks > bytes.size() / sizeof(blockHead))
    return;
  std::size_t at = sizeof head;
  std::vector<blockHead> heads(static_cast<std::size_t>(head.blocks));
  for (const uint64_t& n : sections) {
    if (n > bytes.size() - at)
      return;
    if (&n == &sections[std::size(sections) - 1] && n > 0)
      std::memcpy(heads.data(), bytes.data() + at, static_cast<std::size_t>(n));
    sum.Add(bytes.data() + at, static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(n);
  }
  for (const blockHead& h : heads) {
    if (h.size > bytes.size() - at)
      return;
    sum.Add(bytes.data() + at, h.size);
    at += h.size;
  }
  head.checksum = sum.Sum();
  std::memcpy(bytes.data(), &head, sizeof head);
}

}  // namespace orvex::store

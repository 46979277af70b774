// The import run: accounts in order, their statement files in order, each
// file recorded together with all of its rows or not at all.
#include "importer/importer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "importer/internal.h"
#include "model/model.h"
#include "parser/balance.h"
#include "parser/statements.h"
#include "store/corpus.h"

namespace orvex::importer {

namespace {

// How much of a description a warning quotes, in code points.
constexpr std::size_t kWarningDescription = 40;

// Beyond this many breaks of one file's balance chain, the rest are one
// line: they share a cause, a misread column.
constexpr std::size_t kChainBreaksShown = 3;

// What a statement's preamble or closing lines say, in normal form: a row
// whose description is one of them and nothing but numbers is no
// transaction.
constexpr std::string_view kBalanceWords[] = {
    "SALDO",
    "SALDO ANTERIOR",
    "SALDO DIA",
    "SALDO INICIAL",
    "SALDO FINAL",
    "ANFANGSSALDO",
    "ENDSALDO",
    "KONTOSTAND",
    "\xC3\x9C"
    "BERTRAG",
    "BALANCE",
    "OPENING BALANCE",
    "CLOSING BALANCE",
    "BALANCE BROUGHT FORWARD",
    "BALANCE CARRIED FORWARD",
    "BROUGHT FORWARD",
    "CARRIED FORWARD",
    "TOTAL",
    "TOTALS",
    "SUBTOTAL",
    "SUMME",
    "SOLDE",
    "SOLDE INITIAL",
    "SOLDE FINAL",
    "ZA\xC4\x8C"
    "ETNO STANJE",
    "KON\xC4\x8C"
    "NO STANJE",
    "STANJE",
};

bool hasLetter(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           static_cast<unsigned char>(c) >= 0x80;
  });
}

// The length of each balance phrase's first word: a description whose first
// word is none of them is no balance line, and most rows are told by its
// length alone.
constexpr auto kBalanceFirstWordSizes = [] {
  std::array<std::size_t, std::size(kBalanceWords)> sizes{};
  for (std::size_t i = 0; i < sizes.size(); ++i)
    sizes[i] = kBalanceWords[i].substr(0, kBalanceWords[i].find(' ')).size();
  return sizes;
}();

// The bytes a balance phrase begins with: the test of most rows.
constexpr auto kBalanceFirstBytes = [] {
  std::array<bool, 256> bytes{};
  for (std::string_view w : kBalanceWords)
    bytes[static_cast<unsigned char>(w[0])] = true;
  return bytes;
}();

bool balanceLine(std::string_view normalized) {
  if (normalized.empty() || !kBalanceFirstBytes[static_cast<unsigned char>(normalized[0])])
    return false;
  const std::string_view first = normalized.substr(0, normalized.find(' '));
  bool candidate = false;
  for (std::size_t i = 0; i < kBalanceFirstWordSizes.size() && !candidate; ++i) {
    candidate = kBalanceFirstWordSizes[i] == first.size() && kBalanceWords[i][0] == first[0] &&
                kBalanceWords[i].starts_with(first);
  }
  if (!candidate)
    return false;
  for (std::string_view word : kBalanceWords) {
    if (normalized.starts_with(word) && !hasLetter(normalized.substr(word.size())))
      return true;
  }
  return false;
}

// Fetched once: OpenSSL looks EVP_sha256() up again on every initialisation,
// which costs more than hashing a fingerprint key.
const EVP_MD* sha256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(ctx_, sha256(), nullptr);
}
Sha256::~Sha256() {
  EVP_MD_CTX_free(ctx_);
}

void Sha256::Update(std::string_view bytes) {
  EVP_DigestUpdate(ctx_, bytes.data(), bytes.size());
}

Sha256::Digest Sha256::Sum() {
  Digest md;
  EVP_DigestFinal_ex(ctx_, md.data(), nullptr);
  EVP_DigestInit_ex(ctx_, sha256(), nullptr);
  return md;
}

std::string Sha256::Hex() {
  std::string out;
  HexInto(Sum(), out);
  return out;
}

void Sha256::HexInto(const Digest& digest, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.resize(2 * digest.size());
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
}

Totals RunReport::Total() const {
  Totals t;
  for (const auto& f : Files) {
    t.Parsed += f.Parsed;
    t.Added += f.New;
    t.Skipped += f.Skipped;
  }
  return t;
}

std::vector<const FileResult*> RunReport::Errs() const {
  std::vector<const FileResult*> errs;
  for (const auto& f : Files) {
    if (f.Err)
      errs.push_back(&f);
  }
  return errs;
}

void fingerprintKeyInto(const parser::RawTxn& row, std::string_view normalized, std::string& out) {
  out.assign(row.Date);
  out.push_back('\0');
  fmt::format_to(std::back_inserter(out), "{}", row.AmountMinor);
  out.push_back('\0');
  out.append(normalized);
}

std::string fingerprintKey(const parser::RawTxn& row) {
  std::string key;
  fingerprintKeyInto(row, model::NormalizeDescription(row.Description), key);
  return key;
}

std::string fingerprint(std::string_view key, int64_t ordinal) {
  // One digest context for the thread: creating one per row costs more than
  // hashing the row.
  thread_local Sha256 sha;
  sha.Update(key);
  sha.Update(std::string_view("\0", 1));
  sha.Update(std::to_string(ordinal));
  return sha.Hex();
}

Result<int64_t> retagRows(store::DB& db, const rules::Engine& engine, std::optional<int64_t> upToID,
                          std::vector<bool>* won) {
  std::vector<store::RuleAssignment> changed;
  if (upToID && *upToID <= 0)
    return 0;
  // Streamed rather than collected: only the changed rows are kept.
  // Order does not matter here, and the table read straight through is the
  // cheapest way to visit every row.
  auto read = db.EachRuleInput(upToID, [&](const model::Transaction& txn) {
    std::optional<std::size_t> index;
    engine.EachMatch(txn.AccountSlug, txn, [&](std::size_t i) {
      index = i;
      return false;
    });
    const config::Rule* rule = index ? &engine.At(*index) : nullptr;
    if (won != nullptr && index)
      (*won)[*index] = true;
    const std::string_view tag = rule != nullptr ? std::string_view(rule->Tag) : "";
    const bool transfer = rule != nullptr && rule->Transfer;
    if (tag != txn.RuleTag || transfer != txn.RuleTransfer) {
      changed.push_back({.ID = txn.ID, .Tag = std::string(tag), .Transfer = transfer});
    }
    return true;
  });
  if (!read)
    return std::unexpected(read.error());
  if (changed.empty())
    return 0;
  auto applied = db.ApplyRuleResults(changed);
  if (!applied)
    return std::unexpected(applied.error());
  return static_cast<int64_t>(changed.size());
}

namespace {

std::string rfc3339(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  const long off = tm.tm_gmtoff;
  if (off == 0)
    return out + "Z";
  const long a = off < 0 ? -off : off;
  return out + fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
}

class commitBatch;

// Stands in for a savepoint around one file: unless released, the file's
// rows and record are taken out again when the mark ends.
class fileMark {
 public:
  fileMark(commitBatch& batch, store::FileStart start) : batch_(&batch), start_(std::move(start)) {}
  fileMark(fileMark&& other) noexcept
      : batch_(std::exchange(other.batch_, nullptr)), start_(std::move(other.start_)) {}
  fileMark(const fileMark&) = delete;
  fileMark& operator=(const fileMark&) = delete;
  fileMark& operator=(fileMark&&) = delete;
  ~fileMark();

  // The file is stored: it stays with the batch.
  void release() { batch_ = nullptr; }

 private:
  commitBatch* batch_;
  store::FileStart start_;
};

// Statement files are committed in batches. Each file is marked inside the
// batch's transaction (fileMark), so it is stored whole or not at all; the batch
// commits once it is due (Options) and at the end of each account. A commit
// per file cost four fsyncs and rewrote about one index page per row (the
// fingerprints are hashes): a first import of a million rows took four times
// as long. Batches of a fixed size still rewrite nearly every page of the
// fingerprint index each, so the writes grew with the square of the rows;
// batches that grow with the index keep them linear. A crash undoes at most
// the last batch: its files are recorded nowhere, so the next import reads
// them again.
//
// A file is not a savepoint of its own: SQLite would copy every page the
// file changes into the savepoint's journal before changing it, and a file's
// rows land all over the fingerprint index (a fifth of the import's time and
// the whole index in memory once more). A file that fails is taken out by
// hand instead (fileMark).
class commitBatch {
 public:
  commitBatch(store::DB& db, std::vector<FileResult>& files, const Options& options, int64_t stored)
      : db_(db), files_(files), options_(options), stored_(stored) {}
  commitBatch(const commitBatch&) = delete;
  commitBatch& operator=(const commitBatch&) = delete;
  ~commitBatch() {
    try {
      (void)end();
    } catch (...) {
      // Out of memory: the cache keeps its size until the connection closes.
    }
  }

  // Opens the batch's transaction unless it is open.
  Status begin() {
    if (tx_)
      return {};
    // A batch holds at least as many rows as stored before it (due), so
    // it touches the whole fingerprint index: a cache that holds it does not
    // write pages out early only to read them back (a million rows in 72
    // files: 214,000 writes and 128,000 reads of pages before, 150,000 and
    // 65,000 after).
    if (auto sized = db_.SizePageCacheFor(stored_); !sized)
      return std::unexpected(sized.error());
    auto tx = db_.Begin();
    if (!tx)
      return std::unexpected(tx.error());
    tx_.emplace(std::move(*tx));
    began_ = std::chrono::steady_clock::now();
    rows_ = 0;
    return {};
  }

  // Where a file of the open transaction starts from.
  Result<fileMark> mark(int64_t accountID, std::string_view path) {
    auto start = db_.ReadFileStart(accountID, path);
    if (!start)
      return std::unexpected(start.error());
    return fileMark(*this, std::move(*start));
  }

  // Takes a failed file out of the open transaction. When that fails too,
  // the whole transaction goes: the caller finds none open and fails the
  // batch's files with it.
  void undo(const store::FileStart& start) noexcept {
    // SQLite rolled it all back by itself.
    if (!tx_ || !db_.InTransaction())
      return;
    bool undone = false;
    try {
      undone = db_.UndoFile(start).has_value();
    } catch (...) {
      // Out of memory: as if the undo had failed.
    }
    if (!undone)
      tx_.reset();
  }

  // files[index] is stored in the open transaction.
  void add(std::size_t index, int64_t rows) {
    pending_.push_back(index);
    rows_ += rows;
  }

  bool due() const {
    if (!tx_ || static_cast<double>(rows_) < options_.BatchGrowth * static_cast<double>(stored_))
      return false;
    return rows_ >= options_.BatchRows ||
           std::chrono::steady_clock::now() - began_ >= options_.BatchTime;
  }

  // When the commit fails, nothing of the batch is stored: its files fail.
  void commit() {
    if (!tx_)
      return;
    auto committed = tx_->Commit();
    if (!committed) {
      fail(committed.error());
    } else {
      stored_ += rows_;
    }
    tx_.reset();
    pending_.clear();
  }

  // After the last batch: the page cache goes back to its usual size.
  Status end() { return db_.SizePageCacheFor(0); }

  // SQLite rolled the whole transaction back by itself (a full disk, an I/O
  // error): the files stored in it are gone with it.
  void lostWith(const Error& err) {
    fail(err);
    tx_.reset();
    pending_.clear();
  }

 private:
  void fail(const Error& err) {
    for (std::size_t i : pending_) {
      files_[i].Err = err;
      files_[i].New = 0;
      files_[i].Skipped = 0;
    }
  }

  store::DB& db_;
  std::vector<FileResult>& files_;
  const Options& options_;
  std::optional<store::Tx> tx_;
  std::vector<std::size_t> pending_;
  int64_t rows_ = 0;
  int64_t stored_;  // rows in the index before the batch, about
  std::chrono::steady_clock::time_point began_;
};

fileMark::~fileMark() {
  if (batch_)
    batch_->undo(start_);
}

// The record of the last full rule pass: the engine's digest and the last
// row it covered. While the record matches, every stored row holds the
// result this engine gives it (rows are never changed or removed, and a
// trigger drops the record when any rule result is written), so a pass would
// change nothing. account.toml plays no part: a stored row keeps its
// account, and the engine sees only the account's slug.
std::string rulePass(const rules::Engine& engine, int64_t lastID) {
  return fmt::format("{} up to {}", engine.Digest(), lastID);
}

// Records the pass that now covers every row, unless recorded already.
Status recordPass(store::DB& db, const rules::Engine& engine,
                  const std::optional<std::string>& recorded) {
  auto last = db.LastTransactionID();
  if (!last)
    return std::unexpected(last.error());
  const std::string pass = rulePass(engine, *last);
  if (recorded == pass)
    return {};
  return db.SetMeta(store::meta::kRulePass, pass);
}

struct Context {
  std::string_view root;
  store::DB& db;
  const rules::Engine& engine;
  const Options& options;
  std::vector<FileResult>& files;
  commitBatch& batch;
  std::vector<bool>& won;  // the rules that gave a parsed row its result
};

// A file's rows on their way from the parser into the index: each gets its
// place, its fingerprint and its rule result, and goes in with the rest of
// its chunk. The file is marked and recorded when the first rows arrive (at
// the end for a file without rows), and nothing of it stays unless finish
// releases the mark: a parse, a check or a store that fails after the first
// chunks went in takes them out again.
class fileRows final : public parser::RowSink {
 public:
  fileRows(Context& ctx, const config::Account& account, int64_t accountID, const std::string& rel,
           const std::string& sum)
      : ctx_(ctx),
        account_(account),
        accountID_(accountID),
        rel_(rel),
        sum_(sum),
        chain_(account.Digits()) {}

  Status Take(std::span<parser::RawTxn> rows) override;
  void State(const parser::Stated& stated) override;
  // Stores what is left and keeps the file: its counts go into res.
  Status finish(FileResult& res);
  // Undoes what was stored of the file.
  void discard() { mark_.reset(); }
  std::vector<std::string>& warnings() { return chain_.Warnings(); }
  int64_t count() const { return position_; }
  // The warnings of the rows as a whole: none, empty descriptions, rows
  // that are a statement's balance lines.
  void rowWarnings(std::vector<std::string>& out) const;

 private:
  Status open();
  Status flush();
  // What the file's rows come to, row by row.
  void tally(const parser::RawTxn& row);

  Context& ctx_;
  const config::Account& account_;
  int64_t accountID_;
  const std::string& rel_;
  const std::string& sum_;
  std::optional<fileMark> mark_;
  int64_t fileID_ = 0;
  // What the rows come to; their first and last balance give the balances
  // before and after the file, unless the parser states them.
  model::Statement facts_;
  bool beyond_ = false;  // the sum left 64 bits
  parser::Stated stated_;
  // The records of one insert statement, reused.
  std::vector<model::Transaction> chunk_;
  std::size_t n_ = 0;
  int64_t position_ = 0;  // rows so far
  int64_t added_ = 0;
  keyOrdinals ordinals_;
  parser::BalanceChain chain_;
  std::string normalized_;
  std::string key_;
  // Rows without a description and rows like balance lines, with the first.
  struct oddRows {
    int64_t count = 0;
    std::string first;  // its date and amount, or description
  } blank_, balanceLines_;
};

void fileRows::rowWarnings(std::vector<std::string>& out) const {
  const bool csv = account_.Parser == "csv";
  if (position_ == 0) {
    out.push_back(csv ? "holds no transactions; if it should, check skip_rows, skip and "
                        "skip_last_rows in [csv], or run orvex check"
                      : "holds no transactions");
    return;
  }
  if (blank_.count > 0) {
    out.push_back(fmt::format("{} with an empty description, the first {}{}",
                              blank_.count == 1 ? "1 row" : fmt::format("{} rows", blank_.count),
                              blank_.first, csv ? "; check the description column in [csv]" : ""));
  }
  if (balanceLines_.count > 0) {
    out.push_back(fmt::format(
        "{} like a statement's balance line, not a transaction, the first {}{}",
        balanceLines_.count == 1 ? "1 row looks" : fmt::format("{} rows look", balanceLines_.count),
        balanceLines_.first,
        csv ? "; leave such rows out with skip or skip_last_rows in [csv]" : ""));
  }
}

Status fileRows::open() {
  auto begun = ctx_.batch.begin();
  if (!begun)
    return begun;
  auto mark = ctx_.batch.mark(accountID_, rel_);
  if (!mark)
    return std::unexpected(mark.error());
  mark_.emplace(std::move(*mark));
  const std::time_t now = ctx_.options.Now ? ctx_.options.Now() : std::time(nullptr);
  auto fileID = ctx_.db.SourceFile(accountID_, rel_, sum_, rfc3339(now));
  if (!fileID)
    return std::unexpected(fileID.error());
  fileID_ = *fileID;
  chunk_.resize(store::DB::kInsertChunk);
  for (auto& txn : chunk_) {
    txn.AccountID = accountID_;
    txn.SourceFileID = *fileID;
  }
  return {};
}

void fileRows::tally(const parser::RawTxn& row) {
  ++facts_.Rows;
  int64_t sum = 0;
  if (!beyond_ && __builtin_add_overflow(facts_.Sum.value_or(0), row.AmountMinor, &sum))
    beyond_ = true;
  facts_.Sum = sum;
  if (facts_.FirstDate.empty() || row.Date < facts_.FirstDate)
    facts_.FirstDate = row.Date;
  if (row.Date > facts_.LastDate)
    facts_.LastDate = row.Date;
  if (row.BalanceMinor) {
    int64_t before = 0;
    if (!facts_.Closing && !__builtin_sub_overflow(*row.BalanceMinor, row.AmountMinor, &before))
      facts_.Opening = before;
    facts_.Closing = row.BalanceMinor;
  }
}

void fileRows::State(const parser::Stated& stated) {
  if (!stated.From.empty() && !stated.To.empty()) {
    stated_.From = stated.From;
    stated_.To = stated.To;
  }
  if (stated.Opening)
    stated_.Opening = stated.Opening;
  if (stated.Closing)
    stated_.Closing = stated.Closing;
}

Status fileRows::flush() {
  auto inserted = ctx_.db.InsertTransactions(std::span(chunk_).first(n_));
  if (!inserted)
    return std::unexpected(inserted.error());
  added_ += *inserted;
  n_ = 0;
  return {};
}

Status fileRows::Take(std::span<parser::RawTxn> rows) {
  if (!mark_) {
    if (auto opened = open(); !opened)
      return opened;
  }
  thread_local Sha256 sha;
  for (auto& row : rows) {
    chain_.See(row);
    tally(row);
    auto& txn = chunk_[n_];
    // A rebuild finds the row again by its place when its fields changed.
    txn.Position = position_++;
    // One normal form of the description for the fingerprint and the rules.
    model::NormalizeDescriptionInto(row.Description, normalized_);
    if (normalized_.empty()) {
      if (blank_.count++ == 0)
        blank_.first =
            fmt::format("{} {}", row.Date, model::FormatMinor(row.AmountMinor, account_.Digits()));
    } else if (balanceLine(normalized_)) {
      if (balanceLines_.count++ == 0)
        balanceLines_.first =
            fmt::format("{} {}", row.Date, Quote(ClipRunes(row.Description, kWarningDescription)));
    }
    // The fingerprint of the key's first occurrence doubles as the key's
    // digest: only a repeated key costs a second hash.
    fingerprintKeyInto(row, normalized_, key_);
    const std::size_t keyEnd = key_.size();
    key_.push_back('\0');
    key_.push_back('0');
    sha.Update(key_);
    const Sha256::Digest first = sha.Sum();
    keyDigest digest;
    std::memcpy(&digest.Hi, first.data(), sizeof digest.Hi);
    std::memcpy(&digest.Lo, first.data() + sizeof digest.Hi, sizeof digest.Lo);
    const int64_t ordinal = ordinals_.next(digest);
    if (ordinal == 0) {
      Sha256::HexInto(first, txn.Fingerprint);
    } else {
      txn.Fingerprint = fingerprint(std::string_view(key_).substr(0, keyEnd), ordinal);
    }
    txn.Date = std::move(row.Date);
    txn.Description = std::move(row.Description);
    txn.AmountMinor = row.AmountMinor;
    txn.Counterparty = std::move(row.Counterparty);
    txn.Type = std::move(row.Type);
    txn.BalanceMinor = row.BalanceMinor;
    if (const auto rule = ctx_.engine.FirstNormalized(account_.Slug, txn, normalized_)) {
      const config::Rule& r = ctx_.engine.At(*rule);
      ctx_.won[*rule] = true;
      txn.RuleTag = r.Tag;
      txn.RuleTransfer = r.Transfer;
    } else {
      txn.RuleTag.clear();
      txn.RuleTransfer = false;
    }
    if (++n_ == chunk_.size()) {
      if (auto flushed = flush(); !flushed)
        return flushed;
    }
  }
  return {};
}

Status fileRows::finish(FileResult& res) {
  if (!mark_) {
    if (auto opened = open(); !opened)
      return opened;
  }
  if (auto flushed = flush(); !flushed)
    return flushed;
  facts_.Path = rel_;
  facts_.From = stated_.From;
  facts_.To = stated_.To;
  if (stated_.Opening)
    facts_.Opening = stated_.Opening;
  if (stated_.Closing)
    facts_.Closing = stated_.Closing;
  if (beyond_)
    facts_.Sum.reset();
  else if (!facts_.Sum)
    facts_.Sum = 0;
  if (auto recorded = ctx_.db.RecordStatement(fileID_, facts_); !recorded)
    return recorded;
  mark_->release();
  res.New = added_;
  res.Skipped = position_ - added_;
  return {};
}

// Parses the open file from its first byte into rows and makes sure that
// the bytes parsed are the bytes whose checksum is sum: a built-in parser's
// bytes are hashed as it reads them; a file that an outside program reads by
// its path is hashed again once the program has ended. A statement replaced
// or rewritten meanwhile (a download finishing, a sync tool) fails this run
// and is read again by the next.
Status parseSame(parser::Parser& parser, const config::Account& account, const std::string& path,
                 UniqueFd fd, const std::string& sum, parser::RowSink& rows) {
  if (auto st = Rewind(fd, path); !st)
    return st;
  Sha256 sha;
  parser::Statement file(path, std::move(fd),
                         [&sha](std::string_view bytes) { sha.Update(bytes); });
  auto parsed = parser.Parse(file, account, rows);
  if (!parsed)
    return parsed;
  std::string read;
  if (file.ReadByProgram()) {
    auto again = checksum(path);
    if (!again)
      return std::unexpected(again.error());
    read = std::move(*again);
  } else {
    if (auto st = file.Drain(); !st)
      return st;
    read = sha.Hex();
  }
  if (read != sum)
    return Failf("{}: file changed while it was read", path);
  return {};
}

// Appends the file's result to ctx.files.
void importFile(Context& ctx, const config::Account& account, int64_t accountID,
                parser::Parser& parser, const std::string& path) {
  FileResult& res = ctx.files.emplace_back();
  res.Account = account.Slug;
  std::string rel;
  if (!RelPath(ctx.root, path, rel))
    rel = path;
  res.Path = rel;

  // One descriptor for the checksum and the parse: a statement replaced by
  // rename in between is not seen at all, one rewritten in place is.
  auto fd = OpenRegularFile(path);
  if (!fd) {
    res.Err = fd.error();
    return;
  }
  auto sum = checksumOf(*fd, path);
  if (!sum) {
    res.Err = sum.error();
    return;
  }
  if (!ctx.options.Force) {
    auto stored = ctx.db.SourceFileState(accountID, rel);
    if (!stored) {
      res.Err = stored.error();
      return;
    }
    // A file read by a build that did not record what it states is read
    // once more for it; its rows are stored already.
    if (*stored && (*stored)->SHA == *sum && (*stored)->Recorded)
      return;
  }

  fileRows rows(ctx, account, accountID, rel, *sum);
  Status stored;
  try {
    stored = parseSame(parser, account, path, std::move(*fd), *sum, rows);
    if (stored) {
      // Parsed whole: its count and warnings hold even if storing it fails.
      res.Parsed = rows.count();
      if (const auto* warner = dynamic_cast<const parser::Warner*>(&parser))
        res.Warnings = warner->Warnings();
      std::vector<std::string>& breaks = rows.warnings();
      for (std::size_t i = 0; i < breaks.size() && i < kChainBreaksShown; ++i)
        res.Warnings.push_back(std::move(breaks[i]));
      if (breaks.size() > kChainBreaksShown) {
        res.Warnings.push_back(fmt::format(
            "the balance chain breaks at {} more rows; when it breaks at most rows, an amount or "
            "balance column is misread (check decimal, invert and the debit and credit columns)",
            breaks.size() - kChainBreaksShown));
      }
      rows.rowWarnings(res.Warnings);
      stored = rows.finish(res);
    }
  } catch (const std::bad_alloc&) {
    stored = Failf("{}: out of memory", path);
  }
  if (stored) {
    ctx.batch.add(ctx.files.size() - 1, res.Parsed);
    return;
  }
  res.Err = stored.error();
  rows.discard();
  if (!ctx.db.InTransaction())
    ctx.batch.lostWith(*res.Err);
}

}  // namespace

RunOutcome Run(std::string_view root, store::DB& db, const std::vector<config::Account>& accounts,
               const rules::Engine& engine, const Options& options) {
  RunOutcome out;
  // The rows go in with the ids of the account and file records this run
  // reads or makes. First, so that the keys are checked again only once
  // every transaction below has ended.
  const store::ForeignKeysOff unchecked = db.UncheckForeignKeys();
  // Before the batch, so that it ends after the batch's transaction.
  auto lock = db.LockExclusive();
  if (!lock) {
    out.Err = lock.error();
    return out;
  }
  // Rows inserted by this run get their rule results from this engine; the
  // final retag need only look at the rows that were there before.
  auto before = db.LastTransactionID();
  if (!before) {
    out.Err = before.error();
    return out;
  }
  commitBatch batch(db, out.Result.Files, options, *before);
  std::vector<bool> won(engine.Size(), false);
  Context ctx{root, db, engine, options, out.Result.Files, batch, won};
  auto recorded = db.Meta(store::meta::kRulePass);
  if (!recorded) {
    out.Err = recorded.error();
    return out;
  }
  // The files are counted first for the progress, which a listing costs
  // little beside parsing; a folder that cannot be listed fails below.
  int total = 0;
  int done = 0;
  if (options.Progress) {
    for (const auto& account : accounts) {
      if (auto files = parser::StatementFiles(account); files)
        total += static_cast<int>(files->size());
    }
  }
  for (const auto& account : accounts) {
    model::Account row{.ID = 0,
                       .Slug = account.Slug,
                       .Name = account.Name,
                       .Currency = account.Currency,
                       .MinorDigits = account.Digits()};
    auto id = db.UpsertAccount(row);
    if (!id) {
      out.Err = id.error();
      return out;
    }
    auto parser = parser::For(account);
    if (!parser) {
      out.Result.Files.push_back(
          FileResult{.Account = account.Slug, .Path = account.Slug, .Err = parser.error()});
      continue;
    }
    auto files = parser::StatementFiles(account);
    if (!files) {
      out.Err = files.error();
      return out;
    }
    for (const auto& path : *files) {
      if (options.Progress) {
        std::string rel;
        if (!RelPath(root, path, rel))
          rel = path;
        options.Progress(++done, std::max(total, done), rel);
      }
      importFile(ctx, account, *id, **parser, path);
      if (batch.due())
        batch.commit();
    }
    batch.commit();
  }
  if (auto ended = batch.end(); !ended) {
    out.Err = ended.error();
    return out;
  }
  // The rows stored before this run hold this engine's results already when
  // the last full pass was this engine's and covered them all: an unchanged
  // import then ends without writing anything.
  const bool fullPass = *before == 0 || *recorded != rulePass(engine, *before);
  if (*recorded != rulePass(engine, *before)) {
    auto retagged = retagRows(db, engine, *before, &won);
    if (!retagged) {
      out.Err = retagged.error();
      return out;
    }
    out.Result.Retagged = *retagged;
    if (*retagged > 0)
      recorded->reset();
  }
  if (auto recordedNow = recordPass(db, engine, *recorded); !recordedNow) {
    out.Err = recordedNow.error();
    return out;
  }
  if (fullPass)
    out.Result.RulesWon = std::move(won);
  // The kept sums take in what this run changed; a run that changed nothing
  // leaves them, and the index, as they were.
  if (out.Result.Total().Added > 0 || out.Result.Retagged > 0) {
    if (auto kept = db.RefreshSums(); !kept) {
      out.Err = kept.error();
      return out;
    }
  }
  // Without the file the browser reads the rows itself, as it does with a
  // file it cannot use: a failure here fails nothing.
  if (!options.KeepCorpus.empty() && out.Result.Total().Added > 0)
    (void)store::KeepSearchCorpus(db, options.KeepCorpus, options.KeepCorpusFrom);
  return out;
}

Result<int64_t> Retag(store::DB& db, const rules::Engine& engine) {
  auto lock = db.LockExclusive();
  if (!lock)
    return std::unexpected(lock.error());
  auto recorded = db.Meta(store::meta::kRulePass);
  if (!recorded)
    return std::unexpected(recorded.error());
  auto retagged = retagRows(db, engine);
  if (!retagged)
    return retagged;
  // A pass that wrote dropped the record; one that wrote nothing keeps it.
  if (*retagged > 0)
    recorded->reset();
  auto recordedNow = recordPass(db, engine, *recorded);
  if (!recordedNow)
    return std::unexpected(recordedNow.error());
  if (*retagged > 0) {
    auto kept = db.RefreshSums();
    if (!kept)
      return std::unexpected(kept.error());
  }
  return retagged;
}

}  // namespace orvex::importer

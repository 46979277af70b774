// The import run: accounts in order, their statement files in order, each
// file recorded together with all of its rows or not at all.
#include "importer/importer.h"

#include <chrono>
#include <ctime>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "importer/internal.h"
#include "model/model.h"

namespace orvex::importer {

namespace {

// How much of a description a balance-chain warning quotes, in code points.
constexpr std::size_t kWarningDescription = 40;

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

std::string Sha256::Hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_, md, &len);
  EVP_DigestInit_ex(ctx_, sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * len, '0');
  for (unsigned int i = 0; i < len; ++i) {
    out[2 * i] = kHex[md[i] >> 4];
    out[2 * i + 1] = kHex[md[i] & 15];
  }
  return out;
}

Totals Result::Total() const {
  Totals t;
  for (const auto& f : Files) {
    t.Parsed += f.Parsed;
    t.Added += f.New;
    t.Skipped += f.Skipped;
  }
  return t;
}

std::vector<const FileResult*> Result::Errs() const {
  std::vector<const FileResult*> errs;
  for (const auto& f : Files) {
    if (f.Err)
      errs.push_back(&f);
  }
  return errs;
}

std::string truncate(std::string_view text, std::size_t n) {
  const std::string_view head = PrefixRunes(text, n);
  if (head.size() == text.size())
    return std::string(text);
  return std::string(head) + "\u2026";
}

std::string fingerprintKey(const parser::RawTxn& row) {
  thread_local std::string normalized;
  model::NormalizeDescriptionInto(row.Description, normalized);
  return fmt::format("{}{}{}{}{}", row.Date, '\0', row.AmountMinor, '\0', normalized);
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

std::vector<std::string> checkBalances(const std::vector<parser::RawTxn>& rows, int digits) {
  std::vector<std::string> warnings;
  const parser::RawTxn* ref = nullptr;
  for (const auto& row : rows) {
    if (!row.BalanceMinor)
      continue;
    if (ref) {
      int64_t expected = 0;
      const bool beyond = __builtin_add_overflow(*ref->BalanceMinor, row.AmountMinor, &expected);
      if (beyond || expected != *row.BalanceMinor) {
        const std::string sum = beyond ? "exceeds the representable range"
                                       : "is " + model::FormatMinor(expected, digits);
        warnings.push_back(fmt::format(
            "balance chain breaks at {} {}: statement says {}, previous balance plus amount {}",
            row.Date, Quote(truncate(row.Description, kWarningDescription)),
            model::FormatMinor(*row.BalanceMinor, digits), sum));
      }
    }
    ref = &row;
  }
  return warnings;
}

std::vector<std::string> CheckBalances(const std::vector<parser::RawTxn>& rows, int digits) {
  return checkBalances(rows, digits);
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

  // Opens the batch's transaction unless it is open.
  Status begin() {
    if (tx_)
      return {};
    auto tx = db_.Begin();
    if (!tx)
      return std::unexpected(tx.error());
    tx_.emplace(std::move(*tx));
    began_ = std::chrono::steady_clock::now();
    rows_ = 0;
    return {};
  }

  // Where a file of the open transaction starts from.
  orvex::Result<fileMark> mark(int64_t accountID, std::string_view path) {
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
constexpr std::string_view kRulePass = "rule_pass";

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
  return db.SetMeta(kRulePass, pass);
}

struct Context {
  std::string_view root;
  store::DB& db;
  const rules::Engine& engine;
  const Options& options;
  std::vector<FileResult>& files;
  commitBatch& batch;
};

// Records the file and inserts its rows under one mark; on any failure
// nothing of the file stays and the next import tries it again.
Status storeRows(Context& ctx, const config::Account& account, int64_t accountID,
                 std::vector<parser::RawTxn>& rows, const std::string& rel, const std::string& sum,
                 FileResult& res) {
  auto begun = ctx.batch.begin();
  if (!begun)
    return begun;
  auto mark = ctx.batch.mark(accountID, rel);
  if (!mark)
    return std::unexpected(mark.error());
  const std::time_t now = ctx.options.Now ? ctx.options.Now() : std::time(nullptr);
  auto fileID = ctx.db.SourceFile(accountID, rel, sum, rfc3339(now));
  if (!fileID)
    return std::unexpected(fileID.error());

  std::unordered_map<std::string, int64_t> seen;
  seen.reserve(rows.size());
  // Rows go to the index a chunk at a time; the records are reused.
  std::vector<model::Transaction> chunk(store::DB::kInsertChunk);
  for (auto& txn : chunk) {
    txn.AccountID = accountID;
    txn.SourceFileID = *fileID;
  }
  std::size_t n = 0;
  int64_t added = 0;
  auto flush = [&]() -> Status {
    auto inserted = ctx.db.InsertTransactions(std::span(chunk).first(n));
    if (!inserted)
      return std::unexpected(inserted.error());
    added += *inserted;
    n = 0;
    return {};
  };
  int64_t position = 0;
  for (auto& row : rows) {
    auto& txn = chunk[n];
    // A rebuild finds the row again by its place when its fields changed.
    txn.Position = position++;
    std::string key = fingerprintKey(row);
    auto [it, fresh] = seen.try_emplace(std::move(key), 0);
    const int64_t ordinal = it->second++;
    txn.Fingerprint = fingerprint(it->first, ordinal);
    txn.Date = std::move(row.Date);
    txn.Description = std::move(row.Description);
    txn.AmountMinor = row.AmountMinor;
    txn.Counterparty = std::move(row.Counterparty);
    txn.Type = std::move(row.Type);
    txn.BalanceMinor = row.BalanceMinor;
    auto applied = ctx.engine.ApplyTxn(account.Slug, txn);
    txn.RuleTag = std::move(applied.Tag);
    txn.RuleTransfer = applied.Transfer;
    if (++n == chunk.size()) {
      if (auto flushed = flush(); !flushed)
        return flushed;
    }
  }
  if (auto flushed = flush(); !flushed)
    return flushed;
  mark->release();
  res.New = added;
  res.Skipped = static_cast<int64_t>(rows.size()) - added;
  return {};
}

// Parses the open file from its first byte and makes sure that the bytes
// parsed are the bytes whose checksum is sum: a built-in parser's bytes are
// hashed as it reads them; a file that an outside program reads by its path
// is hashed again once the program has ended. A statement replaced or
// rewritten meanwhile (a download finishing, a sync tool) fails this run and
// is read again by the next.
orvex::Result<std::vector<parser::RawTxn>> parseSame(parser::Parser& parser,
                                                     const config::Account& account,
                                                     const std::string& path, UniqueFd fd,
                                                     const std::string& sum) {
  if (auto st = Rewind(fd, path); !st)
    return std::unexpected(st.error());
  Sha256 sha;
  parser::Statement file(path, std::move(fd),
                         [&sha](std::string_view bytes) { sha.Update(bytes); });
  auto rows = parser.Parse(file, account);
  if (!rows)
    return rows;
  std::string parsed;
  if (file.ReadByProgram()) {
    auto again = checksum(path);
    if (!again)
      return std::unexpected(again.error());
    parsed = std::move(*again);
  } else {
    if (auto st = file.Drain(); !st)
      return std::unexpected(st.error());
    parsed = sha.Hex();
  }
  if (parsed != sum)
    return Failf("{}: file changed while it was read", path);
  return rows;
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
    auto stored = ctx.db.SourceFileSHA(accountID, rel);
    if (!stored) {
      res.Err = stored.error();
      return;
    }
    if (*stored == *sum)
      return;
  }
  auto rows = parseSame(parser, account, path, std::move(*fd), *sum);
  if (!rows) {
    res.Err = rows.error();
    return;
  }
  res.Parsed = static_cast<int64_t>(rows->size());
  if (const auto* warner = dynamic_cast<const parser::Warner*>(&parser)) {
    res.Warnings = warner->Warnings();
  }
  for (auto& w : checkBalances(*rows, account.Digits()))
    res.Warnings.push_back(std::move(w));

  Status stored;
  try {
    stored = storeRows(ctx, account, accountID, *rows, rel, *sum, res);
  } catch (const std::bad_alloc&) {
    // The file was taken out again on the way out.
    stored = Failf("{}: out of memory", path);
  }
  if (stored) {
    ctx.batch.add(ctx.files.size() - 1, res.Parsed);
    return;
  }
  res.Err = stored.error();
  if (!ctx.db.InTransaction())
    ctx.batch.lostWith(*res.Err);
}

}  // namespace

RunOutcome Run(std::string_view root, store::DB& db, const std::vector<config::Account>& accounts,
               const rules::Engine& engine, const Options& options) {
  RunOutcome out;
  // First, so that it ends last: after the batch's transaction.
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
  Context ctx{root, db, engine, options, out.Result.Files, batch};
  auto recorded = db.Meta(kRulePass);
  if (!recorded) {
    out.Err = recorded.error();
    return out;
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
    auto files = statementFiles(account);
    if (!files) {
      out.Err = files.error();
      return out;
    }
    for (const auto& path : *files) {
      importFile(ctx, account, *id, **parser, path);
      if (batch.due())
        batch.commit();
    }
    batch.commit();
  }
  // The rows stored before this run hold this engine's results already when
  // the last full pass was this engine's and covered them all: an unchanged
  // import then ends without writing anything.
  if (*recorded != rulePass(engine, *before)) {
    auto retagged = engine.Retag(db, *before);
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
  // The kept sums take in what this run changed; a run that changed nothing
  // leaves them, and the index, as they were.
  if (out.Result.Total().Added > 0 || out.Result.Retagged > 0) {
    if (auto kept = db.RefreshSums(); !kept)
      out.Err = kept.error();
  }
  return out;
}

orvex::Result<int64_t> Retag(store::DB& db, const rules::Engine& engine) {
  auto lock = db.LockExclusive();
  if (!lock)
    return std::unexpected(lock.error());
  auto recorded = db.Meta(kRulePass);
  if (!recorded)
    return std::unexpected(recorded.error());
  auto retagged = engine.Retag(db);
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

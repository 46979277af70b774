// The process-wide parser registry: names to factories behind one
// reader-writer lock. Registration happens at start-up; lookups at any time.
#include "parser/parser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::parser {
namespace {

// Hands out statement parsers by name and carries a statement's bytes in and its rows out. For
// copies a registered factory under a shared lock and runs it after the lock is released. The two
// collecting forms of Parse end in the sink form, which calls ParseFile and turns an exhausted
// memory into a failure of that one file. During a parse, Statement opens its file on the first
// read and shows each block to the observer, while RowChunks groups rows for a sink and needs a
// final Flush from its user.
struct Registry {
  std::shared_mutex mu;
  std::map<std::string, Factory, std::less<>> factories;
};

// A function-local static is built on the first call, under the language's own guard, so
// registration works however early it runs.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void Register(std::string name, Factory factory) {
  Registry& r = registry();
  // One exclusive lock spans both the test and the insertion; otherwise two threads could both
  // find the name free.
  std::unique_lock lock(r.mu);
  if (r.factories.contains(name)) {
    // A programming error: two parsers claim one name.
    std::fprintf(stderr, "parser: duplicate registration of %s\n", name.c_str());
    // abort need not flush streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
  }
  r.factories.emplace(std::move(name), std::move(factory));
}

Statement::Statement(std::string path) : path_(std::move(path)) {}

Statement::Statement(std::string path, UniqueFd fd, Observer observe)
    : path_(std::move(path)), fd_(std::move(fd)), observe_(std::move(observe)) {}

Status Statement::Open() {
  // A descriptor given to the constructor counts as open and keeps its offset; repeated calls do
  // nothing.
  if (fd_)
    return {};
  auto fd = OpenRegularFile(path_);
  if (!fd)
    return std::unexpected(fd.error());
  fd_ = std::move(*fd);
  return {};
}

Result<std::size_t> Statement::Read(char* buf, std::size_t n) {
  if (auto st = Open(); !st)
    return std::unexpected(st.error());
  auto got = ReadSome(fd_, path_, buf, n);
  if (!got)
    return got;
  // The observer gets just the bytes received, before the caller sees them, and is not called at
  // the end of the file or after a failure.
  if (observe_ && *got > 0)
    observe_(std::string_view(buf, *got));
  return got;
}

Status Statement::Drain() {
  char buf[kReadChunk];
  for (;;) {
    // Going through Read is what shows the remaining bytes to the observer; the buffer itself is
    // thrown away. If nothing was read before, this opens the file and reads all of it.
    auto got = Read(buf, sizeof buf);
    if (!got)
      return std::unexpected(got.error());
    if (*got == 0)
      return {};
  }
}

Status RowChunks::Add(RawTxn&& row) {
  // Reserved with the first row only. Flush clears the vector but keeps its capacity, so later
  // chunks reuse the same storage.
  if (rows_.capacity() == 0)
    rows_.reserve(kChunk);
  rows_.push_back(std::move(row));
  // With kChunk at 256, 600 rows leave here as 256 and 256; the last 88 wait for the caller's own
  // Flush.
  if (rows_.size() < kChunk)
    return {};
  return Flush();
}

Status RowChunks::Flush() {
  if (rows_.empty())
    return {};
  auto taken = sink_.Take(rows_);
  // Cleared even when Take failed, since the sink may have moved from the rows already.
  rows_.clear();
  return taken;
}

namespace {

// The sink of the collecting Parse.
class collector final : public RowSink {
 public:
  explicit collector(std::vector<RawTxn>& rows) : rows_(rows) {}
  Status Take(std::span<RawTxn> rows) override {
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    return {};
  }

 private:
  std::vector<RawTxn>& rows_;
};

}  // namespace

Result<std::vector<RawTxn>> Parser::Parse(const std::string& path, const config::Account& account) {
  Statement file(path);
  return Parse(file, account);
}

Result<std::vector<RawTxn>> Parser::Parse(Statement& file, const config::Account& account) {
  std::vector<RawTxn> rows;
  collector sink(rows);
  // The vector grows inside the sink form's try block, so running out of memory while collecting
  // is reported too. On failure the rows gathered so far go away with the local vector.
  auto parsed = Parse(file, account, sink);
  if (!parsed)
    return std::unexpected(parsed.error());
  return rows;
}

Status Parser::Parse(Statement& file, const config::Account& account, RowSink& sink) {
  try {
    return ParseFile(file, account, sink);
  } catch (const std::bad_alloc&) {
    // A statement whose rows or a program's output the machine cannot hold;
    // the next file may well fit.
    return Failf("{}: out of memory", file.Path());
  }
}

namespace {

// What a parser name that is not registered most likely meant.
std::string parserHint(std::string_view name) {
  // Rows with fewer than four names leave the rest empty; the loop skips those, so padding is
  // never taken for a name.
  struct format {
    std::string_view names[4];
    std::string_view what, tool;
  };
  static constexpr format kExtractors[] = {
      {{"ofx", "qfx", "ofx2"}, "OFX", "orvex-ofx"},
      {{"qif", "quicken"}, "QIF", "orvex-qif"},
      {{"camt", "camt053", "camt.053", "camt052"}, "CAMT", "orvex-camt053"},
  };
  for (const format& f : kExtractors) {
    for (std::string_view n : f.names) {
      if (!n.empty() && EqualFoldASCII(n, name)) {
        // fmt halves doubled braces, so the four on each side print as {{file}}.
        return fmt::format(
            "; {} files are read by the extractor {}: set parser = \"cmd\" and, in [cmd], argv = "
            "[\"{}\", \"{{{{file}}}}\"]",
            f.what, f.tool, f.tool);
      }
    }
  }
  // Names takes the shared lock itself, so the caller must not hold the registry's lock here.
  for (const std::string& n : Names()) {
    if (EqualFoldASCII(n, name))
      return fmt::format("; names are case-sensitive: parser = {}", Quote(n));
  }
  return "";
}

}  // namespace

Result<std::unique_ptr<Parser>> For(const config::Account& account) {
  // Stays empty unless the name is found, which is how the code below tells an unknown parser.
  Factory factory;
  {
    Registry& r = registry();
    std::shared_lock lock(r.mu);
    auto it = r.factories.find(account.Parser);
    if (it != r.factories.end())
      factory = it->second;
  }
  if (!factory) {
    return Failf("account {}: unknown parser {} (available: {}){}", account.Slug,
                 Quote(account.Parser), FormatList(Names()), parserHint(account.Parser));
  }
  // Outside the lock: a factory may take its time or look names up itself.
  return factory(account);
}

std::vector<std::string> Names() {
  Registry& r = registry();
  std::shared_lock lock(r.mu);
  std::vector<std::string> names;
  names.reserve(r.factories.size());
  // std::map with std::less<std::string> already orders by bytes.
  for (const auto& [name, _] : r.factories)
    names.push_back(name);
  return names;
}

}  // namespace orvex::parser

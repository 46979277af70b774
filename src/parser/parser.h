// The contract every statement parser meets, and the process-wide registry
// that maps parser names to factories.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "config/config.h"

namespace orvex::parser {

// One transaction as a statement shows it.
struct RawTxn {
  std::string Date;  // YYYY-MM-DD
  std::string Description;
  int64_t AmountMinor = 0;
  std::string Counterparty;
  std::string Type;
  std::optional<int64_t> BalanceMinor;
};

// What a statement states of itself, where it does: the period it covers
// (YYYY-MM-DD, both or neither) and its balances before its first row and
// after its last. Unset fields state nothing.
struct Stated {
  std::string From, To;
  std::optional<int64_t> Opening, Closing;
  bool operator==(const Stated&) const = default;
};

// One statement file as a parser gets it. A parser reads the bytes through
// Read, which shows every byte to the observer (the importer's checksum) as it
// passes, so the checksum belongs to exactly the bytes parsed. A parser that
// hands the file to an outside program takes ProgramPath instead, and the
// caller checks afterwards that the file did not change meanwhile.
class Statement {
 public:
  using Observer = std::function<void(std::string_view)>;

  // The file at path, opened by Open.
  explicit Statement(std::string path);
  // The open file fd, read from its current offset.
  Statement(std::string path, UniqueFd fd, Observer observe);

  const std::string& Path() const { return path_; }
  // Opens the file unless it is open; "open PATH: reason" or
  // "open PATH: not a regular file".
  [[nodiscard]] Status Open();
  // Up to n bytes into buf, 0 at the end; "read PATH: reason".
  [[nodiscard]] Result<std::size_t> Read(char* buf, std::size_t n);
  // The path, for a program that opens the file itself.
  const std::string& ProgramPath() {
    byProgram_ = true;
    return path_;
  }
  bool ReadByProgram() const { return byProgram_; }
  // Reads what the parser left unread, so that the observer sees every byte.
  [[nodiscard]] Status Drain();

 private:
  std::string path_;
  UniqueFd fd_;
  Observer observe_;
  bool byProgram_ = false;
};

// Takes a statement's rows a chunk at a time, in the order the parser yields
// them, so that a large statement is never held whole.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // The next rows; they may be moved from. A failure ends the parse, which
  // returns it unchanged.
  [[nodiscard]] virtual Status Take(std::span<RawTxn> rows) = 0;
  // What the statement states of itself, at any point of the parse; the
  // fields set replace those of an earlier call. Ignored unless a sink keeps
  // it.
  virtual void State(const Stated& stated) { (void)stated; }
};

// Gathers rows and hands them to a sink kChunk at a time.
class RowChunks {
 public:
  static constexpr std::size_t kChunk = 256;
  explicit RowChunks(RowSink& sink) : sink_(sink) {}
  [[nodiscard]] Status Add(RawTxn&& row);
  // Hands over the rows gathered so far.
  [[nodiscard]] Status Flush();

 private:
  RowSink& sink_;
  std::vector<RawTxn> rows_;
};

// Turns one statement file into its transactions. A parse that fails may
// have given rows to the sink already; its caller discards them, so that a
// file counts with all of its rows or none.
class Parser {
 public:
  virtual ~Parser() = default;
  // The statement at path, collected.
  [[nodiscard]] Result<std::vector<RawTxn>> Parse(const std::string& path,
                                                  const config::Account& account);
  // The statement as given, collected.
  [[nodiscard]] Result<std::vector<RawTxn>> Parse(Statement& file, const config::Account& account);
  // The statement as given, its rows streamed into sink. Running out of
  // memory fails this file only: "PATH: out of memory".
  [[nodiscard]] Status Parse(Statement& file, const config::Account& account, RowSink& sink);

 protected:
  [[nodiscard]] virtual Status ParseFile(Statement& file, const config::Account& account,
                                         RowSink& sink) = 0;
};

// What the most recent Parse left out without failing.
class Warner {
 public:
  virtual ~Warner() = default;
  virtual std::vector<std::string> Warnings() const = 0;
};

using Factory = std::function<Result<std::unique_ptr<Parser>>(const config::Account&)>;

// Stops the process on a duplicate name.
void Register(std::string name, Factory factory);
// The account's parser, or "account %s: unknown parser %q (available: %v)".
[[nodiscard]] Result<std::unique_ptr<Parser>> For(const config::Account& account);
// Registered names in ascending byte order.
std::vector<std::string> Names();

// Registers the built-in parsers; called once at start-up.
void RegisterBuiltins();

}  // namespace orvex::parser

// Pieces of the import run that its tests reach directly.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "importer/importer.h"
#include "parser/parser.h"

namespace orvex::importer {

// Streamed SHA-256; Hex() ends the digest and resets for the next one.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::string_view bytes);
  std::string Hex();

 private:
  EVP_MD_CTX* ctx_;
};

// The balance-chain warnings of a parsed file, in row order.
std::vector<std::string> checkBalances(const std::vector<parser::RawTxn>& rows, int digits);
// The first n code points of text, with an ellipsis when that cut anything.
std::string truncate(std::string_view text, std::size_t n);
// What a row's fingerprint is made of: date, amount and normalised
// description; equal for the rows that count as the same transaction.
std::string fingerprintKey(const parser::RawTxn& row);
// The hex SHA-256 of the key and the row's ordinal among equal keys of its
// file.
std::string fingerprint(std::string_view key, int64_t ordinal);

bool matchAny(const std::vector<std::string>& patterns, std::string_view name);
[[nodiscard]] orvex::Result<std::vector<std::string>> statementFiles(
    const config::Account& account);
[[nodiscard]] orvex::Result<std::string> checksum(const std::string& path);
// The checksum of what is left to read of fd; path names it in messages.
[[nodiscard]] orvex::Result<std::string> checksumOf(const UniqueFd& fd, const std::string& path);

}  // namespace orvex::importer

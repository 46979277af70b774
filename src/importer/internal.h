// Pieces of the import run that its tests reach directly.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>
#include <vector>

#include "importer/importer.h"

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

bool matchAny(const std::vector<std::string>& patterns, std::string_view name);
[[nodiscard]] orvex::Result<std::vector<std::string>> statementFiles(
    const config::Account& account);
[[nodiscard]] orvex::Result<std::string> checksum(const std::string& path);

}  // namespace orvex::importer

// Helpers shared by the unit tests: conformance vectors, hex, temporary
// directories that clean up after themselves.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvex::testutil {

// The parsed JSON file under tests/data (e.g. "conformance/quote.json").
nlohmann::json LoadJSON(std::string_view relative);

// Bytes from lowercase hexadecimal.
std::string FromHex(std::string_view hex);

// A file's whole content; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view content);

// A fresh directory under the system's temporary folder, removed on destruction.
struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string str() const { return path.string(); }
};

}  // namespace orvex::testutil

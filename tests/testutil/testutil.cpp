/*
 * Reads and writes test files and gives each TempDir its own directory on disk. LoadJSON and the
 * TempDir constructor throw on failure, whereas a stream that fails to open in ReadFile or
 * WriteFile raises nothing.
 */
#include "testutil/testutil.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvex::testutil {

nlohmann::json LoadJSON(std::string_view relative) {
  const std::string path = std::string(ORVEX_TEST_DATA) + "/" + std::string(relative);
  std::ifstream in(path);
  if (!in)
    throw std::runtime_error("cannot open " + path);
  return nlohmann::json::parse(in);
}

std::string FromHex(std::string_view hex) {
  std::string out;
  // An odd last digit is dropped: "0aff1" gives bytes 0x0a and 0xff, then i = 4 fails 5 < 5.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
  // ofstream creates no directories, so the parents must exist first.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvex-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so tmpl must be writable and holds the real name
  // afterwards.
  if (!::mkdtemp(tmpl.data()))
    throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restores owner access a test may have removed from the top directory, which would block
  // deletion; ec keeps both calls from throwing in a destructor.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

}  // namespace orvex::testutil

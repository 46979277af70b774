// File checksums: the SHA-256 that tells whether a statement changed.
#include "base/file.h"
#include "importer/internal.h"

namespace orvex::importer {

Result<std::string> checksum(const std::string& path) {
  auto fd = OpenRegularFile(path);
  if (!fd)
    return std::unexpected(fd.error());
  return checksumOf(*fd, path);
}

Result<std::string> checksumOf(const UniqueFd& fd, const std::string& path) {
  Sha256 sha;
  auto st = ReadChunks(fd, path, [&](std::string_view chunk) { sha.Update(chunk); });
  if (!st)
    return std::unexpected(st.error());
  return sha.Hex();
}

}  // namespace orvex::importer

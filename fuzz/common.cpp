// Scratch files for targets whose function under test reads a path.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common.h"

namespace orvex::fuzz {

std::string ScratchDir() {
  static const std::string kDir = [] {
    // In memory where the system has it: every run writes its input as a
    // file, which on a disk costs more than the parse.
    const char* base = std::getenv("TMPDIR");
    const std::string dir = base && *base                     ? std::string(base)
                            : ::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm")
                                                              : std::string("/tmp");
    std::string tmpl = dir + "/orvex-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    static std::string kept = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(kept, ec);
    });
    return tmpl;
  }();
  return kDir;
}

std::string WriteScratch(std::string_view name, std::string_view bytes) {
  std::string path = ScratchDir() + "/" + std::string(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // Buffered bytes may fail to reach the file until fclose, so its result counts too.
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

}  // namespace orvex::fuzz

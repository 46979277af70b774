// SearchCorpus::Load on any bytes, taken as the file the index vouches for
// (its own stamp) and resealed, so that the checksum holds and the checks of
// every number are what is tried: loading never reads out of bounds or
// allocates beyond the file's size, and a file that loads, saved again,
// loads with the same rows.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common.h"
#include "store/corpus.h"
#include "store/internal.h"

namespace {

using namespace orvex;

// The header's covered id and token, where a file of the format has them.
constexpr std::size_t kCoveredAt = 16, kTokenAt = 24, kTokenSize = 32, kHeaderSize = 112;

void write(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  CHECK(f != nullptr, path);
  CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), path);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // In memory where the system has it: a save syncs its file, which on a
  // disk would cost more than all the rest of a run.
  static const std::string kDir = [] {
    std::string name = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/orvex-fuzz-corpus-XXXXXX"
                                                       : "/tmp/orvex-fuzz-corpus-XXXXXX";
    CHECK(::mkdtemp(name.data()) != nullptr, "mkdtemp");
    static std::string made = name;
    std::atexit([] {
      ::unlink((made + "/corpus").c_str());
      ::rmdir(made.c_str());
    });
    return name;
  }();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  store::CorpusState state;
  if (bytes.size() >= kHeaderSize) {
    store::CorpusStamp stamp;
    std::memcpy(&stamp.Covered, bytes.data() + kCoveredAt, sizeof stamp.Covered);
    stamp.Token = bytes.substr(kTokenAt, kTokenSize);
    state.Kept = stamp;
    state.LastID = stamp.Covered;
  }
  store::resealCorpusFile(bytes);
  const std::string path = kDir + "/corpus";
  write(path, bytes);
  auto loaded = store::SearchCorpus::Load(path, state);
  if (!loaded)
    return 0;
  CHECK(state.Kept->Covered >= 0, "a file of a negative stamp loaded");
  CHECK(loaded->LastID() <= state.Kept->Covered, "rows past the stamp");
  // Tokens of the index are hex, and name the temporary file of a save.
  for (const char c : state.Kept->Token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return 0;
  auto saved = loaded->Save(path, *state.Kept);
  CHECK(saved.has_value(), saved.error().message);
  auto again = store::SearchCorpus::Load(path, state);
  CHECK(again.has_value(), again.error().message);
  CHECK(again->Size() == loaded->Size() && again->LastID() == loaded->LastID(), "saved again");
  return 0;
}

// The decoder of statement encodings and the CSV reader on top of it:
// - the result does not depend on where the input is cut into pieces;
// - what it gives is valid UTF-8, and Latin-1 maps every byte to the code
//   point of the same number (an independent reference);
// - the stream reader with the decoder gives the records that the in-memory
//   reader gives on the decoded text; when decoding fails, it gives a prefix
//   of them, missing at most the record the bad byte is in, then fails with
//   the decoder's message.
// Input: byte 0 picks the encoding, byte 1 the piece length (1 to 64), the
// rest is the file.
#include <cstdio>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "common.h"
#include "parser/csv_reader.h"

namespace {

using namespace orvex::fuzz;
using Records = std::vector<std::vector<std::string>>;

const char* const kEncodings[] = {"ISO-8859-1", "windows-1252", "windows-1257", "UTF-8",
                                  "UTF-16",     "UTF-16LE",     "UTF-16BE",     "CP850",
                                  "KOI8-R",     "US-ASCII",     "ISO-8859-15",  "macintosh"};

struct Converted {
  std::string text;
  std::string failure;  // empty: none
};

Converted convert(const char* name, std::string_view in, size_t piece) {
  auto d = orvex::Decoder::Open(name);
  CHECK(d.has_value(), name);
  Converted out;
  for (size_t at = 0;; at += piece) {
    const bool last = at + piece >= in.size();
    auto st = d->Convert(in.substr(std::min(at, in.size()), piece), last, out.text);
    if (!st) {
      out.failure = st.error().message;
      return out;
    }
    if (last)
      return out;
  }
}

// Every record up to the end or the first failure.
Records readAll(orvex::parser::CSVReader& reader, std::string& failure) {
  Records out;
  std::vector<std::string> rec;
  for (;;) {
    auto more = reader.Read(rec);
    if (!more) {
      failure = more.error().message;
      return out;
    }
    if (!*more)
      return out;
    out.push_back(rec);
  }
}

Records memoryRecords(std::string_view text, std::string& failure) {
  orvex::parser::CSVReader reader(text, U';');
  return readAll(reader, failure);
}

Records streamRecords(const char* name, std::string bytes, std::string& failure) {
  std::FILE* f = bytes.empty() ? std::tmpfile() : ::fmemopen(bytes.data(), bytes.size(), "rb");
  CHECK(f != nullptr, "fmemopen");
  auto d = orvex::Decoder::Open(name);
  orvex::parser::CSVReader reader(f, *d, U';');
  Records out = readAll(reader, failure);
  std::fclose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  const char* name = kEncodings[data[0] % std::size(kEncodings)];
  const size_t piece = data[1] % 64 + 1;
  const std::string_view in = AsText(data + 2, size - 2);

  const Converted whole = convert(name, in, in.size() + 1);
  const Converted pieces = convert(name, in, piece);
  CHECK(whole.text == pieces.text && whole.failure == pieces.failure,
        std::string(name) + ": " + Show(whole.text) + " " + whole.failure + " vs " +
            Show(pieces.text) + " " + pieces.failure);
  CHECK(ValidUTF8(whole.text), Show(whole.text));
  if (std::string_view(name) == "ISO-8859-1") {
    std::string want;
    for (unsigned char c : in)
      Encode(want, c);
    CHECK(whole.failure.empty() && whole.text == want, Show(whole.text));
  }

  std::string memoryFailure, streamFailure;
  const Records want = memoryRecords(whole.text, memoryFailure);
  const Records got = streamRecords(name, std::string(in), streamFailure);
  CHECK(memoryFailure.empty(), memoryFailure);
  CHECK(streamFailure == whole.failure, streamFailure + " vs " + whole.failure);
  CHECK(got.size() <= want.size(), std::to_string(got.size()));
  if (whole.failure.empty()) {
    CHECK(got == want,
          std::to_string(got.size()) + " records, want " + std::to_string(want.size()));
  } else {
    CHECK(got.size() + 1 >= want.size(), std::to_string(got.size()));
    CHECK(std::equal(got.begin(), got.end(), want.begin()), "records differ before the failure");
  }
  return 0;
}

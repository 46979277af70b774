// Text in the character sets that bank exports come in, converted to UTF-8
// by the C library's iconv. The conversion runs piece by piece, so a file is
// streamed through it; it does not guess an encoding.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvex {

// The names of the encodings text can be read in, as far as this system's
// iconv offers them, sorted.
std::vector<std::string> EncodingNames();

// One conversion to UTF-8. Strict: a byte that is not valid in the encoding
// fails. A byte-order mark at the very start is dropped.
class Decoder {
 public:
  // name: one of EncodingNames or a common alias (latin1, cp1252, utf8);
  // letter case, "-", "_" and spaces do not matter. Fails with
  // "unknown encoding %q; use one of %v".
  [[nodiscard]] static Result<Decoder> Open(std::string_view name);

  Decoder(Decoder&& other) noexcept;
  Decoder& operator=(Decoder&& other) noexcept;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder();

  // The canonical name, for messages.
  const std::string& Name() const { return name_; }

  // Appends the UTF-8 form of `in` to out. A character cut off at the end of
  // `in` waits for the next call; `last` says no call follows. On a failure
  // everything converted before the bad byte has been appended.
  [[nodiscard]] Status Convert(std::string_view in, bool last, std::string& out);

 private:
  Decoder(iconv_t cd, std::string name) : cd_(cd), name_(std::move(name)) {}

  iconv_t cd_;
  std::string name_;
  std::string carry_;  // the start of a character cut off by the last call
  bool started_ = false;
};

}  // namespace orvex

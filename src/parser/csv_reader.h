// The CSV dialect that statement files and extractor output are read in:
// one-character separator, records of any length, lenient quoting.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding.h"
#include "base/error.h"

namespace orvex::parser {

class CSVReader {
 public:
  // Reads from a stream of bytes (not owned); sep is one code point.
  CSVReader(std::FILE* in, char32_t sep);
  // Reads a stream of bytes in another encoding, converted to UTF-8 piece by
  // piece (neither is owned). Text the decoder refuses fails the record
  // that holds it.
  CSVReader(std::FILE* in, Decoder& decoder, char32_t sep);
  // Reads from text held in memory (not owned, must outlive the reader).
  CSVReader(std::string_view text, char32_t sep);

  // The next record into `fields`, resized to the record's field count (the
  // strings' storage is reused). Returns false at the end of input. Fails for
  // a forbidden separator on the first read, a failed read and text the
  // decoder refuses.
  [[nodiscard]] Result<bool> Read(std::vector<std::string>& fields);

 private:
  enum class lineStatus { Line, End, Error };
  // The next line into line_, newline kept; CRLF folded to LF.
  lineStatus readLine();
  bool fill();
  bool fillDecoded();

  std::FILE* file_ = nullptr;
  char32_t sep_;
  char sepBytes_[4] = {};
  std::size_t sepLen_ = 0;
  bool sepValid_ = false;
  Decoder* decoder_ = nullptr;
  std::string raw_;         // bytes as read, before decoding
  std::string buf_;         // read buffer for a stream: UTF-8
  std::string_view chunk_;  // unread input: part of buf_ or the whole text
  std::string line_;        // the current line, reused
  std::optional<Error> failure_;
  std::optional<Error> decodeFailure_;  // raised once buf_ is used up
};

}  // namespace orvex::parser

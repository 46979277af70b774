// The CSV dialect that statement files and extractor output are read in:
// one-character separator, records of any length, lenient quoting.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvex::parser {

class CSVReader {
 public:
  // Reads from a stream of bytes (not owned); sep is one code point.
  CSVReader(std::FILE* in, char32_t sep);
  // Reads from text held in memory (not owned, must outlive the reader).
  CSVReader(std::string_view text, char32_t sep);

  // The next record into `fields`, resized to the record's field count (the
  // strings' storage is reused). Returns false at the end of input. Fails for
  // a forbidden separator on the first read.
  [[nodiscard]] Result<bool> Read(std::vector<std::string>& fields);

 private:
  enum class lineStatus { Line, End, Error };
  // The next line into line_, newline kept; CRLF folded to LF.
  lineStatus readLine();
  bool fill();

  std::FILE* file_ = nullptr;
  char32_t sep_;
  char sepBytes_[4] = {};
  std::size_t sepLen_ = 0;
  bool sepValid_ = false;
  std::string buf_;         // read buffer for a stream
  std::string_view chunk_;  // unread input: part of buf_ or the whole text
  std::string line_;        // the current line, reused
  int readErrno_ = 0;
};

}  // namespace orvex::parser

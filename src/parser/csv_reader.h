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
  std::FILE* file_ = nullptr;
  std::string_view text_;
  char32_t sep_;
};

}  // namespace orvex::parser

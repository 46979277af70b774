// The CSV dialect that statement files and extractor output are read in:
// one-character separator, records of any number of fields, lenient quoting,
// lines ended by LF, CR LF or a lone CR (old Mac exports) alike.
// A record and a field have a size limit, so that a runaway line fails its
// file instead of filling the memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding.h"
#include "base/error.h"
#include "parser/parser.h"

namespace orvex::parser {

// Far beyond any bank's row, small enough to hold without a thought.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxFieldBytes = std::size_t{256} << 10;

class CSVReader {
 public:
  // Reads from a stream of bytes (not owned); sep is one code point.
  CSVReader(std::FILE* in, char32_t sep);
  // Reads a stream of bytes in another encoding, converted to UTF-8 piece by
  // piece (neither is owned). Text the decoder refuses fails the record
  // that holds it.
  CSVReader(std::FILE* in, Decoder& decoder, char32_t sep);
  // Reads the statement's bytes, as they are or through the decoder (neither
  // is owned).
  CSVReader(Statement& in, char32_t sep);
  CSVReader(Statement& in, Decoder& decoder, char32_t sep);
  // Reads from text held in memory (not owned, must outlive the reader).
  CSVReader(std::string_view text, char32_t sep);

  // The next record into `fields`, resized to the record's field count (the
  // strings' storage is reused). Returns false at the end of input. Fails for
  // a forbidden separator on the first read, a failed read, text the decoder
  // refuses, a record beyond kMaxRecordBytes ("record exceeds 1 MiB: %q", its
  // start) and a field beyond kMaxFieldBytes ("field %d exceeds 256 KiB: %q",
  // counted from 1). After a failure the reader is not used again.
  [[nodiscard]] Result<bool> Read(std::vector<std::string>& fields);

  // The quote character, '"' unless set; 0 turns quoting off (every quote
  // is data). Set before the first Read.
  void SetQuote(char quote) { quote_ = quote; }
  // Of the record Read returned last: the number of lines it took, and
  // whether its quoting looks unlike the bank's intent: a quoted field that
  // held a quote not doubled (read as data: a quote ends a quoted field only
  // before the separator or the line end, and after such a quote a doubled
  // quote there is data and the end), or one still open at the end.
  int Lines() const { return lines_; }
  bool OddQuote() const { return odd_; }

 private:
  enum class lineStatus { Line, End, Error, TooLong };
  // The next line into line_, newline kept; CR LF and a lone CR become LF.
  // TooLong once the line passes `room` bytes; the rest of it stays unread.
  lineStatus readLine(std::size_t room);
  // Up to n bytes of the stream or the statement; nullopt after a failure.
  std::optional<std::size_t> readRaw(char* buf, std::size_t n);
  bool fill();
  bool fillDecoded();

  std::FILE* file_ = nullptr;
  Statement* statement_ = nullptr;
  char32_t sep_;
  char quote_ = '"';
  int lines_ = 0;
  bool odd_ = false;
  bool pendingCR_ = false;  // line_ ends in a CR that the next byte decides
  bool loneCR_ = false;     // line_ ended in a CR alone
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

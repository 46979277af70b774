// Machine-readable output of the listing commands: CSV (RFC 4180, CRLF line
// ends, a header row), TSV (a header row, tab, line feed, carriage return and
// backslash escaped as \t \n \r \\) and JSON (one array of objects, one
// object a line, fields in header order). Values are texts, integers,
// booleans or null; amounts arrive as texts already formatted, so nothing
// passes through floating point.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/listing.h"

namespace orvex::cli {

enum class Format { Text, CSV, TSV, JSON };

// text, csv, tsv or json.
[[nodiscard]] Result<Format> parseFormat(std::string_view text);

// A JSON string of s; bytes that are not UTF-8 become U+FFFD so the
// document stays valid.
void appendJSON(std::string& line, std::string_view s);

// A field's value; texts are viewed, so they must live until Row returns.
using Value = model::FieldValue;

// Writes records in one of the machine formats (not Text) to a stream, one
// row at a time; Finish ends the document (JSON's closing bracket).
class RecordWriter {
 public:
  RecordWriter(std::ostream& out, Format format, std::vector<std::string_view> fields);
  // One value per field, in the fields' order; a row of another size is
  // refused and nothing of it written.
  [[nodiscard]] Status Row(std::span<const Value> values);
  void Finish();

 private:
  void value(const Value& v);
  std::ostream& out_;
  Format format_;
  std::vector<std::string_view> fields_;
  std::string line_;  // reused for every row
  bool first_ = true;
};

}  // namespace orvex::cli

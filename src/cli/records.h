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

// SafeCSV is CSV for a spreadsheet: a text that begins with =, +, -, @, a
// tab or a carriage return (and is no number) gets a leading apostrophe, so
// that it is never taken for a formula.
enum class Format { Text, CSV, TSV, JSON, SafeCSV };

// text, csv, csv-safe, tsv or json.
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
  // On a terminal (Out() on one) CSV and TSV values carry no control
  // character as it is: each becomes U+FFFD, as the text tables show them.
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
  bool terminal_ = false;
  std::string shown_;  // a value as a terminal may show it
};

}  // namespace orvex::cli

// Each row is built in one reused buffer and written with one call, so a
// million rows cost a million writes of whole lines.
#include "cli/records.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "base/utf8.h"
#include "cli/io.h"

namespace orvex::cli {

namespace {

// Quotes are added only when a comma, quote or line break would break up the field. Inner quotes
// are doubled: a"b becomes "a""b".
void appendCSV(std::string& line, std::string_view s) {
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += s;
    return;
  }
  line += '"';
  for (char c : s) {
    if (c == '"')
      line += '"';
    line += c;
  }
  line += '"';
}

void appendTSV(std::string& line, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '\t':
        line += "\\t";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      // Escaped as well, so that a backslash followed by t in the text stays distinct from an
      // escaped tab.
      case '\\':
        line += "\\\\";
        break;
      default:
        line += c;
    }
  }
}

// A number as the amounts and counts are written: -?digits[.digits].
bool isNumber(std::string_view s) {
  // Digits are needed on both sides of a dot: -12.50 passes, while -.5, 5. and -1+2 do not.
  if (s.starts_with('-'))
    s.remove_prefix(1);
  const std::size_t dot = s.find('.');
  const auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dot == std::string_view::npos ? digits(s)
                                       : digits(s.substr(0, dot)) && digits(s.substr(dot + 1));
}

// What a spreadsheet would read as a formula, set off by an apostrophe.
bool formulaLike(std::string_view s) {
  // The number test spares negative amounts: -12.50 is left as it is, but -1+2 is marked. A
  // leading plus is no part of a number here, so +5 is marked too.
  return !s.empty() && std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos &&
         !isNumber(s);
}

}  // namespace

void appendJSON(std::string& line, std::string_view s) {
  line += '"';
  for (std::size_t pos = 0; pos < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b >= 0x20 && b < 0x80) {
      if (b == '"' || b == '\\')
        line += '\\';
      line += static_cast<char>(b);
      ++pos;
      continue;
    }
    if (b < 0x20) {
      switch (b) {
        case '\n':
          line += "\\n";
          break;
        case '\t':
          line += "\\t";
          break;
        case '\r':
          line += "\\r";
          break;
        default:
          line += fmt::format("\\u{:04x}", b);
      }
      ++pos;
      continue;
    }
    bool valid = true;
    const std::size_t start = pos;
    // DecodeRune moves pos past what it read, and nothing else advances the loop in this branch. A
    // valid sequence is then copied as its original bytes.
    DecodeRune(s, pos, &valid);
    if (valid) {
      line.append(s.substr(start, pos - start));
    } else {
      AppendRune(line, U'\uFFFD');
    }
  }
  line += '"';
}

Result<Format> parseFormat(std::string_view text) {
  if (text.empty() || text == "text")
    return Format::Text;
  if (text == "csv")
    return Format::CSV;
  if (text == "csv-safe")
    return Format::SafeCSV;
  if (text == "tsv")
    return Format::TSV;
  if (text == "json")
    return Format::JSON;
  return Failf("invalid value {} for --format: expected text, csv, csv-safe, tsv or json",
               Quote(text));
}

RecordWriter::RecordWriter(std::ostream& out, Format format, std::vector<std::string_view> fields)
    : out_(out),
      format_(format),
      fields_(std::move(fields)),
      terminal_(&out == &Out() && OutIsTerminal()) {
  // JSON has no header row. Its opening bracket is left to the first Row, so that Finish can still
  // write an empty array.
  if (format_ == Format::JSON)
    return;
  line_.clear();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0)
      line_ += format_ == Format::TSV ? '\t' : ',';
    // Names go through value like data, so they get the same quoting and escaping.
    value(fields_[i]);
  }
  line_ += format_ == Format::TSV ? "\n" : "\r\n";
  out_ << line_;
}

void RecordWriter::value(const Value& v) {
  if (const auto* text = std::get_if<std::string_view>(&v)) {
    std::string_view s = *text;
    if (terminal_ && format_ != Format::JSON) {
      shown_ = Printable(s);
      s = shown_;
    }
    switch (format_) {
      case Format::CSV:
        appendCSV(line_, s);
        break;
      case Format::SafeCSV:
        if (formulaLike(s)) {
          // s may already view shown_, so the marked text is built in a separate string before
          // shown_ is replaced.
          std::string set(1, '\'');
          set.append(s);
          shown_ = std::move(set);
          s = shown_;
        }
        appendCSV(line_, s);
        break;
      case Format::TSV:
        appendTSV(line_, s);
        break;
      default:
        appendJSON(line_, s);
    }
  } else if (const auto* i = std::get_if<int64_t>(&v)) {
    fmt::format_to(std::back_inserter(line_), "{}", *i);
  } else if (const auto* b = std::get_if<bool>(&v)) {
    line_ += *b ? "true" : "false";
  } else if (format_ == Format::JSON) {
    // Null is spelled out in JSON alone; in CSV and TSV nothing is added and the field stays empty
    // between its separators.
    line_ += "null";
  }
}

Status RecordWriter::Row(std::span<const Value> values) {
  if (values.size() != fields_.size())
    return Failf("a record of {} values for {} fields", values.size(), fields_.size());
  line_.clear();
  if (format_ == Format::JSON) {
    // Each row brings the separator in front of itself, so no comma is left hanging after the last
    // one, which Row cannot recognize.
    line_ += first_ ? "[\n{" : ",\n{";
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i > 0)
        line_ += ',';
      appendJSON(line_, fields_[i]);
      line_ += ':';
      value(values[i]);
    }
    line_ += '}';
  } else {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0)
        line_ += format_ == Format::TSV ? '\t' : ',';
      value(values[i]);
    }
    line_ += format_ == Format::TSV ? "\n" : "\r\n";
  }
  first_ = false;
  out_ << line_;
  return {};
}

void RecordWriter::Finish() {
  if (format_ != Format::JSON)
    return;
  // first_ is still true when no row was written; the array was then never opened and is written
  // whole.
  out_ << (first_ ? "[]\n" : "\n]\n");
}

}  // namespace orvex::cli

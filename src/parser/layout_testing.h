// Building pdftotext-style layout text in tests of the PDF statement parsers.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "parser/parser.h"

namespace orvex::parser {

// What a statement states, in a failed expectation.
inline void PrintTo(const Stated& s, std::ostream* os) {
  auto figure = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : "-"; };
  *os << "period " << s.From << ".." << s.To << " opening " << figure(s.Opening) << " closing "
      << figure(s.Closing);
}

}  // namespace orvex::parser

namespace orvex::parser::testing {

// One layout line: each text starts at its byte column, spaces between.
inline std::string row(std::initializer_list<std::pair<std::size_t, std::string_view>> cells) {
  std::string line;
  for (const auto& [col, text] : cells) {
    if (line.size() < col)
      line.resize(col, ' ');
    line.append(text);
  }
  return line;
}

// The lines, each ended by a line feed.
inline std::string lines(std::initializer_list<std::string> ls) {
  std::string out;
  for (const auto& l : ls)
    out += l + "\n";
  return out;
}

}  // namespace orvex::parser::testing

// The shared text helpers of the statement parsers.
#include "parser/text.h"

#include <re2/re2.h>

#include "base/utf8.h"

namespace orvex::parser {
namespace {

// Compiled once per process, on first use.
const re2::RE2& ibanPattern() {
  // The whole match is 15 to 34 characters long: two letters, two digits and 11 to 30 more.
  static const re2::RE2 kPattern(R"(\b[A-Z]{2}\d{2}[A-Z0-9]{11,30}\b)");
  return kPattern;
}

}  // namespace

bool isBlank(const std::vector<std::string>& record) {
  for (const auto& f : record) {
    if (!TrimSpace(f).empty())
      return false;
  }
  return true;
}

std::string_view nextLine(std::string_view& text) {
  const std::size_t nl = text.find('\n');
  const std::string_view line = text.substr(0, nl);
  // Without the npos case, nl + 1 would wrap round to 0 and remove nothing, so a caller looping
  // until the text is empty would never finish.
  text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  return line;
}

std::string_view findIBAN(std::string_view text) {
  re2::StringPiece match;
  if (!ibanPattern().Match(text, 0, text.size(), re2::RE2::UNANCHORED, &match, 1))
    return {};
  return {match.data(), match.size()};
}

void compileIBAN() {
  (void)ibanPattern();
}

}  // namespace orvex::parser

#include "model/model.h"

#include "base/utf8.h"

namespace orvex::model {

std::string Transaction::FormatAmount() const {
  return FormatMinor(AmountMinor, MinorDigits);
}

std::string FormatMinor(int64_t minor, int digits) {
  const bool negative = minor < 0;
  // Magnitude as unsigned so that the arithmetic below cannot overflow.
  const uint64_t a = negative ? 0 - static_cast<uint64_t>(minor) : static_cast<uint64_t>(minor);
  std::string out;
  if (negative)
    out.push_back('-');
  if (digits <= 0) {
    out += std::to_string(a);
    return out;
  }
  uint64_t scale = 1;
  for (int i = 0; i < digits; ++i)
    scale *= 10;
  out += std::to_string(a / scale);
  out.push_back('.');
  const std::string frac = std::to_string(a % scale);
  out.append(static_cast<std::size_t>(digits) - frac.size(), '0');
  out += frac;
  return out;
}

void NormalizeDescriptionInto(std::string_view s, std::string& out) {
  out.clear();
  bool pendingSpace = false;
  for (std::size_t pos = 0; pos < s.size();) {
    const auto b = static_cast<unsigned char>(s[pos]);
    char32_t c;
    if (b < 0x80) {
      ++pos;
      if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
        pendingSpace = !out.empty();
        continue;
      }
      if (pendingSpace)
        out.push_back(' '), pendingSpace = false;
      out.push_back(b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : static_cast<char>(b));
      continue;
    }
    c = DecodeRune(s, pos);
    if (IsSpace(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace)
      out.push_back(' '), pendingSpace = false;
    AppendRune(out, UpperRune(c));
  }
}

std::string NormalizeDescription(std::string_view s) {
  std::string out;
  NormalizeDescriptionInto(s, out);
  return out;
}

}  // namespace orvex::model

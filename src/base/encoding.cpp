// The encodings offered and the iconv conversion behind Decoder.
#include "base/encoding.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "base/quote.h"
#include "base/utf8.h"

namespace orvex {
namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

struct encoding {
  std::string_view name;                    // canonical, shown to the user
  std::string_view iconv;                   // what glibc's iconv_open calls it
  std::array<std::string_view, 2> aliases;  // already folded; empty ones unused
};

// The Unicode forms and the single-byte sets that bank exports come in;
// other multi-byte sets and stateful ones are not offered.
constexpr encoding kEncodings[] = {
    {"UTF-8", "UTF-8", {"utf8"}},
    {"UTF-16", "UTF-16", {"utf16"}},
    {"UTF-16LE", "UTF-16LE", {"utf16le"}},
    {"UTF-16BE", "UTF-16BE", {"utf16be"}},
    {"US-ASCII", "ASCII", {"ascii"}},
    {"ISO-8859-1", "ISO-8859-1", {"latin1", "l1"}},
    {"ISO-8859-2", "ISO-8859-2", {"latin2", "l2"}},
    {"ISO-8859-3", "ISO-8859-3", {"latin3", "l3"}},
    {"ISO-8859-4", "ISO-8859-4", {"latin4", "l4"}},
    {"ISO-8859-5", "ISO-8859-5", {"cyrillic"}},
    {"ISO-8859-6", "ISO-8859-6", {"arabic"}},
    {"ISO-8859-7", "ISO-8859-7", {"greek"}},
    {"ISO-8859-8", "ISO-8859-8", {"hebrew"}},
    {"ISO-8859-9", "ISO-8859-9", {"latin5", "l5"}},
    {"ISO-8859-10", "ISO-8859-10", {"latin6", "l6"}},
    {"ISO-8859-13", "ISO-8859-13", {"latin7", "l7"}},
    {"ISO-8859-14", "ISO-8859-14", {"latin8", "l8"}},
    {"ISO-8859-15", "ISO-8859-15", {"latin9", "latin0"}},
    {"ISO-8859-16", "ISO-8859-16", {"latin10"}},
    {"windows-1250", "WINDOWS-1250", {"cp1250"}},
    {"windows-1251", "WINDOWS-1251", {"cp1251"}},
    {"windows-1252", "WINDOWS-1252", {"cp1252"}},
    {"windows-1253", "WINDOWS-1253", {"cp1253"}},
    {"windows-1254", "WINDOWS-1254", {"cp1254"}},
    {"windows-1255", "WINDOWS-1255", {"cp1255"}},
    {"windows-1256", "WINDOWS-1256", {"cp1256"}},
    {"windows-1257", "WINDOWS-1257", {"cp1257"}},
    {"windows-1258", "WINDOWS-1258", {"cp1258"}},
    {"CP437", "CP437", {"ibm437"}},
    {"CP850", "CP850", {"ibm850"}},
    {"CP852", "CP852", {"ibm852"}},
    {"CP865", "CP865", {"ibm865"}},
    {"CP866", "CP866", {"ibm866"}},
    {"KOI8-R", "KOI8-R", {}},
    {"KOI8-U", "KOI8-U", {}},
    {"macintosh", "MACINTOSH", {"mac", "macroman"}},
};

// Lower case without "-", "_" and spaces: ISO_8859-1, iso88591 and
// "ISO 8859-1" all fold alike.
std::string fold(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_' || c == ' ')
      continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

const encoding* find(std::string_view name) {
  const std::string folded = fold(name);
  for (const encoding& e : kEncodings) {
    if (fold(e.name) == folded || (!folded.empty() && std::find(e.aliases.begin(), e.aliases.end(),
                                                                folded) != e.aliases.end())) {
      return &e;
    }
  }
  return nullptr;
}

iconv_t openToUTF8(const encoding& e) {
  return ::iconv_open("UTF-8", std::string(e.iconv).c_str());
}

}  // namespace

std::vector<std::string> EncodingNames() {
  std::vector<std::string> names;
  for (const encoding& e : kEncodings) {
    iconv_t cd = openToUTF8(e);
    if (cd == kNoConversion)
      continue;
    ::iconv_close(cd);
    names.emplace_back(e.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<Decoder> Decoder::Open(std::string_view name) {
  const encoding* e = find(name);
  iconv_t cd = e != nullptr ? openToUTF8(*e) : kNoConversion;
  if (cd == kNoConversion) {
    return Failf("unknown encoding {}; use one of {}", Quote(name), FormatList(EncodingNames()));
  }
  return Decoder(cd, std::string(e->name));
}

Decoder::Decoder(Decoder&& other) noexcept
    : cd_(std::exchange(other.cd_, kNoConversion)),
      name_(std::move(other.name_)),
      carry_(std::move(other.carry_)),
      started_(other.started_) {}

Decoder& Decoder::operator=(Decoder&& other) noexcept {
  if (this != &other) {
    if (cd_ != kNoConversion)
      ::iconv_close(cd_);
    cd_ = std::exchange(other.cd_, kNoConversion);
    name_ = std::move(other.name_);
    carry_ = std::move(other.carry_);
    started_ = other.started_;
  }
  return *this;
}

Decoder::~Decoder() {
  if (cd_ != kNoConversion)
    ::iconv_close(cd_);
}

Status Decoder::Convert(std::string_view in, bool last, std::string& out) {
  // A character cut off last time is completed from the front of `in`.
  std::string joined;
  if (!carry_.empty()) {
    joined = std::move(carry_);
    joined.append(in);
    in = joined;
  }
  carry_.clear();
  const std::size_t start = out.size();
  char* ip = const_cast<char*>(in.data());
  std::size_t il = in.size();
  Status st;
  while (il > 0) {
    // Three bytes of UTF-8 per input byte cover every encoding offered.
    const std::size_t used = out.size();
    out.resize(used + il * 3 + 4);
    char* op = out.data() + used;
    std::size_t ol = out.size() - used;
    const std::size_t r = ::iconv(cd_, &ip, &il, &op, &ol);
    const int err = errno;
    out.resize(static_cast<std::size_t>(op - out.data()));
    if (r != static_cast<std::size_t>(-1) || err == E2BIG)
      continue;
    if (err == EINVAL) {
      carry_.assign(ip, il);
    } else {
      st = Failf("text is not valid {} (byte 0x{:02X})", name_, static_cast<unsigned char>(*ip));
    }
    break;
  }
  // glibc's iconv passes UTF-8 sequences of five and six bytes and code
  // points beyond U+10FFFF through; what is handed on must be strict UTF-8,
  // and such a sequence fails before any later bad byte does.
  for (std::size_t pos = start; pos < out.size();) {
    const std::size_t at = pos;
    bool valid = true;
    DecodeRune(out, pos, &valid);
    if (!valid) {
      st =
          Failf("text is not valid {} (byte 0x{:02X})", name_, static_cast<unsigned char>(out[at]));
      out.resize(at);
      carry_.clear();
      break;
    }
  }
  if (last && st) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (!carry_.empty())
      st = Failf("text ends inside a {} character", name_);
  }
  if (!started_ && out.size() > start) {
    started_ = true;
    if (std::string_view(out).substr(start, 3) == "\xEF\xBB\xBF")
      out.erase(start, 3);
  }
  return st;
}

}  // namespace orvex

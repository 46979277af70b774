// The CSV reader. A record is read line by line into one reused line buffer
// and its fields are copied into the caller's strings, so a steady stream of
// records allocates nothing once the buffers have grown.
#include "parser/csv_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::parser {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kFirstChunk = 4 * 1024;

bool validSeparator(char32_t c) {
  return c != 0 && c != '"' && c != '\r' && c != '\n' && c != kReplacementChar && c <= 0x10FFFF &&
         !(c >= 0xD800 && c <= 0xDFFF);
}

std::size_t lengthNL(std::string_view line) {
  return !line.empty() && line.back() == '\n' ? 1 : 0;
}

std::string& nextField(std::vector<std::string>& fields, std::size_t& n) {
  if (n >= fields.size())
    fields.emplace_back();
  std::string& f = fields[n++];
  f.clear();
  return f;
}

}  // namespace

CSVReader::CSVReader(std::FILE* in, char32_t sep) : file_(in), sep_(sep) {
  sepValid_ = validSeparator(sep);
  if (sepValid_) {
    std::string enc;
    AppendRune(enc, sep);
    sepLen_ = enc.size();
    std::memcpy(sepBytes_, enc.data(), sepLen_);
  }
}

CSVReader::CSVReader(std::FILE* in, Decoder& decoder, char32_t sep) : CSVReader(in, sep) {
  decoder_ = &decoder;
}

CSVReader::CSVReader(Statement& in, char32_t sep)
    : CSVReader(static_cast<std::FILE*>(nullptr), sep) {
  statement_ = &in;
}

CSVReader::CSVReader(Statement& in, Decoder& decoder, char32_t sep) : CSVReader(in, sep) {
  decoder_ = &decoder;
}

CSVReader::CSVReader(std::string_view text, char32_t sep)
    : CSVReader(static_cast<std::FILE*>(nullptr), sep) {
  chunk_ = text;
}

std::optional<std::size_t> CSVReader::readRaw(char* buf, std::size_t n) {
  if (statement_ != nullptr) {
    auto got = statement_->Read(buf, n);
    if (!got) {
      failure_ = got.error();
      return std::nullopt;
    }
    return *got;
  }
  const std::size_t got = std::fread(buf, 1, n, file_);
  if (got == 0 && std::ferror(file_)) {
    failure_ = Error{fmt::format("read: {}", ErrnoText(errno != 0 ? errno : EIO))};
    return std::nullopt;
  }
  return got;
}

bool CSVReader::fill() {
  if (file_ == nullptr && statement_ == nullptr)
    return false;
  if (decoder_ != nullptr)
    return fillDecoded();
  // A small statement touches little memory: the buffer starts at a page
  // and doubles up to kChunk while reads fill it.
  if (buf_.size() < kChunk)
    buf_.resize(buf_.empty() ? kFirstChunk : std::min(kChunk, buf_.size() * 2));
  const auto n = readRaw(buf_.data(), buf_.size());
  if (!n || *n == 0)
    return false;
  chunk_ = std::string_view(buf_.data(), *n);
  return true;
}

// The text decoded before a refused byte is read first, so the failure
// lands on the record that holds the byte.
bool CSVReader::fillDecoded() {
  while (!decodeFailure_) {
    if (raw_.size() < kChunk)
      raw_.resize(raw_.empty() ? kFirstChunk : std::min(kChunk, raw_.size() * 2));
    const auto got = readRaw(raw_.data(), raw_.size());
    if (!got)
      return false;
    const std::size_t n = *got;
    buf_.clear();
    auto st = decoder_->Convert(std::string_view(raw_.data(), n), n == 0, buf_);
    if (!st)
      decodeFailure_ = st.error();
    if (!buf_.empty()) {
      chunk_ = buf_;
      return true;
    }
    if (n == 0)
      break;
  }
  failure_ = decodeFailure_;
  return false;
}

CSVReader::lineStatus CSVReader::readLine(std::size_t room) {
  line_.clear();
  loneCR_ = false;
  bool newline = false;
  while (!newline) {
    if (line_.size() > room)
      return lineStatus::TooLong;
    if (chunk_.empty() && !fill())
      break;
    if (pendingCR_) {
      // CR LF cut between two reads, or a lone CR: either way the line ends.
      pendingCR_ = false;
      line_.back() = '\n';
      if (chunk_.front() == '\n')
        chunk_.remove_prefix(1);
      else
        loneCR_ = true;
      newline = true;
      break;
    }
    const char* data = chunk_.data();
    const void* nl = std::memchr(data, '\n', chunk_.size());
    const std::size_t end =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : chunk_.size();
    // Text held in memory comes as one chunk: a line beyond the room is not
    // copied whole, only up to just past it.
    if (line_.size() + end > room) {
      line_.append(data, room + 1 - line_.size());
      return lineStatus::TooLong;
    }
    if (const void* cr = std::memchr(data, '\r', end)) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
      line_.append(data, at);
      line_.push_back('\r');
      if (at + 1 == chunk_.size()) {
        chunk_.remove_prefix(at + 1);
        pendingCR_ = true;
        continue;
      }
      line_.back() = '\n';
      loneCR_ = at + 1 != end;
      chunk_.remove_prefix(loneCR_ ? at + 1 : at + 2);
      newline = true;
      break;
    }
    const std::size_t take = nl ? end + 1 : end;
    line_.append(data, take);
    chunk_.remove_prefix(take);
    newline = nl != nullptr;
  }
  pendingCR_ = false;
  if (failure_)
    return lineStatus::Error;
  if (line_.size() > room)
    return lineStatus::TooLong;
  if (line_.empty())
    return lineStatus::End;
  const std::size_t n = line_.size();
  if (!newline && line_[n - 1] == '\r') {
    // A last line without a line feed loses its final CR too, so a CRLF file
    // missing its last line feed reads like one that has it.
    line_.pop_back();
  }
  return lineStatus::Line;
}

Result<bool> CSVReader::Read(std::vector<std::string>& fields) {
  if (!sepValid_) {
    std::string enc;
    AppendRune(enc, sep_);
    return Failf("invalid field separator {}", Quote(enc));
  }
  const auto readFailure = [&] { return std::unexpected(*failure_); };
  // The start of the record, for the message when it is too long.
  std::string head;
  const auto tooLong = [&] {
    return Failf("record exceeds {}: {}", FormatSize(kMaxRecordBytes), QuoteClip(head + line_));
  };

  // Skip lines that are completely empty; they are not records.
  for (;;) {
    const lineStatus st = readLine(kMaxRecordBytes);
    if (st == lineStatus::Error)
      return readFailure();
    if (st == lineStatus::TooLong)
      return tooLong();
    if (st == lineStatus::End)
      return false;
    if (line_.size() != lengthNL(line_))
      break;
  }
  std::size_t used = line_.size();  // bytes of the record read so far
  lines_ = 1;
  odd_ = false;

  const std::string_view sep(sepBytes_, sepLen_);
  std::string_view line = line_;
  std::size_t n = 0;
  for (;;) {
    if (quote_ == 0 || line.empty() || line.front() != quote_) {
      // Unquoted: runs to the separator or the line end; quotes are data.
      std::string& f = nextField(fields, n);
      const std::size_t i = sepLen_ == 1 ? line.find(sepBytes_[0]) : line.find(sep);
      if (i != std::string_view::npos) {
        f.append(line.data(), i);
        line.remove_prefix(i + sepLen_);
        continue;
      }
      f.append(line.data(), line.size() - lengthNL(line));
      break;
    }
    // Quoted: may span lines; ends at a quote followed by the separator or
    // the line end, or at the end of input.
    std::string& f = nextField(fields, n);
    line.remove_prefix(1);
    bool done = false;
    bool more = false;  // another field follows
    bool strayHere = false;
    const auto ends = [&](std::string_view rest) {
      return rest.starts_with(sep) || rest.size() == lengthNL(rest);
    };
    while (!done) {
      const std::size_t i = line.find(quote_);
      if (i != std::string_view::npos) {
        f.append(line.data(), i);
        line.remove_prefix(i + 1);
        if (!line.empty() && line.front() == quote_) {
          // A field whose quotes the bank did not double ends on the second
          // of two quotes before the separator: "UAB "Naktida"",
          f.push_back(quote_);
          line.remove_prefix(1);
          if (strayHere && ends(line)) {
            more = line.starts_with(sep);
            if (more)
              line.remove_prefix(sepLen_);
            done = true;
          }
        } else if (line.starts_with(sep)) {
          line.remove_prefix(sepLen_);
          done = more = true;
        } else if (line.size() == lengthNL(line)) {
          done = true;
        } else {
          f.push_back(quote_);  // a stray quote is data
          strayHere = odd_ = true;
        }
      } else if (!line.empty()) {
        f.append(line.data(), line.size());
        if (loneCR_ && f.back() == '\n')
          f.back() = '\r';  // inside quotes, the line break the file has
        if (head.size() <= kShownBytes)
          head.append(line_, 0, kShownBytes + 1 - head.size());
        const lineStatus st = readLine(kMaxRecordBytes - used);
        if (st == lineStatus::Error)
          return readFailure();
        if (st == lineStatus::TooLong)
          return tooLong();
        used += line_.size();
        lines_ += line_.empty() ? 0 : 1;
        line = line_;  // empty at the end of input
      } else {
        done = odd_ = true;  // still open at the end of input
      }
    }
    if (!more)
      break;
  }
  fields.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (fields[i].size() > kMaxFieldBytes) {
      return Failf("field {} exceeds {}: {}", i + 1, FormatSize(kMaxFieldBytes),
                   QuoteClip(fields[i]));
    }
  }
  return true;
}

}  // namespace orvex::parser

// The overrides file: escaping of the free texts, the line layout, and the
// matching of its lines against an index, strongest key first.
#include "importer/overrides.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <new>
#include <unordered_set>

#include "base/file.h"
#include "base/quote.h"
#include "model/model.h"

namespace orvex::importer {

namespace {

// The writer and the parser share this count: a column added to one must be added to the other,
// because parseLine refuses a line with any other number of fields.
constexpr std::size_t kFields = 10;

// Each line starts with '#', so parseLine skips the header when the file is read back. The words
// up to the first colon are also what IsOverridesText looks for; changing them makes existing
// files unrecognised.
constexpr std::string_view kHeader =
    "# orvex overrides: one manual tag or transfer mark a line, tab-separated:\n"
    "# account, date, amount, description, tag, transfer (yes, no or empty),\n"
    "# fingerprint, statement file, position in it, checksum of the statement.\n";

// Tabs, line ends and backslashes would break the line apart.
void appendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
}

// Undoes appendEscaped by taking pairs from left to right, so an escaped backslash followed by the
// letter t comes back as a backslash and a t, not as a tab. An unknown pair yields its second
// character, and a lone backslash at the end is kept.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    switch (s[++i]) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += s[i];
    }
  }
  return out;
}

// Three states: an unset mark is written as an empty field, which parseLine reads back as unset
// and not as "no".
std::string_view transferText(const std::optional<bool>& t) {
  if (!t)
    return "";
  return *t ? "yes" : "no";
}

// "-45.67" back into minor units and digits; the amount only labels a line.
void readAmount(std::string_view text, store::Override& o) {
  const std::size_t dot = text.find('.');
  // For "-45.67" the dot is at 3 of 6 characters, so 6 - 3 - 1 = 2 minor digits, and the text
  // without its dot, "-4567", gives -4567.
  o.MinorDigits = dot == std::string_view::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  std::string digits(text);
  if (dot != std::string_view::npos)
    digits.erase(dot, 1);
  int64_t v = 0;
  // The result needs no check here: parseLine calls this only after isAmount, and 18 digits fit an
  // int64_t.
  std::from_chars(digits.data(), digits.data() + digits.size(), v);
  o.AmountMinor = v;
}

}  // namespace

std::string FormatOverrides(const std::vector<store::Override>& overrides) {
  std::string out(kHeader);
  for (const auto& o : overrides) {
    const std::string_view fields[kFields] = {
        o.AccountSlug,
        o.Date,
        "",  // the amount, formatted below
        o.Description,
        o.ManualTag,
        transferText(o.ManualTransfer),
        o.Fingerprint,
        o.SourcePath,
        "",  // the position
        o.SourceSHA,
    };
    for (std::size_t i = 0; i < kFields; ++i) {
      if (i > 0)
        out += '\t';
      // The amount and the position are made as temporary strings, to which a view in the array
      // would dangle, so they are appended directly. Neither can hold a character that needs
      // escaping.
      if (i == 2) {
        out += model::FormatMinor(o.AmountMinor, o.MinorDigits);
      } else if (i == 8) {
        out += o.Position ? std::to_string(*o.Position) : "";
      } else {
        appendEscaped(out, fields[i]);
      }
    }
    out += '\n';
  }
  return out;
}

namespace {

// Checks the shape only, digits with dashes at 4 and 7; month and day ranges are not looked at.
bool isDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-')
    return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9'))
      return false;
  }
  return true;
}

// "-45.67", "300": what FormatMinor writes, of at most 18 digits.
bool isAmount(std::string_view s) {
  if (s.starts_with('-'))
    s.remove_prefix(1);
  const auto digits = [](std::string_view d) {
    return !d.empty() &&
           std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::size_t dot = s.find('.');
  if (dot == std::string_view::npos)
    return digits(s) && s.size() <= 18;
  // The sign is already off, so 19 characters are 18 digits and the dot. Both sides of the dot
  // need a digit: "5." and ".5" are refused.
  return digits(s.substr(0, dot)) && digits(s.substr(dot + 1)) && s.size() <= 19;
}

// One line of an overrides file into out (nothing for a blank or comment
// line). A text that is no overrides file fails at its first line.
Status parseLine(std::string_view line, std::string_view name, int64_t lineNo,
                 std::vector<store::Override>& out) {
  // Accepts files with CRLF line ends. No text is lost, since a carriage return within a field is
  // written escaped; done before the blank test, so that a lone one counts as a blank line.
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  if (line.empty() || line.starts_with('#'))
    return {};
  // Tabs inside texts are escaped, so each raw tab is a separator, and empty fields count too.
  const auto count = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1;
  if (count != kFields)
    return Failf("{} line {}: want {} tab-separated fields, found {}", name, lineNo, kFields,
                 count);
  std::array<std::string_view, kFields> f;
  for (std::size_t i = 0, start = 0; i < kFields; ++i) {
    const std::size_t tab = line.find('\t', start);
    // The last field has no tab after it and takes the rest of the line. The start then wraps to
    // 0, which is harmless because the count above makes this the last round.
    f[i] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
    start = tab + 1;
  }
  if (f[0].empty())
    return Failf("{} line {}: the account is empty", name, lineNo);
  if (!isDate(f[1]))
    return Failf("{} line {}: date must be YYYY-MM-DD, not {}", name, lineNo, Quote(f[1]));
  if (!isAmount(f[2]))
    return Failf("{} line {}: amount must be a number such as -45.67, not {}", name, lineNo,
                 Quote(f[2]));
  store::Override o;
  o.AccountSlug = unescape(f[0]);
  o.Date = std::string(f[1]);
  readAmount(f[2], o);
  o.Description = unescape(f[3]);
  o.ManualTag = unescape(f[4]);
  if (f[5] == "yes" || f[5] == "no") {
    o.ManualTransfer = f[5] == "yes";
  } else if (!f[5].empty()) {
    return Failf("{} line {}: transfer must be yes, no or empty, not {}", name, lineNo,
                 Quote(f[5]));
  }
  o.Fingerprint = unescape(f[6]);
  o.SourcePath = unescape(f[7]);
  if (!f[8].empty()) {
    int64_t pos = 0;
    auto [end, ec] = std::from_chars(f[8].data(), f[8].data() + f[8].size(), pos);
    // The end test refuses trailing characters such as "12x", and the error code an empty match or
    // an overflow. from_chars accepts a minus sign, hence the test for a negative value.
    if (ec != std::errc() || end != f[8].data() + f[8].size() || pos < 0)
      return Failf("{} line {}: position must be a number, not {}", name, lineNo, Quote(f[8]));
    o.Position = pos;
  }
  o.SourceSHA = unescape(f[9]);
  out.push_back(std::move(o));
  return {};
}

}  // namespace

orvex::Result<std::vector<store::Override>> ParseOverrides(std::string_view text,
                                                           std::string_view name) {
  std::vector<store::Override> out;
  int64_t lineNo = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    // Without the npos case, nl + 1 would wrap to 0 and the same text would be parsed forever. A
    // final newline leaves nothing behind and so adds no line.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    auto parsed = parseLine(line, name, ++lineNo, out);
    if (!parsed)
      return std::unexpected(parsed.error());
  }
  return out;
}

orvex::Result<std::vector<store::Override>> ReadOverridesFile(const std::string& path) {
  auto fd = OpenRegularFile(path);
  if (!fd)
    return std::unexpected(fd.error());
  std::vector<store::Override> out;
  std::string partial;  // the line read so far
  int64_t lineNo = 0;
  // Tests true as long as nothing has failed; the first failure stays, and later lines and chunks
  // are then ignored.
  Status failed;
  const auto line = [&](std::string_view l) {
    if (failed)
      failed = parseLine(l, path, ++lineNo, out);
  };
  try {
    auto read = ReadChunks(*fd, path, [&](std::string_view chunk) {
      while (failed && !chunk.empty()) {
        const std::size_t nl = chunk.find('\n');
        const std::string_view piece = chunk.substr(0, nl);
        // Tested before the append, so that partial never outgrows the limit even when a file has
        // no newline at all. The line is not yet counted, hence lineNo + 1 in the message.
        if (partial.size() + piece.size() > kMaxOverridesLine) {
          failed =
              Failf("{} line {}: longer than {} MiB", path, lineNo + 1, kMaxOverridesLine >> 20);
          return;
        }
        if (nl == std::string_view::npos) {
          partial.append(piece);
          return;
        }
        // A line that lies whole within one chunk is parsed in place. Only one split across chunks
        // is copied: "ab" then "c\nd" parses "abc" and leaves "d" in partial.
        if (partial.empty()) {
          line(piece);
        } else {
          partial.append(piece);
          line(partial);
          partial.clear();
        }
        chunk.remove_prefix(nl + 1);
      }
    });
    if (!read)
      return std::unexpected(read.error());
    // The last line may lack its newline and is still waiting in partial.
    if (failed && !partial.empty())
      line(partial);
  } catch (const std::bad_alloc&) {
    return Failf("{} line {}: out of memory", path, lineNo + 1);
  }
  if (!failed)
    return std::unexpected(failed.error());
  return out;
}

bool IsOverridesText(std::string_view head) {
  // Compares up to and including the first colon, so a head shorter than those 18 characters is
  // not recognised.
  return head.starts_with(kHeader.substr(0, kHeader.find(':') + 1));
}

std::string DescribeOverride(const store::Override& o) {
  std::string what;
  if (!o.ManualTag.empty())
    what = "tag " + Quote(o.ManualTag);
  if (o.ManualTransfer) {
    what += what.empty() ? "" : ", ";
    what += *o.ManualTransfer ? "transfer" : "not a transfer";
  }
  if (what.empty())
    what = "no tag";
  return fmt::format("{} {} {} {}: {}", o.AccountSlug, o.Date,
                     model::FormatMinor(o.AmountMinor, o.MinorDigits), Quote(o.Description), what);
}

Result<Applied> ApplyOverrides(store::DB& db, const std::vector<store::Override>& overrides) {
  auto tx = db.Begin();
  if (!tx)
    return std::unexpected(tx.error());
  store::OverrideMatcher matcher(db);
  // Shared by all three passes: a row claimed under one key cannot be claimed again under a weaker
  // one.
  std::unordered_set<int64_t> taken;
  std::vector<bool> done(overrides.size(), false);
  Applied out;
  // Every override tries the strongest key before any tries a weaker one, so
  // a row found by its fingerprint is never taken by a guess from its place.
  constexpr store::MatchKey kKeys[] = {store::MatchKey::Fingerprint, store::MatchKey::FilePosition,
                                       store::MatchKey::ContentPosition};
  for (store::MatchKey key : kKeys) {
    for (std::size_t i = 0; i < overrides.size(); ++i) {
      if (done[i])
        continue;
      auto ids = matcher.Find(overrides[i], key);
      if (!ids)
        return std::unexpected(ids.error());
      // The size is tested first, so an ambiguous match claims no row. If two overrides find the
      // same row, the first in the list gets it, and the other stays open for the next key.
      if (ids->size() != 1 || !taken.insert(ids->front()).second)
        continue;
      auto applied = matcher.Apply(ids->front(), overrides[i]);
      if (!applied)
        return std::unexpected(applied.error());
      done[i] = true;
      ++out.Matched;
    }
  }
  // Walks the input once more instead of collecting during the passes, which keeps the leftovers
  // in the order given.
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    if (!done[i])
      out.Unmatched.push_back(overrides[i]);
  }
  auto finished = matcher.Finish();
  if (!finished)
    return std::unexpected(finished.error());
  auto committed = tx->Commit();
  if (!committed)
    return std::unexpected(committed.error());
  return out;
}

}  // namespace orvex::importer

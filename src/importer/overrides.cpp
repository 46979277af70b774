// The overrides file: escaping of the free texts, the line layout, and the
// matching of its lines against an index, strongest key first.
#include "importer/overrides.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <unordered_set>

#include "base/file.h"
#include "base/quote.h"
#include "model/model.h"

namespace orvex::importer {

namespace {

constexpr std::size_t kFields = 10;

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

std::string_view transferText(const std::optional<bool>& t) {
  if (!t)
    return "";
  return *t ? "yes" : "no";
}

// "-45.67" back into minor units and digits; the amount only labels a line.
void readAmount(std::string_view text, store::Override& o) {
  const std::size_t dot = text.find('.');
  o.MinorDigits = dot == std::string_view::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  std::string digits(text);
  if (dot != std::string_view::npos)
    digits.erase(dot, 1);
  int64_t v = 0;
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

Result<std::vector<store::Override>> ParseOverrides(std::string_view text, std::string_view name) {
  std::vector<store::Override> out;
  int64_t lineNo = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    if (line.empty() || line.starts_with('#'))
      continue;
    std::vector<std::string_view> f;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      f.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
      if (tab == std::string_view::npos)
        break;
      start = tab + 1;
    }
    if (f.size() != kFields) {
      return Failf("{} line {}: want {} tab-separated fields, found {}", name, lineNo, kFields,
                   f.size());
    }
    store::Override& o = out.emplace_back();
    o.AccountSlug = unescape(f[0]);
    o.Date = unescape(f[1]);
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
      if (ec != std::errc() || end != f[8].data() + f[8].size() || pos < 0)
        return Failf("{} line {}: position must be a number, not {}", name, lineNo, Quote(f[8]));
      o.Position = pos;
    }
    o.SourceSHA = unescape(f[9]);
  }
  return out;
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
      if (ids->size() != 1 || !taken.insert(ids->front()).second)
        continue;
      auto applied = matcher.Apply(ids->front(), overrides[i]);
      if (!applied)
        return std::unexpected(applied.error());
      done[i] = true;
      ++out.Matched;
    }
  }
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

Status WriteFileAtomic(const std::string& path, std::string_view bytes) {
  const std::string tmp = path + ".tmp";
  // Descriptions, amounts and tags: as private as the index they come from.
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd)
    return std::unexpected(OSError("create", tmp, errno));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.Get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      const int err = errno;
      ::unlink(tmp.c_str());
      return std::unexpected(OSError("write", tmp, err));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.Get()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(OSError("sync", tmp, err));
  }
  fd.Reset();
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(OSError("rename", tmp, err));
  }
  return {};
}

}  // namespace orvex::importer

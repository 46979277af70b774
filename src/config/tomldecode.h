// The one way the program reads its TOML files: toml++ parses, and this layer
// moves values into records by key name. A key is matched to a field by its
// exact name first and otherwise without regard to letter case; keys that
// match no field are ignored; a value of the wrong type is a failure. Every
// failure names the line and, where there is one, the key, e.g.
// "line 3: key \"minor_digits\": expected an integer, got a string".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <toml++/toml.h>

#include "base/error.h"
#include "config/config.h"

namespace orvex::config::tomldecode {

class Table;

// What one decoding asked of a document: the fields asked for in each table
// and the line of each one found. It tells the keys that match no field,
// which decoding ignores, from the rest (for check).
class KeyLog {
 public:
  // The keys of doc, decoded with this log, that no field matched, in line
  // order; and the lines of the fields found.
  KeyReport Report(const toml::table& doc) const;

 private:
  friend class Table;
  void unknownIn(const toml::table& table, const std::string& prefix,
                 std::vector<UnknownKey>& out) const;

  std::unordered_map<const toml::table*, std::vector<std::string>> asked_;
  std::map<std::string, int64_t, std::less<>> lines_;
};

// The largest configuration file read: far above any real one, and it keeps
// a file of gigabytes from being read at all.
inline constexpr std::size_t kMaxFileSize = 16 << 20;

// The document at path, a regular file of at most kMaxFileSize bytes. A file
// that cannot be read fails with the OS error ("open PATH: No such file or
// directory", "open PATH: not a regular file", "read PATH: larger than
// 16 MiB").
[[nodiscard]] Result<toml::table> ParseFile(std::string_view path);
// The same, but nullopt when nothing exists at path.
[[nodiscard]] Result<std::optional<toml::table>> ParseFileIfExists(std::string_view path);
// The document in text; a syntax error names where it is
// ("line 2, column 5: ...").
[[nodiscard]] Result<toml::table> ParseText(std::string_view text);

// A table being decoded. Each accessor leaves its target untouched when the
// key is absent.
class Table {
 public:
  // path: the dotted key of this table inside the document ("" at the top).
  // With a log, every field asked for and found is noted there.
  Table(const toml::table& table, std::string path, KeyLog* log = nullptr)
      : table_(&table), path_(std::move(path)), log_(log) {}

  [[nodiscard]] Status String(std::string_view field, std::string& out) const;
  [[nodiscard]] Status String(std::string_view field, std::optional<std::string>& out) const;
  [[nodiscard]] Status Int(std::string_view field, int64_t& out) const;
  [[nodiscard]] Status Int(std::string_view field, std::optional<int64_t>& out) const;
  [[nodiscard]] Status Bool(std::string_view field, bool& out) const;
  [[nodiscard]] Status Strings(std::string_view field, std::vector<std::string>& out) const;
  [[nodiscard]] Status Ints(std::string_view field, std::vector<int64_t>& out) const;
  // The sub-table (a [header] table, a dotted key or an inline table alike),
  // absent when the key is.
  [[nodiscard]] Result<std::optional<Table>> Sub(std::string_view field) const;
  // An array of tables ([[header]] or an array of inline tables), in file order.
  [[nodiscard]] Result<std::vector<Table>> Tables(std::string_view field) const;

 private:
  struct Found {
    const toml::node* node = nullptr;
    std::string key;  // the dotted key as written in the file
  };
  Found find(std::string_view field) const;
  Found lookup(std::string_view field) const;

  const toml::table* table_;
  std::string path_;
  KeyLog* log_;
  std::string field_;  // the dotted field path of this table, for the log ("rule.2")
};

// The key report of the file at path decoded by decode(table, record) into
// a new Record; empty when nothing is at path. Fails as the file's loading
// does, with the path first.
template <class Record, class Decode>
[[nodiscard]] Result<KeyReport> DecodeKeys(std::string_view path, Decode&& decode) {
  auto doc = ParseFileIfExists(path);
  if (!doc)
    return FailWrap(doc.error(), path);
  if (!*doc)
    return KeyReport{};
  KeyLog log;
  Record record;
  if (auto st = decode(Table(**doc, "", &log), record); !st)
    return FailWrap(st.error(), path);
  return log.Report(**doc);
}

}  // namespace orvex::config::tomldecode

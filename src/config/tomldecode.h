// The one way the program reads its TOML files: toml++ parses, and this layer
// moves values into records by key name. A key is matched to a field by its
// exact name first and otherwise without regard to letter case; keys that
// match no field are ignored; a value of the wrong type is a failure. Every
// failure names the line and, where there is one, the key, e.g.
// "line 3: key \"minor_digits\": expected an integer, got a string".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "base/error.h"

namespace orvex::config::tomldecode {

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
  Table(const toml::table& table, std::string path) : table_(&table), path_(std::move(path)) {}

  [[nodiscard]] Status String(std::string_view field, std::string& out) const;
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

  const toml::table* table_;
  std::string path_;
};

}  // namespace orvex::config::tomldecode

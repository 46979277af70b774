// toml++ parsing and the key-by-key decoding behind every configuration file.
#include "config/tomldecode.h"

#include <cerrno>

#include <fmt/format.h>

#include <algorithm>

#include "base/file.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::config::tomldecode {
namespace {

// Turns TOML text into values read field by field, and can tell afterwards which keys no field
// matched. ParseFile and ParseFileIfExists read the text for ParseText, which checks key depth
// before toml++ parses and turns its exceptions into failures. A Table points into the parsed
// document without owning it, so the document must outlive it. Its accessors go through find,
// which notes each field in the KeyLog when there is one, and Sub and Tables hand the log on.
// Report comes after decoding and needs the same toml::table object, because the log is keyed by
// address.
std::string_view typeName(toml::node_type t) {
  switch (t) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a float";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::date:
      return "a date";
    case toml::node_type::time:
      return "a time";
    case toml::node_type::date_time:
      return "a date-time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

// toml++ counts lines from 1, so 0 means the node has no known position and the message starts
// without a line.
std::string linePrefix(const toml::node& node) {
  auto line = node.source().begin.line;
  if (line == 0)
    return {};
  return fmt::format("line {}: ", line);
}

// Returning std::unexpected lets the same helper serve accessors that return a Status and those
// that return a Result.
std::unexpected<Error> typeFailure(const toml::node& node, std::string_view key,
                                   std::string_view expected) {
  return Failf("{}key {}: expected {}, got {}", linePrefix(node), Quote(key), expected,
               typeName(node.type()));
}

// index counts from 0 and the message from 1, so index 2 is reported as "element 3".
std::unexpected<Error> elementFailure(const toml::node& node, std::string_view key, size_t index,
                                      std::string_view expected) {
  return Failf("{}key {}, element {}: expected {}, got {}", linePrefix(node), Quote(key), index + 1,
               expected, typeName(node.type()));
}

// The key of a "key = value" line when the error lies in its value, so that
// a syntax failure can name it as well.
std::string keyOfLine(std::string_view text, size_t line, size_t column) {
  if (line == 0)
    return {};
  size_t start = 0;
  // Skips line - 1 newlines, so start ends on the first character of the wanted line; a text with
  // fewer lines names no key.
  for (size_t l = 1; l < line; l++) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos)
      return {};
    start = nl + 1;
  }
  size_t end = text.find('\n', start);
  std::string_view row =
      text.substr(start, end == std::string_view::npos ? text.npos : end - start);
  size_t eq = row.find('=');
  // eq counts from 0 and column from 1, so '=' itself is at column eq + 1. In "a = x" eq is 2: an
  // error at column 5 lies in the value and names the key, one at column 3 or before does not.
  if (eq == std::string_view::npos || column <= eq + 1)
    return {};
  std::string_view key = row.substr(0, eq);
  while (!key.empty() && (key.front() == ' ' || key.front() == '\t'))
    key.remove_prefix(1);
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
    key.remove_suffix(1);
  if (key.empty())
    return {};
  // Only bare and dotted keys are named. Any other character, such as a quote or an inner space,
  // may mean that this '=' does not follow a plain key at all.
  for (char c : key) {
    bool bare = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-' || c == '.';
    if (!bare)
      return {};
  }
  return std::string(key);
}

// An array whose elements are all of type T; out is left alone on failure.
template <class T>
Status decodeList(const toml::node& node, std::string_view key, std::string_view plural,
                  std::string_view singular, std::vector<T>& out) {
  const auto* arr = node.as_array();
  if (arr == nullptr)
    return typeFailure(node, key, fmt::format("an array of {}", plural));
  std::vector<T> values;
  values.reserve(arr->size());
  for (size_t i = 0; i < arr->size(); i++) {
    const toml::node& el = (*arr)[i];
    // value_exact does not convert, so an integer in a list of strings fails instead of becoming
    // text.
    auto v = el.value_exact<T>();
    if (!v)
      return elementFailure(el, key, i, singular);
    values.push_back(std::move(*v));
  }
  out = std::move(values);
  return {};
}

// toml++ builds and frees nested tables recursively, so a dotted key or a
// header of 100,000 parts would overflow the stack; it limits only the
// nesting of arrays and inline tables (to 256) itself. Far deeper than any
// real configuration, and far from the stack's end.
constexpr size_t kMaxKeyDepth = 128;

// Refuses a document whose keys nest deeper than kMaxKeyDepth: the parts of
// the current [header] plus those of every key on the way into inline
// tables. A linear scan that only knows strings, comments and brackets;
// whatever else is wrong is left to toml++.
Status checkKeyDepth(std::string_view text) {
  // The mode tells how to read the next character. For "[a.b]" followed by "c.d = {e = 1}", the
  // header sets headerDepth to 2, the '=' after c.d gives 2 + 2 = 4, the '{' pushes 4, and the '='
  // after e gives 4 + 1 = 5.
  enum class at { LineStart, Key, Header, Value };
  struct open {
    char bracket;
    size_t depth;  // key parts above the values inside
  };
  std::vector<open> stack;
  at mode = at::LineStart;
  size_t line = 1, headerDepth = 0, parts = 0, valueDepth = 0;
  const auto deeper = [&](size_t depth) -> Status {
    if (depth > kMaxKeyDepth)
      return Failf("line {}: keys nested more than {} levels deep", line, kMaxKeyDepth);
    return {};
  };
  // The depth that a new key adds its parts to. An open bracket's depth already includes the
  // header's, so the two are not added together.
  const auto base = [&] { return stack.empty() ? headerDepth : stack.back().depth; };
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (c == '\n') {
      line++;
      // Inside an open bracket a newline does not end the value, so an array over several lines
      // keeps its mode.
      if (stack.empty())
        mode = at::LineStart;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r')
      continue;
    if (c == '#') {
      // Stops before the newline, so that the branch above still counts the line.
      while (i + 1 < text.size() && text[i + 1] != '\n')
        i++;
      continue;
    }
    if (c == '"' || c == '\'') {
      // Strings, quoted keys included: skipped, counting their lines.
      const std::string_view triple = c == '"' ? R"(""")" : "'''";
      const bool multi = text.substr(i, 3) == triple;
      const std::string_view close = multi ? text.substr(i, 3) : text.substr(i, 1);
      size_t j = i + close.size();
      while (j < text.size() && text.substr(j, close.size()) != close) {
        if (text[j] == '\n') {
          if (!multi)
            break;
          line++;
        }
        if (c == '"' && text[j] == '\\')
          j++;
        j++;
      }
      i = std::min(j + close.size(), text.size()) - 1;
      // A quoted key that opens a line is its first part; elsewhere parts was already set when the
      // key or header began.
      if (mode == at::LineStart) {
        mode = at::Key;
        parts = 1;
      }
      continue;
    }
    // Leaving a bracket restores the depth around it, so a comma or bracket that follows is
    // measured from the enclosing value.
    if ((c == '}' || c == ']') && !stack.empty() && (mode == at::Key || mode == at::Value)) {
      stack.pop_back();
      mode = at::Value;
      valueDepth = base();
      continue;
    }
    switch (mode) {
      case at::LineStart:
        if (c == '[') {
          mode = at::Header;
          parts = 1;
          // Steps over the second '[' of an array-of-tables header, which has the same depth as a
          // plain one.
          if (i + 1 < text.size() && text[i + 1] == '[')
            i++;
        } else {
          mode = at::Key;
          parts = c == '.' ? 2 : 1;
        }
        break;
      case at::Header:
        if (c == '.') {
          parts++;
        } else if (c == ']') {
          if (auto st = deeper(parts); !st)
            return st;
          // Replaces the old depth instead of adding to it, because a header names its table from
          // the top of the document.
          headerDepth = parts;
          mode = at::Value;  // nothing more is expected on the line
        }
        break;
      case at::Key:
        if (c == '.') {
          parts++;
        } else if (c == '=') {
          // parts is one more than the dots seen, so the sum is complete only here, at the '='.
          valueDepth = base() + parts;
          if (auto st = deeper(valueDepth); !st)
            return st;
          mode = at::Value;
        }
        break;
      case at::Value:
        if (c == '{' || c == '[') {
          stack.push_back({c, valueDepth});
          // A key must follow '{', while '[' is followed by a value and stays in this mode.
          if (c == '{') {
            mode = at::Key;
            parts = 1;
          }
        } else if (c == ',' && !stack.empty()) {
          // In an inline table a comma starts a new key, whose parts count from 1 again; in an
          // array it starts another value at the array's depth.
          if (stack.back().bracket == '{') {
            mode = at::Key;
            parts = 1;
          } else {
            valueDepth = stack.back().depth;
          }
        }
        break;
    }
  }
  return {};
}

}  // namespace

Result<toml::table> ParseText(std::string_view text) {
  // Has to come before toml::parse, which would already have built the nested tables by the time
  // it returned.
  if (auto st = checkKeyDepth(text); !st)
    return std::unexpected(st.error());
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& begin = e.source().begin;
    std::string_view desc = e.description();
    // The exception gives only a position, so the key is looked up in the text itself.
    std::string key = keyOfLine(text, begin.line, begin.column);
    // kKeyValue begins with kGeneric, so it must be tested first. Without a key to name, "Error
    // while parsing key-value pair: x" becomes "invalid key-value pair: x".
    constexpr std::string_view kKeyValue = "Error while parsing key-value pair: ";
    constexpr std::string_view kGeneric = "Error while parsing ";
    std::string where = begin.line == 0
                            ? std::string()
                            : fmt::format("line {}, column {}: ", begin.line, begin.column);
    if (!key.empty())
      where += fmt::format("key {}: ", Quote(key));
    // toml++ says "Error while parsing string: ..."; the key already names
    // the pair, so only other contexts stay, as "invalid string: ...".
    if (!key.empty() && desc.starts_with(kKeyValue)) {
      desc.remove_prefix(kKeyValue.size());
    } else if (desc.starts_with(kGeneric)) {
      desc.remove_prefix(kGeneric.size());
      where += "invalid ";
    }
    // desc points into the exception, so it is copied before the handler ends.
    return Fail(where + std::string(desc));
  }
}

Result<toml::table> ParseFile(std::string_view path) {
  auto doc = ParseFileIfExists(path);
  if (!doc)
    return std::unexpected(doc.error());
  // Here a missing file is a failure, made to read like the one from a failed open.
  if (!*doc)
    return std::unexpected(OSError("open", path, ENOENT));
  return std::move(**doc);
}

Result<std::optional<toml::table>> ParseFileIfExists(std::string_view path) {
  auto text = ReadRegularFileIfExists(std::string(path), kMaxFileSize);
  if (!text)
    return std::unexpected(text.error());
  // Only a missing file gives nullopt; an empty one is parsed and gives an empty table.
  if (!*text)
    return std::nullopt;
  auto doc = ParseText(**text);
  if (!doc)
    return std::unexpected(doc.error());
  return std::move(*doc);
}

namespace {

// Builds the names used by the log from the fields asked for, not from the spelling in the file.
std::string joinField(std::string_view prefix, std::string_view field) {
  return prefix.empty() ? std::string(field) : fmt::format("{}.{}", prefix, field);
}

int64_t lineOf(const toml::node& node) {
  return static_cast<int64_t>(node.source().begin.line);
}

}  // namespace

// Walks table beside the fields asked of it. prefix is empty at the top and otherwise ends in a
// dot, as in "rule.".
void KeyLog::unknownIn(const toml::table& table, const std::string& prefix,
                       std::vector<UnknownKey>& out) const {
  auto asked = asked_.find(&table);
  // Nothing was asked of this table, so decoding never entered it and its keys are not reported.
  if (asked == asked_.end())
    return;
  const std::vector<std::string>& fields = asked->second;
  for (const auto& [k, v] : table) {
    const std::string_view key = k.str();
    // Has to match keys as lookup does, or a key that was read, such as TYPE for type, would be
    // reported as unknown.
    const bool known = std::any_of(fields.begin(), fields.end(), [&](const std::string& f) {
      return f == key || EqualFoldASCII(f, key);
    });
    const auto* array = v.as_array();
    const bool tables = v.is_table() || (array != nullptr && array->is_array_of_tables());
    if (!known) {
      int64_t line = lineOf(v);
      // An array may have no position of its own; its first element then gives the line.
      if (line == 0 && array != nullptr && !array->empty())
        line = lineOf((*array)[0]);
      out.push_back({.Line = line,
                     .Key = std::string(key),
                     .In = prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1),
                     .Nearest = Nearest(key, fields),
                     .IsTable = tables});
      // An unknown table is reported once, as a whole, without the keys inside it.
      continue;
    }
    const std::string inner = prefix + std::string(key) + ".";
    if (const auto* t = v.as_table()) {
      unknownIn(*t, inner, out);
    } else if (array != nullptr) {
      // Elements share one prefix without a number, so unknown keys of different rules all carry
      // the same In and are told apart by line.
      for (const auto& el : *array) {
        if (const auto* t = el.as_table())
          unknownIn(*t, inner, out);
      }
    }
  }
}

KeyReport KeyLog::Report(const toml::table& doc) const {
  KeyReport report;
  unknownIn(doc, "", report.Unknown);
  // toml++ iterates a table in key order, not file order, so the entries are sorted here; those on
  // one line keep the order of the walk.
  std::stable_sort(report.Unknown.begin(), report.Unknown.end(),
                   [](const UnknownKey& a, const UnknownKey& b) { return a.Line < b.Line; });
  report.Lines = lines_;
  return report;
}

Table::Found Table::find(std::string_view field) const {
  // Noted before the lookup, so a field that is absent from the file is still known to unknownIn
  // and can be suggested as the nearest one.
  if (log_ != nullptr)
    log_->asked_[table_].emplace_back(field);
  Found found = lookup(field);
  // Only fields that were found get a line, so a missing entry in lines_ means the key was not
  // there.
  if (log_ != nullptr && found.node != nullptr)
    log_->lines_[joinField(field_, field)] = lineOf(*found.node);
  return found;
}

Table::Found Table::lookup(std::string_view field) const {
  const toml::node* node = table_->get(field);
  std::string_view key = field;
  // Runs only when the exact name is missing, so with both "tag" and "Tag" present the field tag
  // reads the first.
  if (node == nullptr) {
    for (const auto& [k, v] : *table_) {
      if (EqualFoldASCII(k.str(), field)) {
        node = &v;
        key = k.str();
        break;
      }
    }
  }
  if (node == nullptr)
    return {};
  // The key keeps the file's spelling, so a failure shows the user what they wrote.
  return Found{node, path_.empty() ? std::string(key) : path_ + "." + std::string(key)};
}

Status Table::String(std::string_view field, std::string& out) const {
  Found f = find(field);
  if (f.node == nullptr)
    return {};
  const auto* v = f.node->as_string();
  if (v == nullptr)
    return typeFailure(*f.node, f.key, "a string");
  out = v->get();
  return {};
}

Status Table::String(std::string_view field, std::optional<std::string>& out) const {
  // Asks first, because the plain overload returns the same success for an absent key as for one
  // it read.
  if (find(field).node == nullptr)
    return {};
  std::string value;
  auto st = String(field, value);
  if (!st)
    return st;
  out = std::move(value);
  return {};
}

Status Table::Int(std::string_view field, int64_t& out) const {
  Found f = find(field);
  if (f.node == nullptr)
    return {};
  const auto* v = f.node->as_integer();
  // A float such as 1.0 is not taken as an integer.
  if (v == nullptr)
    return typeFailure(*f.node, f.key, "an integer");
  out = v->get();
  return {};
}

Status Table::Int(std::string_view field, std::optional<int64_t>& out) const {
  int64_t value = 0;
  Found f = find(field);
  if (f.node == nullptr)
    return {};
  // value is a plain int64_t, so this calls the other overload and not itself.
  auto st = Int(field, value);
  if (!st)
    return st;
  out = value;
  return {};
}

Status Table::Bool(std::string_view field, bool& out) const {
  Found f = find(field);
  if (f.node == nullptr)
    return {};
  const auto* v = f.node->as_boolean();
  // Neither 1 nor "true" is taken as a boolean.
  if (v == nullptr)
    return typeFailure(*f.node, f.key, "a boolean");
  out = v->get();
  return {};
}

// An absent key leaves out as it was, but an empty array in the file replaces it with an empty
// list.
Status Table::Strings(std::string_view field, std::vector<std::string>& out) const {
  Found f = find(field);
  if (f.node == nullptr)
    return {};
  return decodeList(*f.node, f.key, "strings", "a string", out);
}

Status Table::Ints(std::string_view field, std::vector<int64_t>& out) const {
  Found f = find(field);
  if (f.node == nullptr)
    return {};
  return decodeList(*f.node, f.key, "integers", "an integer", out);
}

// Three outcomes: an empty optional when the key is absent, a failure when it is not a table,
// otherwise a Table that points into the same document.
Result<std::optional<Table>> Table::Sub(std::string_view field) const {
  Found f = find(field);
  if (f.node == nullptr)
    return std::optional<Table>();
  const auto* t = f.node->as_table();
  if (t == nullptr)
    return typeFailure(*f.node, f.key, "a table");
  Table sub(*t, std::move(f.key), log_);
  // path_ follows the file's spelling for messages, while field_ follows the field names for the
  // log, so "[Sync]" read as sync has the path "Sync" and the field "sync".
  sub.field_ = joinField(field_, field);
  return std::optional<Table>(std::move(sub));
}

// An absent key and an empty array both give an empty list.
Result<std::vector<Table>> Table::Tables(std::string_view field) const {
  Found f = find(field);
  std::vector<Table> tables;
  if (f.node == nullptr)
    return tables;
  const auto* arr = f.node->as_array();
  if (arr == nullptr)
    return typeFailure(*f.node, f.key, "an array of tables");
  tables.reserve(arr->size());
  for (size_t i = 0; i < arr->size(); i++) {
    const toml::node& el = (*arr)[i];
    const auto* t = el.as_table();
    if (t == nullptr)
      return elementFailure(el, f.key, i, "a table");
    Table& sub = tables.emplace_back(*t, f.key, log_);
    // Elements are numbered from 1 in the log, so the second [[rule]] is "rule.2", the name
    // unknownInRule looks up; path_ stays without a number in failure messages.
    sub.field_ = fmt::format("{}.{}", joinField(field_, field), i + 1);
    if (log_ != nullptr)
      log_->lines_[sub.field_] = lineOf(el);
  }
  return tables;
}

}  // namespace orvex::config::tomldecode

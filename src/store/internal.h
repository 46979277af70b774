// Pieces of the store that only the store and tests reach: the schema texts,
// the column additions, and the raw connection for fault injection.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

struct sqlite3;

namespace orvex::store {

// A column that files of an older layout lack, and the statement adding it.
struct Migration {
  std::string_view column;
  std::string_view sql;
  std::string_view table = "transactions";
};

// The condition on a row of transactions t that it has no effective tag, as
// the partial index of those rows states it, so that queries can use it.
inline constexpr std::string_view kUntagged =
    "(t.manual_tag IS NULL OR t.manual_tag = '') AND (t.rule_tag IS NULL OR t.rule_tag = '')";

// The condition on a row of transactions t that its effective transfer mark
// is set, as the partial index of those rows states it.
inline constexpr std::string_view kMarked =
    "(t.manual_transfer = 1 OR (t.manual_transfer IS NULL AND t.rule_transfer = 1))";

// Run on every opening; every statement is IF NOT EXISTS.
extern const std::string_view kSchemaScript;
// The partial indexes of the untagged and of the marked rows, made after the
// migrations.
extern const std::string_view kUntaggedIndex;
extern const std::string_view kTransferIndex;
// In the order they are applied; each runs only when its column is missing.
extern const std::span<const Migration> kMigrations;

// Fails unless every table of the file at path is one the schema script
// makes (a new file has none): "PATH is not an orvex index (it has tables
// [a b])", or "read index: ..." when the file cannot be read.
[[nodiscard]] Status checkOwnTables(DB& db, std::string_view path);
// Runs the migrations whose column their table lacks. Fails with
// "migrate (<sql>): <SQLite's message>".
[[nodiscard]] Status migrate(DB& db);
// Makes the partial indexes of the untagged and the marked rows, again where
// a file holds one by an older definition. Fails with "migrate (<its
// statement>): ...".
[[nodiscard]] Status remadeIndexes(DB& db);
// The column names of a table, in table order; empty when there is no such
// table.
[[nodiscard]] Result<std::vector<std::string>> columns(DB& db, std::string_view table);

// Puts the checksum a kept corpus file of consistent sizes must carry into
// its header; for tests that forge files.
void resealCorpusFile(std::string& bytes);

// The connection, still owned by db; for tests that call SQLite directly.
sqlite3* rawHandle(const DB& db);

}  // namespace orvex::store

// The meta table: facts about the index as a whole, one text value per key,
// for what no row or file records (the last full rule pass).
#include "store/store.h"

namespace orvex::store {

Result<std::optional<std::string>> DB::Meta(std::string_view key) {
  auto stmt = Prepare("SELECT value FROM meta WHERE key = ?");
  if (!stmt)
    return FailWrap(stmt.error(), fmt::format("read meta {}", key));
  stmt->Bind(1, key);
  auto row = stmt->Step();
  if (!row)
    return FailWrap(row.error(), fmt::format("read meta {}", key));
  if (!*row)
    return std::optional<std::string>();
  return std::optional<std::string>(stmt->Text(0));
}

Status DB::SetMeta(std::string_view key, std::string_view value) {
  auto stmt = Prepare(
      "INSERT INTO meta (key, value) VALUES (?, ?) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!stmt)
    return FailWrap(stmt.error(), fmt::format("write meta {}", key));
  stmt->Bind(1, key).Bind(2, value);
  auto ran = stmt->Exec();
  if (!ran)
    return FailWrap(ran.error(), fmt::format("write meta {}", key));
  return {};
}

}  // namespace orvex::store

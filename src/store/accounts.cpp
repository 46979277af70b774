// The accounts and source_files tables: both rows are upserted on their
// identity (the slug; the account and relative path), so their ids never
// change once created and the rows that point to them stay attached.
#include "store/store.h"

namespace orvex::store {

namespace {

// The first column of a one-row query as an integer.
Result<int64_t> readID(Stmt& stmt) {
  auto row = stmt.Step();
  if (!row)
    return std::unexpected(row.error());
  if (!*row)
    return Fail("no rows in result set");
  return stmt.Int(0);
}

}  // namespace

Result<int64_t> DB::UpsertAccount(const model::Account& account) {
  // An upsert that changes nothing still commits a write (it bumps the file's
  // change counter), so an import with nothing new would write the index:
  // an account row that already holds these values is only read.
  {
    const std::string context = fmt::format("read account id {}", account.Slug);
    auto stmt = Prepare("SELECT id, name, currency, minor_digits FROM accounts WHERE slug = ?");
    if (!stmt)
      return FailWrap(stmt.error(), context);
    stmt->Bind(1, account.Slug);
    auto row = stmt->Step();
    if (!row)
      return FailWrap(row.error(), context);
    if (*row && stmt->Text(1) == account.Name && stmt->Text(2) == account.Currency &&
        stmt->Int(3) == account.MinorDigits)
      return stmt->Int(0);
  }
  {
    auto stmt = Prepare(
        "INSERT INTO accounts (slug, name, currency, minor_digits)\n"
        "VALUES (?, ?, ?, ?)\n"
        "ON CONFLICT(slug) DO UPDATE SET\n"
        "    name = excluded.name,\n"
        "    currency = excluded.currency,\n"
        "    minor_digits = excluded.minor_digits");
    const std::string context = fmt::format("upsert account {}", account.Slug);
    if (!stmt)
      return FailWrap(stmt.error(), context);
    stmt->Bind(1, account.Slug)
        .Bind(2, account.Name)
        .Bind(3, account.Currency)
        .Bind(4, int64_t{account.MinorDigits});
    auto ran = stmt->Exec();
    if (!ran)
      return FailWrap(ran.error(), context);
  }
  const std::string context = fmt::format("read account id {}", account.Slug);
  auto stmt = Prepare("SELECT id FROM accounts WHERE slug = ?");
  if (!stmt)
    return FailWrap(stmt.error(), context);
  stmt->Bind(1, account.Slug);
  auto id = readID(*stmt);
  if (!id)
    return FailWrap(id.error(), context);
  return *id;
}

Result<std::vector<model::Account>> DB::Accounts() {
  auto stmt = Prepare("SELECT id, slug, name, currency, minor_digits FROM accounts ORDER BY slug");
  if (!stmt)
    return FailWrap(stmt.error(), "list accounts");
  std::vector<model::Account> accounts;
  auto read = stmt->Each([&] {
    accounts.push_back(model::Account{
        .ID = stmt->Int(0),
        .Slug = std::string(stmt->Text(1)),
        .Name = std::string(stmt->Text(2)),
        .Currency = std::string(stmt->Text(3)),
        .MinorDigits = static_cast<int>(stmt->Int(4)),
    });
  });
  if (!read)
    return std::unexpected(read.error());
  return accounts;
}

Result<int64_t> DB::SourceFile(int64_t accountID, std::string_view path, std::string_view sha,
                               std::string_view importedAt) {
  {
    const std::string context = fmt::format("record source file {}", path);
    auto stmt = Prepare(
        "INSERT INTO source_files (account_id, path, sha256, imported_at)\n"
        "VALUES (?, ?, ?, ?)\n"
        "ON CONFLICT(account_id, path) DO UPDATE SET\n"
        "    sha256 = excluded.sha256,\n"
        "    imported_at = excluded.imported_at");
    if (!stmt)
      return FailWrap(stmt.error(), context);
    stmt->Bind(1, accountID).Bind(2, path).Bind(3, sha).Bind(4, importedAt);
    auto ran = stmt->Exec();
    if (!ran)
      return FailWrap(ran.error(), context);
  }
  const std::string context = fmt::format("read source file id {}", path);
  auto stmt = Prepare("SELECT id FROM source_files WHERE account_id = ? AND path = ?");
  if (!stmt)
    return FailWrap(stmt.error(), context);
  stmt->Bind(1, accountID).Bind(2, path);
  auto id = readID(*stmt);
  if (!id)
    return FailWrap(id.error(), context);
  return *id;
}

Result<std::optional<std::string>> DB::SourceFileSHA(int64_t accountID, std::string_view path) {
  auto stmt = Prepare("SELECT sha256 FROM source_files WHERE account_id = ? AND path = ?");
  if (!stmt)
    return std::unexpected(stmt.error());
  stmt->Bind(1, accountID).Bind(2, path);
  auto row = stmt->Step();
  if (!row)
    return std::unexpected(row.error());
  if (!*row)
    return std::nullopt;
  return std::string(stmt->Text(0));
}

}  // namespace orvex::store

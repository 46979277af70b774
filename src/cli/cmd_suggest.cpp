// The suggest command: rules learned from the rows already tagged, printed
// as rules.toml text with their evidence, or appended to rules.toml when
// accepted and applied at once. Without --accept it writes nothing.
#include <algorithm>

#include "base/file.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/periods.h"
#include "cli/records.h"
#include "cli/workspace.h"
#include "importer/importer.h"
#include "importer/overrides.h"
#include "learn/learn.h"

namespace orvex::cli {

namespace {

// rules.toml's limit as loading reads it.
constexpr std::size_t kRulesLimit = std::size_t{16} << 20;

// Everything except the rules themselves is written as a # comment, so the whole output remains
// TOML that can be pasted into rules.toml.
void printText(const std::vector<learn::Proposal>& proposals) {
  if (proposals.empty()) {
    Out() << "# no rules to propose\n";
    return;
  }
  for (std::size_t i = 0; i < proposals.size(); ++i) {
    const learn::Proposal& p = proposals[i];
    // The number printed is i + 1, the same counting from 1 that chosen expects; the two must
    // change together.
    Out() << fmt::format("# {}: would tag {}; agrees with {}, contradicts {}\n", i + 1,
                         Counted(p.WouldTag, "untagged row", "untagged rows"),
                         Counted(p.Agree, "tagged row", "tagged rows"), p.Contradict);
    std::string examples;
    for (const std::string& e : p.Examples)
      examples += (examples.empty() ? "" : ", ") + Quote(e);
    if (!examples.empty())
      Out() << "# e.g. " << Printable(examples) << "\n";
    Out() << learn::RuleTOML(p.Rule) << "\n";
  }
  Out() << fmt::format(
      "# {}: orvex suggest --accept all (or --accept 1,2,...) appends them to "
      "rules.toml\n",
      Counted(static_cast<int64_t>(proposals.size()), "proposal", "proposals"));
}

// The array is built in memory and written in one piece. Separators go in front of an element, so
// none is left dangling after the last.
void printJSON(const std::vector<learn::Proposal>& proposals) {
  std::string out = "[";
  for (std::size_t i = 0; i < proposals.size(); ++i) {
    const learn::Proposal& p = proposals[i];
    out += i == 0 ? "\n" : ",\n";
    out += "{\"rule\":{";
    bool first = true;
    // Empty fields are left out, so the comma cannot depend on the position: first stays true
    // until a field is really written. A rule with only a match and a tag gives two members with
    // one comma between them.
    auto key = [&](std::string_view name, const std::string& value) {
      if (value.empty())
        return;
      out += first ? "" : ",";
      first = false;
      appendJSON(out, name);
      out += ':';
      appendJSON(out, value);
    };
    key("match", p.Rule.Match);
    key("counterparty", p.Rule.Counterparty);
    key("type", p.Rule.Type);
    key("account", p.Rule.Account);
    key("tag", p.Rule.Tag);
    // The doubled brace is how the format string writes a single one; it closes the rule object
    // opened above, and the counts then belong to the proposal.
    out += fmt::format("}},\"agree\":{},\"contradict\":{},\"would_tag\":{},\"examples\":[", p.Agree,
                       p.Contradict, p.WouldTag);
    for (std::size_t e = 0; e < p.Examples.size(); ++e) {
      out += e == 0 ? "" : ",";
      appendJSON(out, p.Examples[e]);
    }
    out += "]}";
  }
  // Without proposals the result is [] on one line; otherwise the closing bracket gets a line of
  // its own.
  out += proposals.empty() ? "]\n" : "\n]\n";
  Out() << out;
}

// The proposals that --accept names, in their own order: "all", or numbers
// from 1 separated by commas.
Result<std::vector<learn::Proposal>> chosen(std::string_view accept,
                                            const std::vector<learn::Proposal>& proposals) {
  // Only the exact word counts: "all" within a list such as "all,1" goes through the number check
  // and is refused.
  if (accept == "all")
    return proposals;
  // Marks instead of a list of numbers make repeats harmless and keep the proposals' order:
  // "3,1,3" out of three proposals yields the first and the third, once each.
  std::vector<bool> take(proposals.size(), false);
  // The bound includes the end of the text so that a trailing comma gives one more, empty item:
  // "1," is refused, not read as "1". After the last item, from becomes size + 1 and the loop
  // ends.
  for (std::size_t from = 0; from <= accept.size();) {
    std::size_t comma = accept.find(',', from);
    if (comma == std::string_view::npos)
      comma = accept.size();
    const std::string_view item = TrimSpace(accept.substr(from, comma - from));
    auto n = ParseInt(item);
    // The digit test holds whatever ParseInt lets through, so a signed number such as +1 is
    // refused here.
    if (!n || item.empty() ||
        !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return Failf("invalid value {} for --accept: expected all or proposal numbers such as 1,3",
                   Quote(accept));
    }
    // This must come before the index is taken: *n - 1 would fall outside the marks for 0 or for a
    // number above the count.
    if (*n < 1 || static_cast<std::size_t>(*n) > proposals.size()) {
      return Failf("there is no proposal {}: there {} {}", *n, proposals.size() == 1 ? "is" : "are",
                   proposals.size());
    }
    take[static_cast<std::size_t>(*n - 1)] = true;
    from = comma + 1;
  }
  std::vector<learn::Proposal> out;
  for (std::size_t i = 0; i < proposals.size(); ++i) {
    if (take[i])
      out.push_back(proposals[i]);
  }
  return out;
}

Status accept(Workspace& ws, const std::string& root, std::string_view which,
              const std::vector<learn::Proposal>& proposals) {
  if (proposals.empty())
    return Failf("there is nothing to accept: no rules to propose");
  // The choice is checked before rules.toml is read or written, so one bad number leaves the file
  // as it was and accepts none of the others.
  auto picked = chosen(which, proposals);
  if (!picked)
    return std::unexpected(picked.error());
  const std::string path = JoinPath({root, "rules.toml"});
  auto text = ReadRegularFileIfExists(path, kRulesLimit);
  if (!text)
    return std::unexpected(text.error());
  // A missing rules.toml counts as empty text, so the first accepted rule creates the file. The
  // existing text is passed along because the write replaces the whole file.
  auto written = WriteFileAtomic(path, learn::AppendRules(text->value_or(""), *picked));
  if (!written)
    return written;
  // The file read back, as every later command will read it.
  auto rules = config::LoadRules(root);
  // The new rules are already in the file at this point; a load that fails stops before any row is
  // retagged.
  if (!rules)
    return std::unexpected(rules.error());
  // A fresh engine is needed because the one in ws was made before the append and does not hold
  // the accepted rules.
  const rules::Engine engine = rules::New(*rules);
  Out() << fmt::format("{} appended to {}\n",
                       Counted(static_cast<int64_t>(picked->size()), "rule", "rules"), path);
  auto n = importer::Retag(ws.DB, engine);
  if (!n)
    return std::unexpected(n.error());
  Out() << fmt::format("{} retagged\n", Counted(*n, "transaction", "transactions"));
  return {};
}

}  // namespace

Status cmdSuggest(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("suggest");
  std::string account;
  flags.String(account, "account", "learn from this account's rows only, for it alone");
  int64_t minRows = 3;
  flags.Int(minRows, "min-rows", "the fewest tagged rows a proposal must agree with");
  std::string formatName;
  declareFormat(flags, formatName);
  std::string acceptWhich;
  flags.String(acceptWhich, "accept",
               "append these proposals to rules.toml and apply them: all, or numbers such as 1,3");
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  auto format = parseFormat(formatName);
  if (!format)
    return std::unexpected(format.error());
  // Narrower than the check before it: a format that parseFormat knows but this command cannot
  // print is refused here, so the choice below needs only two cases.
  if (*format != Format::Text && *format != Format::JSON)
    return Failf("invalid value {} for --format: expected text or json", Quote(formatName));
  // Zero would let through proposals that no tagged row supports.
  if (minRows < 1)
    return Failf("invalid value {} for --min-rows: expected 1 or more", minRows);
  // Only accepting writes; the rest opens the index for reading alone.
  const bool accepting = !acceptWhich.empty();
  return withWorkspace(
      root,
      [&](Workspace& ws) -> Status {
        if (auto known = knownAccount(ws, account); !known)
          return known;
        // The proposals are worked out again in every run, also for --accept, so its numbers refer
        // to this list and not to one printed earlier. Another --account or --min-rows, or rows
        // tagged in between, can change which proposal a number means.
        auto proposals =
            learn::Suggest(ws.DB, ws.Engine, {.AccountSlug = account, .MinRows = minRows});
        if (!proposals)
          return std::unexpected(proposals.error());
        // Accepting takes precedence over the output format: --format is still checked with
        // --accept, but the proposals are not printed.
        if (accepting)
          return accept(ws, root, acceptWhich, *proposals);
        if (*format == Format::JSON)
          printJSON(*proposals);
        else
          printText(*proposals);
        return {};
      },
      accepting ? IndexAccess::Open : IndexAccess::ReadOnly);
}

}  // namespace orvex::cli

// account.toml and rules.toml through the TOML decoding layer, on any bytes.
// Properties: no exception or crash, every failure names the file first; a
// loaded account has its slug, folder, a name, a currency, a parser and
// 0 to 8 minor digits; loaded rules each have a pattern and a tag or a
// transfer mark; loading twice gives the same result.
// Input: byte 0 even: account.toml, odd: rules.toml; the rest is the file.
#include <string>

#include "common.h"
#include "config/config.h"
#include "config/internal.h"

namespace {
using namespace orvex::fuzz;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Long enough for a key of 100,000 parts, which toml++ alone would recurse on.
  if (size == 0 || size > 1 << 18)
    return 0;
  std::string_view text = AsText(data + 1, size - 1);
  std::string dir = ScratchDir();
  if (data[0] % 2 == 0) {
    std::string path = WriteScratch("account.toml", text);
    auto a = orvex::config::loadAccount(dir, "acct", path);
    if (!a) {
      CHECK(a.error().message.starts_with(path + ": "),
            "failure without the path: " + Show(a.error().message));
      return 0;
    }
    CHECK(a->Slug == "acct" && a->Dir == dir, "slug or folder from the file");
    CHECK(!a->Name.empty() && !a->Currency.empty() && !a->Parser.empty(),
          "required value missing: " + Show(text));
    CHECK(a->Digits() >= 0 && a->Digits() <= 8, "minor digits " + std::to_string(a->Digits()));
    auto again = orvex::config::loadAccount(dir, "acct", path);
    CHECK(again && again->Name == a->Name && again->Currency == a->Currency &&
              again->Include == a->Include,
          "a second load differs");
    return 0;
  }
  std::string path = WriteScratch("rules.toml", text);
  auto r = orvex::config::LoadRules(dir);
  if (!r) {
    CHECK(r.error().message.starts_with(path + ": "),
          "failure without the path: " + Show(r.error().message));
    return 0;
  }
  for (const auto& rule : r->Rule) {
    CHECK(!rule.Match.empty() || !rule.Counterparty.empty() || !rule.Type.empty(),
          "a rule without a pattern");
    CHECK(!rule.Tag.empty() || rule.Transfer, "a rule without tag or transfer");
  }
  auto again = orvex::config::LoadRules(dir);
  CHECK(again && again->Rule.size() == r->Rule.size(), "a second load differs");
  return 0;
}

// The process-wide parser registry: names to factories behind one
// reader-writer lock. Registration happens at start-up; lookups at any time.
#include "parser/parser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "base/quote.h"

namespace orvex::parser {
namespace {

struct Registry {
  std::shared_mutex mu;
  std::map<std::string, Factory, std::less<>> factories;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void Register(std::string name, Factory factory) {
  Registry& r = registry();
  std::unique_lock lock(r.mu);
  if (r.factories.contains(name)) {
    // A programming error: two parsers claim one name.
    std::fprintf(stderr, "parser: duplicate registration of %s\n", name.c_str());
    std::fflush(stderr);
    std::abort();
  }
  r.factories.emplace(std::move(name), std::move(factory));
}

Result<std::unique_ptr<Parser>> For(const config::Account& account) {
  Factory factory;
  {
    Registry& r = registry();
    std::shared_lock lock(r.mu);
    auto it = r.factories.find(account.Parser);
    if (it != r.factories.end())
      factory = it->second;
  }
  if (!factory) {
    return Failf("account {}: unknown parser {} (available: {})", account.Slug,
                 Quote(account.Parser), FormatList(Names()));
  }
  // Outside the lock: a factory may take its time or look names up itself.
  return factory(account);
}

std::vector<std::string> Names() {
  Registry& r = registry();
  std::shared_lock lock(r.mu);
  std::vector<std::string> names;
  names.reserve(r.factories.size());
  // std::map with std::less<std::string> already orders by bytes.
  for (const auto& [name, _] : r.factories)
    names.push_back(name);
  return names;
}

}  // namespace orvex::parser

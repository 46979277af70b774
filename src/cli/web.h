// The local web view: an HTTP server on the loopback addresses that shows the
// index as pages and answers /api/ with the records of the listing commands.
// Every request opens the workspace anew and closes it before answering, so
// the server holds no lock or open index between requests.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "cli/workspace.h"
#include "report/period.h"
#include "store/store.h"

namespace orvex::cli {

// A request's query parameters, first value of each name.
using WebParams = std::map<std::string, std::string, std::less<>>;

// What a page or an API call reads: the filter of ls and report made from
// the same parameters as their flags (account, search, untagged, month,
// from, to, period, limit) and the web's own (tag, currency, transfers,
// offset); by and the columns of the by-period table for the report.
struct WebQuery {
  store::Filter Filter;
  report::Period Range;    // what from, to, period or month resolved to
  report::Period Columns;  // the by-period table's span
  std::string By;          // month, quarter, year or empty
};

// Fails with the message of the flag that would fail the same way.
[[nodiscard]] Result<WebQuery> webQuery(const WebParams& params, report::Date today);

// The records a command prints with --format json, parsed.
[[nodiscard]] Result<nlohmann::json> webRecords(Workspace& ws, std::string_view what,
                                                const WebQuery& q);

// The same rows narrowed to money in ("in") or out ("out").
WebParams withDirection(WebParams params, std::string_view direction);
// A parameter's value, empty when absent.
std::string webParam(const WebParams& params, std::string_view name);
// A record's value as text: a text as it is, null as empty, others as JSON.
std::string jsonText(const nlohmann::json& v);
// The form fields of a date range.
std::string rangeFields(std::string_view period, std::string_view from, std::string_view to);

// Text made safe for HTML: markup escaped, control characters and invalid
// UTF-8 replaced.
std::string htmlText(std::string_view s);
// A query string of the parameters, each escaped.
std::string queryString(const WebParams& params);

struct WebOptions {
  std::string Root;
  int Port = 8764;    // 0: any free port
  std::string Token;  // empty: a new random one
};

// The pages, each a whole HTML document. The secret is put where the
// page's script finds it for writes.
[[nodiscard]] Result<std::string> accountsPage(Workspace& ws, const WebOptions& web);
[[nodiscard]] Result<std::string> transactionsPage(Workspace& ws, const WebParams& params,
                                                   const WebOptions& web);
[[nodiscard]] Result<std::string> reportPage(Workspace& ws, const WebParams& params,
                                             const WebOptions& web);
[[nodiscard]] Result<std::string> chartsPage(Workspace& ws, const WebParams& params,
                                             const WebOptions& web);
// A whole page around body, its title also naming the current page of the
// navigation.
std::string webLayout(std::string_view title, const std::string& token, const std::string& body);
// A page that only says what went wrong.
std::string errorPage(std::string_view message);

// The tags the index and rules.toml know, sorted, for completion.
[[nodiscard]] Result<std::vector<std::string>> knownTags(Workspace& ws, const std::string& root);

// The period one step before (delta -1) or after (+1) a month (2024-03),
// quarter (2024Q1) or year (2024); nullopt for any other text.
std::optional<std::string> stepPeriod(std::string_view period, int delta);

// The stylesheet, script and icon served under /static/, compiled in.
std::string_view webStylesheet();
std::string_view webScript();
std::string_view webIcon();  // SVG

// A server listening on 127.0.0.1 (and ::1 when the host has it).
class WebServer {
 public:
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds the port; fails with "listen on 127.0.0.1:PORT: ..." when it is
  // taken or not allowed.
  [[nodiscard]] static Result<std::unique_ptr<WebServer>> Start(WebOptions options);
  int Port() const;
  const std::string& Token() const;
  // The address to open, secret included.
  std::string Address() const;
  // Serves until Stop; returns at once when called after Stop.
  void Wait();
  void Stop();

  struct State;

 private:
  explicit WebServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvex::cli

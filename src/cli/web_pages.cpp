// The web view's pages, rendered on the server from the records that the
// listing commands print with --format json, so that a figure on a page is
// the figure of the command line. Every figure links to the rows it sums;
// reading needs no script.
#include <algorithm>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/utf8.h"
#include "cli/flags.h"
#include "cli/outputs.h"
#include "cli/periods.h"
#include "cli/web.h"
#include "config/config.h"
#include "model/model.h"

namespace orvex::cli {

namespace {

// Rows on one page of the transactions listing. The limit, the skip and the number of pages in
// transactionsPage all come from it, so they agree.
constexpr int64_t kPageRows = 50;

const auto& param = webParam;

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: é, the bytes
// C3 A9, gives %C3%A9. The loop variable is unsigned so that bytes above 7F format as two hex
// digits, not as negative numbers. Since & and = are escaped too, a value that holds them cannot
// split the query it is put in.
std::string percentEncode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

const auto& str = jsonText;

// The link to the rows of the listing that these parameters select.
std::string rowsLink(const WebParams& p) {
  // The result is a plain URL, not HTML: its parameters are joined by a bare &, so it has to pass
  // through htmlText before it goes into an href.
  return "/transactions" + queryString(p);
}

}  // namespace

// A missing parameter and an empty one both read as "", so callers need just one test, empty(),
// for "not given".
std::string webParam(const WebParams& params, std::string_view name) {
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

// Takes the map by value: the caller's set stays unchanged, so reportPage can derive the out and
// the in link of a row from the same parameters. A direction already present is replaced.
WebParams withDirection(WebParams params, std::string_view direction) {
  params["direction"] = direction;
  return params;
}

// Gives the text of a record's field for display. A string comes back without the quotes that
// dump() would add, null becomes an empty cell, and other values keep their JSON form, such as 12
// or true.
std::string jsonText(const nlohmann::json& v) {
  if (v.is_string())
    return v.get<std::string>();
  if (v.is_null())
    return "";
  return v.dump();
}

// The three inputs carry the names that webQuery reads back, so renaming one means changing both
// places. The values are escaped here; callers pass them raw.
std::string rangeFields(std::string_view period, std::string_view from, std::string_view to) {
  return fmt::format(
      "<label>Period <input name=\"period\" size=\"14\" value=\"{}\" "
      "placeholder=\"2024-03, last-12-months\"></label>\n"
      "<label>From <input name=\"from\" size=\"10\" value=\"{}\" "
      "placeholder=\"YYYY-MM-DD\"></label>\n"
      "<label>To <input name=\"to\" size=\"10\" value=\"{}\" "
      "placeholder=\"YYYY-MM-DD\"></label>\n",
      htmlText(period), htmlText(from), htmlText(to));
}

// Escapes text for element content as well as for quoted attributes, which is why both kinds of
// quote are replaced. Apply it once per value: a second pass would turn &amp; into &amp;amp; and
// show the entity to the reader.
std::string htmlText(std::string_view s) {
  const std::string printable = Printable(s);
  std::string out;
  out.reserve(printable.size());
  for (std::size_t pos = 0; pos < printable.size();) {
    bool valid = true;
    const std::size_t start = pos;
    // The loop has no increment of its own: DecodeRune moves pos past what it read, and the bytes
    // from start to pos are then the character to escape or copy. An invalid sequence is replaced
    // by U+FFFD instead of being copied.
    DecodeRune(printable, pos, &valid);
    if (!valid) {
      AppendRune(out, U'\uFFFD');
      continue;
    }
    const std::string_view rune(printable.data() + start, pos - start);
    if (rune == "&")
      out += "&amp;";
    else if (rune == "<")
      out += "&lt;";
    else if (rune == ">")
      out += "&gt;";
    else if (rune == "\"")
      out += "&quot;";
    else if (rune == "'")
      out += "&#39;";
    else
      out += rune;
  }
  return out;
}

// Pairs with an empty value are left out, so setting a key to "" removes it from a link; byNav
// relies on this. With nothing left the result is "", and the link is the bare path.
std::string queryString(const WebParams& params) {
  std::string out;
  for (const auto& [k, v] : params) {
    if (v.empty())
      continue;
    // Tests what has been written, not the position in the map, so a skipped first pair does not
    // cost the query its question mark.
    out += out.empty() ? "?" : "&";
    out += percentEncode(k) + "=" + percentEncode(v);
  }
  return out;
}

// Turns the raw parameters into a filter and the spans a report needs, stopping at the first value
// that is not valid. Parameters it does not know, such as page, are ignored. The caller passes
// today in, and the range is resolved against that date.
Result<WebQuery> webQuery(const WebParams& params, report::Date today) {
  WebQuery q;
  store::Filter& f = q.Filter;
  f.AccountSlug = param(params, "account");
  f.Search = param(params, "search");
  f.Month = param(params, "month");
  f.Currency = param(params, "currency");
  // The month is checked before anything uses it: the range is resolved with it, and the column
  // span below is built by appending to its text.
  if (std::string why = monthCheck(f.Month); !why.empty())
    return Failf("invalid value {} for flag -month: {}", Quote(f.Month), why);
  RangeFlags range{param(params, "from"), param(params, "to"), param(params, "period")};
  auto period = range.Resolve(f.Month, today);
  if (!period)
    return std::unexpected(period.error());
  // Range keeps the resolved period so that bucketRows can clip a column's links to it, while
  // Columns is the span handed to the report by period. They differ when a month is given.
  q.Range = *period;
  applyPeriod(*period, f);
  q.Columns = *period;
  // A month sets the column span from its own text: 2024-03 becomes 2024-03-01 to 2024-03-31.
  if (!f.Month.empty())
    q.Columns = {f.Month + "-01", f.Month + "-31"};
  // Has three outcomes besides an error: true, false and no value at all. Each caller decides
  // whether "not given" differs from false.
  auto boolean = [&](std::string_view name) -> Result<std::optional<bool>> {
    const std::string v = param(params, name);
    if (v.empty())
      return std::optional<bool>();
    auto b = ParseBool(v);
    if (!b)
      return Failf("invalid boolean value {} for -{}: {}", Quote(v), name, b.error().message);
    return std::optional<bool>(*b);
  };
  // An absent number reads as 0. A given one has to parse and then also pass countCheck, which
  // looks at the original text.
  auto integer = [&](std::string_view name) -> Result<int64_t> {
    const std::string v = param(params, name);
    if (v.empty())
      return 0;
    auto n = ParseInt(v);
    if (!n)
      return Failf("invalid value {} for flag -{}: {}", Quote(v), name, n.error().message);
    if (std::string why = countCheck(v); !why.empty())
      return Failf("invalid value {} for flag -{}: {}", Quote(v), name, why);
    return *n;
  };
  auto untagged = boolean("untagged");
  if (!untagged)
    return std::unexpected(untagged.error());
  f.Untagged = untagged->value_or(false);
  auto transfers = boolean("transfers");
  if (!transfers)
    return std::unexpected(transfers.error());
  // Stays unset when the parameter is absent, which is not the same as false: figureRows sends
  // false explicitly to leave transfers out.
  f.Transfers = *transfers;
  // MoneyIn is assigned just when a direction is given, so without one the filter keeps its
  // default; "out" sets it to false.
  if (const std::string d = param(params, "direction"); d == "in" || d == "out")
    f.MoneyIn = d == "in";
  else if (!d.empty())
    return Failf("invalid value {} for direction: want in or out", Quote(d));
  // The report's name for the rows without a tag.
  const std::string tag = param(params, "tag");
  // Has to come after the untagged parameter is read, because it overrides it: tag=(untagged) with
  // untagged=false still selects the untagged rows. Tag is left alone in that case, so the name is
  // not looked up as a real tag.
  if (tag == "(untagged)")
    f.Untagged = true;
  else
    f.Tag = tag;
  auto limit = integer("limit");
  if (!limit)
    return std::unexpected(limit.error());
  // transactionsPage replaces both limit and offset with its own paging, but a malformed value
  // still fails here first.
  f.Limit = *limit;
  auto offset = integer("offset");
  if (!offset)
    return std::unexpected(offset.error());
  f.Skip = *offset;
  // Checked here although the parsed value is dropped: webRecords parses By again and dereferences
  // the result without a test, so a query with a By that does not parse must not leave this
  // function. An empty By means the report by tag.
  q.By = param(params, "by");
  if (!q.By.empty()) {
    auto g = report::ParseGranularity(q.By);
    if (!g)
      return std::unexpected(g.error());
  }
  return q;
}

// Lets the listing code write its JSON into a string and parses that back. A name other than
// accounts or transactions means the report, by period if By is set and by tag otherwise. A failed
// listing is returned as an error, but json::parse throws on malformed text, so the writers have
// to produce one complete JSON document.
Result<nlohmann::json> webRecords(Workspace& ws, std::string_view what, const WebQuery& q) {
  std::ostringstream out;
  Status written;
  if (what == "accounts")
    written = listAccountRecords(out, ws, Format::JSON);
  else if (what == "transactions")
    written = listTransactionRecords(out, ws, q.Filter, Format::JSON);
  else if (!q.By.empty())
    written =
        reportByPeriod(out, ws, q.Filter, q.Columns, *report::ParseGranularity(q.By), Format::JSON);
  else
    written = reportRecords(out, ws, q.Filter, Format::JSON);
  if (!written)
    return std::unexpected(written.error());
  return nlohmann::json::parse(out.str());
}

// Moves a year (2024), a month (2024-03) or a quarter (2024Q1) by delta units of its own kind.
// Other text, including an empty period and names such as last-12-months, gives nullopt, and
// periodNav then shows no step link.
std::optional<std::string> stepPeriod(std::string_view period, int delta) {
  auto digits = [](std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The test for exactly four digits comes before stoi, so the conversion can neither throw nor
  // overflow.
  if (period.size() == 4 && digits(period))
    return fmt::format("{:04}", std::stoi(std::string(period)) + delta);
  if (period.size() == 7 && digits(period.substr(0, 4)) && period[4] == '-' &&
      digits(period.substr(5))) {
    const int month = std::stoi(std::string(period.substr(5)));
    if (month < 1 || month > 12)
      return std::nullopt;
    // Counts months from year 0 with January as 0, so that a step over the year's end needs no
    // special case: 2024-01 with delta -1 gives 2024 * 12 + 0 - 1 = 24287, which is year 2023 and
    // remainder 11, hence 2023-12.
    const int n = std::stoi(std::string(period.substr(0, 4))) * 12 + month - 1 + delta;
    return fmt::format("{:04}-{:02}", n / 12, n % 12 + 1);
  }
  if (period.size() == 6 && digits(period.substr(0, 4)) && period[4] == 'Q' && period[5] >= '1' &&
      period[5] <= '4') {
    // The same counting in quarters: 2024Q4 with delta 1 gives 2024 * 4 + 3 + 1 = 8100, which is
    // year 2025 and remainder 0, hence 2025Q1.
    const int n = std::stoi(std::string(period.substr(0, 4))) * 4 + (period[5] - '1') + delta;
    return fmt::format("{:04}Q{}", n / 4, n % 4 + 1);
  }
  return std::nullopt;
}

// Collects the tags to suggest in the tag inputs, from the stored rows and from the rules, so a
// tag that a rule names is offered even before a row carries it. The set removes duplicates and
// returns the names sorted.
Result<std::vector<std::string>> knownTags(Workspace& ws, const std::string& root) {
  std::set<std::string> tags;
  auto sums = ws.DB.AllTagSums();
  if (!sums)
    return std::unexpected(sums.error());
  // Two levels are tested: the outer result says whether the call failed, the inner one whether
  // there are sums at all. Without sums the tags come from the report's rows instead.
  if (*sums) {
    for (const store::TagSums& s : **sums) {
      if (!s.Tag.empty())
        tags.insert(s.Tag);
    }
  } else {
    auto rows = reportTagRows(ws, {});
    if (!rows)
      return std::unexpected(rows.error());
    for (const auto& r : *rows) {
      // This is the report's label for rows without a tag; it must not be suggested as if it were
      // one.
      if (r.Tag != "(untagged)")
        tags.insert(r.Tag);
    }
  }
  auto rules = config::LoadRules(root);
  if (!rules)
    return std::unexpected(rules.error());
  for (const config::Rule& r : rules->Rule) {
    if (!r.Tag.empty())
      tags.insert(r.Tag);
  }
  return std::vector<std::string>(tags.begin(), tags.end());
}

// ---- the frame every page shares

std::string webLayout(std::string_view title, const std::string& token, const std::string& body) {
  // The title doubles as the key of the current menu entry, so a page's title has to equal its
  // label exactly to be marked. A title that is no label, such as Error, marks none. Comparing
  // through a string_view compares the text, not the pointers.
  const std::string_view active = title;
  std::string nav;
  for (auto [path, label] :
       {std::pair{"/accounts", "Accounts"}, std::pair{"/transactions", "Transactions"},
        std::pair{"/report", "Report"}, std::pair{"/charts", "Charts"}}) {
    nav += fmt::format("<a href=\"{}\"{}>{}</a>", path,
                       label == active ? " aria-current=\"page\"" : "", label);
  }
  // The title and the token are escaped here, but the body is inserted as it is: whoever builds a
  // body must escape each value in it.
  return fmt::format(
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"orvex-token\" content=\"{}\">\n"
      "<title>orvex · {}</title>\n<link rel=\"stylesheet\" href=\"/static/orvex.css\">\n"
      "<link rel=\"icon\" href=\"/static/orvex.svg\" type=\"image/svg+xml\">\n"
      "<script src=\"/static/orvex.js\" defer></script>\n</head>\n<body>\n"
      "<header><span class=\"brand\">orvex</span><nav>{}</nav></header>\n<main>\n<h1>{}</h1>\n{}"
      "</main>\n</body>\n</html>\n",
      htmlText(token), htmlText(title), nav, htmlText(title), body);
}

namespace {

// The range parameters of a page, for the links it makes.
WebParams rangeOf(const WebParams& p) {
  WebParams r;
  // The account goes along with the dates because it narrows the figures too. By and page are left
  // behind, as they describe the report's layout and not a set of rows.
  for (const char* name : {"account", "month", "from", "to", "period"}) {
    if (auto v = param(p, name); !v.empty())
      r[name] = v;
  }
  return r;
}

}  // namespace

// The message may quote what the user typed, so it is escaped before it becomes part of the body.
std::string errorPage(std::string_view message) {
  return webLayout("Error", "", fmt::format("<p class=\"error\">{}</p>\n", htmlText(message)));
}

// ---- accounts

Result<std::string> accountsPage(Workspace& ws, const WebOptions& web) {
  auto records = webRecords(ws, "accounts", {});
  if (!records)
    return std::unexpected(records.error());
  // The fields shown in their own way; any other field of the records gets
  // a column of its own.
  static const std::set<std::string, std::less<>> kKnown = {
      "slug", "name", "balance", "balance_minor", "currency", "digits", "transactions"};
  // Gathered over all records before the header is written, since a field may occur in some
  // records and not in others. A vector with a search, rather than a set, keeps the columns in the
  // order in which the fields first appear.
  std::vector<std::string> extra;
  for (const auto& r : *records) {
    for (const auto& [k, v] : r.items()) {
      if (!kKnown.contains(k) && std::find(extra.begin(), extra.end(), k) == extra.end())
        extra.push_back(k);
    }
  }
  std::string body =
      "<table class=\"accounts\">\n<thead><tr><th>Account</th><th>Name</th>"
      "<th class=\"num\">Balance</th><th>Cur</th><th class=\"num\">Txns</th>";
  for (const auto& k : extra)
    body += fmt::format("<th>{}</th>", htmlText(k));
  body += "</tr></thead>\n<tbody>\n";
  for (const auto& r : *records) {
    const std::string slug = str(r["slug"]);
    const std::string link = rowsLink({{"account", slug}});
    body += fmt::format(
        "<tr data-slug=\"{0}\"><td><a href=\"{1}\">{0}</a></td><td>{2}</td>"
        "<td class=\"num\" data-field=\"balance\"><a href=\"{1}\">{3}</a></td><td>{4}</td>"
        "<td class=\"num\" data-field=\"transactions\"><a href=\"{1}\">{5}</a></td>",
        htmlText(slug), htmlText(link), htmlText(str(r["name"])), htmlText(str(r["balance"])),
        htmlText(str(r["currency"])), htmlText(str(r["transactions"])));
    for (const auto& k : extra) {
      // The contains test comes first because r is const, and operator[] on a const JSON object
      // must not be given a missing key. The empty cell keeps the row aligned with the header.
      body += fmt::format("<td data-field=\"{}\">{}</td>", htmlText(k),
                          r.contains(k) ? htmlText(str(r[k])) : "");
    }
    body += "</tr>\n";
  }
  body += "</tbody>\n</table>\n";
  if (records->empty())
    body += "<p>No accounts yet: run <code>orvex import</code>.</p>\n";
  return webLayout("Accounts", web.Token, body);
}

// ---- transactions

Result<std::string> transactionsPage(Workspace& ws, const WebParams& params,
                                     const WebOptions& web) {
  auto q = webQuery(params, report::Today());
  if (!q)
    return std::unexpected(q.error());
  // Stops here when the account check fails, before rows are counted or listed.
  if (auto known = knownAccount(ws, q->Filter.AccountSlug); !known)
    return std::unexpected(known.error());
  // The page number is treated more leniently than the filter: text that does not parse, zero and
  // negative numbers all lead to page 1 instead of an error.
  auto pageNo = ParseInt(param(params, "page").empty() ? "1" : param(params, "page"));
  const int64_t page = pageNo ? std::max<int64_t>(*pageNo, 1) : 1;
  // The count runs on a copy without limit and skip, so it covers the whole filter and not one
  // page of it.
  store::Filter all = q->Filter;
  all.Limit = 0;
  all.Skip = 0;
  auto total = ws.DB.CountTransactions(all);
  if (!total)
    return std::unexpected(total.error());
  // Replaces any limit and offset from the address. Page 3 skips (3 - 1) * 50 = 100 rows.
  q->Filter.Limit = kPageRows;
  q->Filter.Skip = (page - 1) * kPageRows;
  auto records = webRecords(ws, "transactions", *q);
  if (!records)
    return std::unexpected(records.error());
  auto accounts = webRecords(ws, "accounts", {});
  if (!accounts)
    return std::unexpected(accounts.error());
  auto tags = knownTags(ws, web.Root);
  if (!tags)
    return std::unexpected(tags.error());

  std::string body;
  // The filter, as a plain form: it works without a script.
  body +=
      "<form class=\"filter\" method=\"get\" action=\"/transactions\">\n"
      "<label>Account <select name=\"account\"><option value=\"\">all</option>";
  for (const auto& a : *accounts) {
    const std::string slug = str(a["slug"]);
    body += fmt::format("<option value=\"{0}\"{1}>{0}</option>", htmlText(slug),
                        slug == q->Filter.AccountSlug ? " selected" : "");
  }
  body += "</select></label>\n";
  body += fmt::format("<label>Search <input name=\"search\" value=\"{}\"></label>\n",
                      htmlText(param(params, "search")));
  body += rangeFields(param(params, "period"), param(params, "from"), param(params, "to"));
  // Untagged can also have been set by tag=(untagged). That choice travels in the hidden tag field
  // below, so the box stays clear; if it were ticked, clearing it would not widen the listing.
  body += fmt::format(
      "<label><input type=\"checkbox\" name=\"untagged\" value=\"true\"{}> untagged only</label>\n",
      q->Filter.Untagged && param(params, "tag") != "(untagged)" ? " checked" : "");
  // The narrowing a figure's link adds, kept while the form is used.
  for (const char* name : {"tag", "currency", "transfers", "month"}) {
    // The page is not carried along, so a changed filter starts again at its first page.
    if (auto v = param(params, name); !v.empty())
      body += fmt::format("<input type=\"hidden\" name=\"{}\" value=\"{}\">", name, htmlText(v));
  }
  body += "<button type=\"submit\">Show</button></form>\n";

  std::string narrowing;
  for (const char* name : {"tag", "currency", "transfers", "month"}) {
    if (auto v = param(params, name); !v.empty())
      narrowing += fmt::format(" {} <b>{}</b>", name, htmlText(v));
  }
  // Rounds up: 100 rows give 149 / 50 = 2 pages and 101 rows give 150 / 50 = 3. An empty listing
  // would give 0 and is raised to 1, so that the footer reads "page 1 of 1".
  const int64_t pages = std::max<int64_t>((*total + kPageRows - 1) / kPageRows, 1);
  body += fmt::format("<p class=\"summary\"><span id=\"row-count\">{}</span> rows{}", *total,
                      narrowing.empty() ? "" : " —" + narrowing);
  if (!narrowing.empty()) {
    // Drops the page together with the narrowing, since a page number of the narrow listing means
    // nothing in the wider one.
    WebParams wider = params;
    for (const char* name : {"tag", "currency", "transfers", "month", "page"})
      wider.erase(name);
    body += fmt::format(" (<a href=\"{}\">all rows of the filter</a>)", htmlText(rowsLink(wider)));
  }
  body += "</p>\n";

  // Bulk tagging of the whole filter; saving it takes the script.
  nlohmann::json filter = nlohmann::json::object();
  // Page is left out because the tagging covers the whole filter, not the page on view, and token
  // because it selects no rows. The other parameters go in as raw text under their own names.
  for (const auto& [k, v] : params) {
    if (k != "page" && k != "token" && !v.empty())
      filter[k] = v;
  }
  // The filter is JSON full of double quotes, so it has to be escaped to fit the attribute; the
  // browser undoes this when the attribute is read.
  body += fmt::format(
      "<form class=\"bulk\" data-filter=\"{}\"><label>Tag all {} rows as "
      "<input name=\"tag\" list=\"known-tags\" autocomplete=\"off\"></label> "
      "<button type=\"submit\">Tag all</button> <span class=\"status\"></span></form>\n",
      htmlText(filter.dump()), *total);

  body += "<datalist id=\"known-tags\">";
  for (const auto& t : *tags)
    body += fmt::format("<option value=\"{}\">", htmlText(t));
  body += "</datalist>\n";

  body +=
      "<table class=\"txns\">\n<thead><tr><th>Date</th><th>Account</th>"
      "<th class=\"num\">Amount</th><th>Cur</th><th>Tag</th><th>Transfer</th>"
      "<th>Description</th><th>Counterparty</th><th></th></tr></thead>\n<tbody>\n";
  for (const auto& r : *records) {
    // A manual tag fills the input, while a tag given by a rule appears as its placeholder, so the
    // user can tell an override from a default and type over the latter. For any other source both
    // stay empty.
    const std::string manual = str(r["tag_source"]) == "manual" ? str(r["tag"]) : "";
    const std::string rule = str(r["tag_source"]) == "rule" ? str(r["tag"]) : "";
    // The type is tested first because get<bool> throws on a value that is not a boolean, such as
    // null.
    const bool transfer = r["transfer"].is_boolean() && r["transfer"].get<bool>();
    body += fmt::format(
        "<tr data-id=\"{}\" data-amount-minor=\"{}\"><td>{}</td><td>{}</td>"
        "<td class=\"num\">{}</td><td>{}</td>"
        "<td><input class=\"tag\" list=\"known-tags\" autocomplete=\"off\" value=\"{}\" "
        "placeholder=\"{}\" aria-label=\"tag\" data-source=\"{}\">"
        "<span class=\"source tag-source\">{}</span></td>"
        "<td><input type=\"checkbox\" class=\"transfer\" aria-label=\"transfer\"{}>"
        "<span class=\"source\">{}</span></td>"
        "<td class=\"desc\">{}</td><td>{}</td>"
        "<td><button type=\"button\" class=\"clear\" title=\"remove the manual tag and mark\">"
        "clear</button></td></tr>\n",
        htmlText(str(r["id"])), htmlText(str(r["amount_minor"])), htmlText(str(r["date"])),
        htmlText(str(r["account"])), htmlText(str(r["amount"])), htmlText(str(r["currency"])),
        htmlText(manual), htmlText(rule), htmlText(str(r["tag_source"])),
        rule.empty() ? "" : "rule", transfer ? " checked" : "", htmlText(str(r["transfer_source"])),
        htmlText(str(r["description"])), htmlText(str(r["counterparty"])));
  }
  body += "</tbody>\n</table>\n";

  // Starts from all parameters so that the filter survives paging. The same map serves both links:
  // the first is already formatted when page is overwritten for the second.
  WebParams at = params;
  body += "<nav class=\"pages\">";
  if (page > 1) {
    at["page"] = std::to_string(page - 1);
    body += fmt::format("<a rel=\"prev\" href=\"{}\">← newer</a> ", htmlText(rowsLink(at)));
  }
  body += fmt::format("page {} of {}", page, pages);
  if (page < pages) {
    at["page"] = std::to_string(page + 1);
    body += fmt::format(" <a rel=\"next\" href=\"{}\">older →</a>", htmlText(rowsLink(at)));
  }
  body += "</nav>\n";
  return webLayout("Transactions", web.Token, body);
}

// ---- report

namespace {

// The links to the report of other periods and granularities.
// The calendar bucket a named period stands for today, so that it steps
// like one written out.
std::string concretePeriod(const std::string& period, report::Date today) {
  // With today in January 2024, last-month becomes 2023-12, from which the step links lead to
  // 2023-11 and 2024-01. A period that is not one of these four names is returned unchanged, so
  // last-12-months gets no step links.
  const std::string month = fmt::format("{:04}-{:02}", today.Year, today.Month);
  const std::string year = fmt::format("{:04}", today.Year);
  if (period == "this-month")
    return month;
  if (period == "last-month")
    return stepPeriod(month, -1).value_or(period);
  if (period == "this-year")
    return year;
  if (period == "last-year")
    return stepPeriod(year, -1).value_or(period);
  return period;
}

// Builds the period links for the page at base, keeping the other parameters such as the account.
// The step links replace just the period; the named spans also clear the other ways of giving a
// range.
std::string periodNav(const std::string& base, const WebParams& params) {
  std::string out = "<nav class=\"periods\">";
  const std::string period = concretePeriod(param(params, "period"), report::Today());
  // Escapes the query but inserts the label as it is, so labels made from a period are escaped by
  // the caller.
  auto link = [&](const WebParams& p, std::string_view label, std::string_view rel = "") {
    return fmt::format("<a href=\"{}{}\"{}>{}</a> ", base, htmlText(queryString(p)),
                       rel.empty() ? "" : fmt::format(" rel=\"{}\"", rel), label);
  };
  if (auto prev = stepPeriod(period, -1)) {
    WebParams p = params;
    p["period"] = *prev;
    out += link(p, "← " + htmlText(*prev), "prev");
  }
  // Shows the period if there is one, else the two dates, and "all time" if all three are empty.
  // With one date missing, its side of the dash stays blank.
  out += fmt::format(
      "<b class=\"current\">{}</b> ",
      period.empty() && param(params, "from").empty() && param(params, "to").empty()
          ? "all time"
          : htmlText(period.empty() ? param(params, "from") + " – " + param(params, "to")
                                    : period));
  if (auto next = stepPeriod(period, 1)) {
    WebParams p = params;
    p["period"] = *next;
    out += link(p, htmlText(*next) + " →", "next");
  }
  out += " | ";
  for (const char* span :
       {"this-month", "last-month", "this-year", "last-year", "last-12-months"}) {
    WebParams p = params;
    // From, to and month also set a range, so they have to go before a named period takes their
    // place.
    p.erase("from");
    p.erase("to");
    p.erase("month");
    p["period"] = span;
    out += link(p, span);
  }
  WebParams every = params;
  for (const char* name : {"from", "to", "month", "period"})
    every.erase(name);
  out += link(every, "all time");
  out += "</nav>\n";
  return out;
}

std::string byNav(const WebParams& params) {
  std::string out = "<nav class=\"by\">by: ";
  for (const char* by : {"", "month", "quarter", "year"}) {
    WebParams p = params;
    // The empty entry stands for the report by tag: queryString drops an empty value, so its link
    // has no by at all, and the label below falls back to "tag".
    p["by"] = by;
    const bool current = param(params, "by") == by;
    out += fmt::format("<a href=\"/report{}\"{}>{}</a> ", htmlText(queryString(p)),
                       current ? " aria-current=\"true\"" : "", *by ? by : "tag");
  }
  return out + "</nav>\n";
}

// The rows behind a report figure: its tag and currency within the range,
// transfers left out as the report leaves them out.
WebParams figureRows(const WebParams& range, std::string_view tag, std::string_view currency) {
  WebParams p = range;
  // Total rows pass an empty tag, which leaves the parameter out and so links to the rows of every
  // tag. The report's name for untagged rows is passed on as it is, since webQuery recognises it.
  if (!tag.empty())
    p["tag"] = tag;
  p["currency"] = currency;
  p["transfers"] = "false";
  return p;
}

// A bucket's span within the range asked for, as from and to.
WebParams bucketRows(WebParams p, std::string_view bucket, const report::Period& range) {
  // A bucket whose name does not parse keeps the link of the whole range.
  auto span = report::ParsePeriod(bucket, report::Today());
  if (!span)
    return p;
  // The bucket is expressed as from and to below, so the parameters that named the wider range
  // must not stay beside them.
  for (const char* name : {"month", "period"})
    p.erase(name);
  // Cuts the bucket to the range asked for, so that a partly covered first or last column links to
  // the rows it sums. The dates are compared as text, which works because YYYY-MM-DD sorts in time
  // order: with a range from 2024-01-15, the bucket 2024-01 starts at 2024-01-15 and not at
  // 2024-01-01. An empty end of the range sets no bound.
  p["from"] = range.From.empty() ? span->From : std::max(range.From, span->From);
  p["to"] = range.To.empty() ? span->To : std::min(range.To, span->To);
  return p;
}

// Sums for one currency, in its minor units; Digits tells FormatMinor where the decimal point
// goes. Out is held as a positive amount, so the net is In - Out.
struct Total {
  int64_t In = 0, Out = 0, Count = 0;
  int Digits = 0;
};

}  // namespace

Result<std::string> reportPage(Workspace& ws, const WebParams& params, const WebOptions& web) {
  auto q = webQuery(params, report::Today());
  if (!q)
    return std::unexpected(q.error());
  if (auto known = knownAccount(ws, q->Filter.AccountSlug); !known)
    return std::unexpected(known.error());
  auto records = webRecords(ws, "report", *q);
  if (!records)
    return std::unexpected(records.error());
  const WebParams range = rangeOf(params);
  std::string body = periodNav("/report", params) + byNav(params);
  // Keyed by currency, because amounts in different currencies must not be added up; the total
  // rows come out sorted by that key.
  std::map<std::string, Total> totals;
  // Takes the text and the link unescaped and escapes both; field is inserted as it is and is a
  // literal at every call.
  const auto cell = [](const std::string& text, const WebParams& rows, std::string_view field) {
    return fmt::format("<td class=\"num\" data-field=\"{}\"><a href=\"{}\">{}</a></td>", field,
                       htmlText(rowsLink(rows)), htmlText(text));
  };
  if (q->By.empty()) {
    body +=
        "<table class=\"report\">\n<thead><tr><th>Tag</th><th>Cur</th><th class=\"num\">Out"
        "</th><th class=\"num\">In</th><th class=\"num\">Net</th><th class=\"num\">N</th>"
        "</tr></thead>\n<tbody>\n";
    for (const auto& r : *records) {
      const std::string tag = str(r["tag"]), currency = str(r["currency"]);
      const WebParams rows = figureRows(range, tag, currency);
      body += fmt::format(
          "<tr data-tag=\"{}\" data-currency=\"{}\"><td><a href=\"{}\">{}</a></td>"
          "<td>{}</td>",
          htmlText(tag), htmlText(currency), htmlText(rowsLink(rows)), htmlText(tag),
          htmlText(currency));
      // Out and in link to their own direction, while net and count sum both and so link without
      // one.
      body += cell(str(r["out"]), withDirection(rows, "out"), "out");
      body += cell(str(r["in"]), withDirection(rows, "in"), "in");
      body += cell(str(r["net"]), rows, "net");
      body += cell(str(r["count"]), rows, "count") + "</tr>\n";
      Total& t = totals[currency];
      // Adds the integer minor units, not the formatted amounts, so no rounding enters the totals.
      // Digits is simply overwritten by each row, which assumes that the rows of one currency
      // share the same number of digits.
      t.In += r["in_minor"].get<int64_t>();
      t.Out += r["out_minor"].get<int64_t>();
      t.Count += r["count"].get<int64_t>();
      t.Digits = r["digits"].get<int>();
    }
    for (const auto& [currency, t] : totals) {
      const WebParams rows = figureRows(range, "", currency);
      body += fmt::format(
          "<tr class=\"total\" data-tag=\"TOTAL\" data-currency=\"{0}\">"
          "<td>TOTAL</td><td>{0}</td>",
          htmlText(currency));
      body += cell(model::FormatMinor(t.Out, t.Digits), withDirection(rows, "out"), "out");
      body += cell(model::FormatMinor(t.In, t.Digits), withDirection(rows, "in"), "in");
      body += cell(model::FormatMinor(t.In - t.Out, t.Digits), rows, "net");
      body += cell(std::to_string(t.Count), rows, "count") + "</tr>\n";
    }
    body += "</tbody>\n</table>\n";
  } else {
    // One column per period that has rows, one row per tag and currency.
    std::vector<std::string> periods;
    // Maps currency and tag to the records by period. The map would list the rows sorted by
    // currency, so order remembers the sequence in which the records first named them.
    std::map<std::pair<std::string, std::string>, std::map<std::string, nlohmann::json>> cells;
    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& r : *records) {
      const std::string p = str(r["period"]);
      if (std::find(periods.begin(), periods.end(), p) == periods.end())
        periods.push_back(p);
      const auto key = std::pair{str(r["currency"]), str(r["tag"])};
      if (!cells.contains(key))
        order.push_back(key);
      // There is one record per period in a cell: a second one for the same key would replace the
      // first, not add to it.
      cells[key][p] = r;
    }
    // Sorted as text, which is also time order for zero-padded names: 2024-02 comes before
    // 2024-10.
    std::sort(periods.begin(), periods.end());
    body += "<table class=\"report by\">\n<thead><tr><th>Tag</th><th>Cur</th>";
    for (const auto& p : periods)
      body += fmt::format("<th class=\"num\">{}</th>", htmlText(p));
    body += "</tr></thead>\n<tbody>\n";
    for (const auto& key : order) {
      const auto& [currency, tag] = key;
      body += fmt::format("<tr data-tag=\"{}\" data-currency=\"{}\"><td>{}</td><td>{}</td>",
                          htmlText(tag), htmlText(currency), htmlText(tag), htmlText(currency));
      for (const auto& p : periods) {
        // Uses find because operator[] would insert a null record for a period without rows. The
        // empty cell keeps the later columns under their headings.
        auto it = cells[key].find(p);
        if (it == cells[key].end()) {
          body += "<td class=\"num\"></td>";
          continue;
        }
        // Clips to the resolved range and not to the raw parameters, so a named period such as
        // last-12-months also bounds the first and last column.
        const WebParams rows = bucketRows(figureRows(range, tag, currency), p, q->Range);
        body += fmt::format(
            "<td class=\"num\" data-period=\"{}\" data-field=\"net\">"
            "<a href=\"{}\">{}</a></td>",
            htmlText(p), htmlText(rowsLink(rows)), htmlText(str(it->second["net"])));
      }
      body += "</tr>\n";
    }
    body += "</tbody>\n</table>\n";
  }
  if (records->empty())
    body += "<p>No rows in this period.</p>\n";
  body += "<p class=\"note\">transfers between own accounts are excluded</p>\n";
  return webLayout("Report", web.Token, body);
}

}  // namespace orvex::cli

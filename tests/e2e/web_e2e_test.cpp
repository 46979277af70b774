// orvex web as a user and an attacker meet it: the address it prints, the
// loopback addresses alone, the secret and the Host header, the API against
// the command line's own JSON, writes stored as manual overrides, hostile
// text shown as text and no path out of what it serves.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "e2e/harness.h"
#include "e2e/one_account.h"

// Each test gets a fresh sandbox whose five statement rows are imported with the command line
// before the server is spawned as a child process. The port and token are parsed out of the one
// line it prints, and the later requests are built from them. Reads go through api, writes through
// post, and cli runs the command line on the same data root, so the tests can hold the server's
// answers against a second reader of the same data. SetUp has to keep its order: import, spawn,
// read the address. Only then can client and auth be used.
extern char** environ;

namespace orvex::e2e {
namespace {

// An account whose name is markup, which the pages must show as text.
const std::string kCheckingToml = "name = \"Main <b>checking</b>\"\n" + std::string(kMainToml);

// No pattern fits the shop and bakery rows, so the untagged filters and the bulk write have rows
// to work on. SALARY has no star and is in another case than the row's "Salary".
constexpr std::string_view kWebRules = R"([[rule]]
match = "RENT*"
tag = "rent"
[[rule]]
match = "SALARY"
tag = "salary"
[[rule]]
match = "TRANSFER*"
transfer = true
)";

// orvex web on a free port, ended with the fixture.
class Web : public ::testing::Test {
 protected:
  Sandbox sb;
  // Stays -1 until a spawn succeeds. TearDown runs even when SetUp stopped at a failed assertion,
  // and kill with -1 would signal every process the user may signal, hence its check for a
  // positive pid.
  pid_t pid = -1;
  std::string address, token;
  int port = 0;

  void SetUp() override {
    sb.WriteAccount("checking", kCheckingToml);
    // One row carries markup and one an escape byte for HostileTextIsShownAsText. The bakery row
    // is also the one whose tag the write test changes.
    sb.WriteRoot("checking/2024.csv",
                 "Date;Text;Amount\n"
                 "02.01.2024;RENT JANUARY;-800,00\n"
                 "05.01.2024;<script>alert(1)</script> shop;-12,50\n"
                 "25.01.2024;Salary;2500,00\n"
                 "01.02.2024;TRANSFER TO SAVINGS;-100,00\n"
                 "14.02.2024;Bakery \x1b[31mred;-3,20\n");
    sb.WriteRoot("rules.toml", kWebRules);
    // The import finishes before the server starts, so the first request already finds the five
    // rows.
    auto imported = sb.RunRoot({"import"});
    ASSERT_EQ(imported.Status, 0) << imported;

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe. Its copy of the read end is
    // closed, which leaves the test as the only reader.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Port 0 lets the kernel pick a free port, so tests running side by side do not collide. The
    // number is known only from the line the server prints.
    const std::vector<std::string> args = {Binary(), "--root", sb.Root(),  "web",
                                           "--port", "0",      "--no-open"};
    // The pointers lead into the strings of args, which must stay alive and unchanged until
    // posix_spawn returns. The cast only satisfies the signature, as posix_spawn does not write to
    // the arguments.
    std::vector<char*> argv;
    for (const auto& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Must come before the read loop: while the test itself holds a write end, a server that exits
    // without printing would never give end of file, and the loop would hang.
    close(out[1]);
    // The first line is the address; nothing else is needed from the pipe.
    char c;
    // Blocks until the server has printed its line, so this is also the wait for its start. End of
    // file or an error ends the loop too, and the match below then fails with whatever was read.
    // The newline is left out because regex_match must cover the whole string.
    while (read(out[0], &c, 1) == 1 && c != '\n')
      address += c;
    close(out[0]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(address, m,
                                 std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))")))
        << address;
    // The groups of m point into address, so address must not change before both are copied out.
    port = std::stoi(m[1]);
    token = m[2];
  }

  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGTERM);
      // Waits until the server is really gone, which leaves no zombie and no process using the
      // sandbox when sb is destroyed.
      waitpid(pid, nullptr, 0);
    }
  }

  // A new client for each call, so no connection or header carries over from one request to the
  // next and each test states exactly what it sends.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5);
    return c;
  }
  httplib::Headers auth() const { return {{"X-Orvex-Token", token}}; }

  // The caller has to ask for JSON with --format json, as nothing is added here. A failed run is
  // only recorded, because ASSERT needs a void function; output that is no JSON then makes parse
  // throw, which also fails the test.
  nlohmann::json cli(const std::vector<std::string>& args) const {
    auto run = sb.RunRoot(args);
    EXPECT_EQ(run.Status, 0) << run;
    return nlohmann::json::parse(run.Stdout);
  }
  nlohmann::json api(const std::string& path) const {
    auto res = client().Get(path, auth());
    EXPECT_TRUE(res);
    // No response at all, such as a refused connection. The result is a JSON null, so a comparison
    // with real output fails instead of dereferencing an empty result.
    if (!res)
      return nullptr;
    EXPECT_EQ(res->status, 200) << path << "\n" << res->body;
    return nlohmann::json::parse(res->body);
  }
  // Returns the HTTP status, or -1 when no response came, which no expected status equals. The
  // token is not added here, so that callers can leave it out or send it in another place.
  int post(const std::string& path, const nlohmann::json& body,
           const httplib::Headers& headers) const {
    auto res = client().Post(path, headers, body.dump(), "application/json");
    return res ? res->status : -1;
  }
};

// The addresses the server listens on, from the kernel's tables: every one
// must be a loopback address.
TEST_F(Web, ListensOnTheLoopbackOnly) {
  int listening = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    // The first line of the table holds the column titles.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // State 0A is a listening socket. The local field is address:port in hexadecimal, so port
      // 8080 would read 1F90, hence base 16. Other sockets on the machine are passed over by their
      // port.
      if (state != "0A" || std::stoi(local.substr(local.find(':') + 1), nullptr, 16) != port)
        continue;
      ++listening;
      const std::string host = local.substr(0, local.find(':'));
      EXPECT_TRUE(host == "0100007F" || host == "00000000000000000000000001000000") << host;
    }
  }
  // Without this the test would pass when no row matched and no address was checked.
  EXPECT_GE(listening, 1);
}

// A second server on a port in use fails instead of sharing it.
TEST_F(Web, APortInUseIsRefused) {
  // The fixture's own server holds this port for the whole test.
  auto second = sb.RunRoot({"web", "--port", std::to_string(port), "--no-open"});
  EXPECT_EQ(second.Status, 1) << second;
  EXPECT_EQ(second.Stdout, "");
  EXPECT_EQ(second.Stderr,
            fmt::format("orvex: listen on 127.0.0.1:{}: Address already in use\n", port));
  // 65536 is one more than a 16-bit port can hold. It is refused as a flag value, with a message
  // of its own instead of one from listening.
  auto range = sb.RunRoot({"web", "--port", "65536", "--no-open"});
  EXPECT_EQ(range.Stderr, "orvex: invalid value 65536 for --port: expected 0 to 65535\n");
}

// Each refused case departs from a good request in one respect. The foreign hosts come with the
// right secret, so only the host can cause the 403; cases that name no host get the server's own,
// so only the secret or the path can.
TEST_F(Web, RefusesWithoutTheSecretOrWithAForeignHost) {
  struct Case {
    std::string name;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  // As long as the real token, while the prefix case covers one that is right but too short.
  const std::string wrong(64, '0');
  const std::string host = fmt::format("127.0.0.1:{}", port);
  // clang-format off
  const Case cases[] = {
      {"no secret, page",           "/accounts",                         {},                                        403},
      {"no secret, api",            "/api/accounts",                     {},                                        403},
      {"no secret, script",         "/static/orvex.js",                  {},                                        403},
      {"wrong secret in the query", "/accounts?token=" + wrong,          {},                                        403},
      {"wrong secret in a header",  "/api/accounts",                     {{"X-Orvex-Token", wrong}},                403},
      {"wrong cookie",              "/api/accounts",                     {{"Cookie", fmt::format("orvex_{}={}", port, wrong)}}, 403},
      {"a prefix of the secret",    "/api/accounts?token=" + token.substr(0, 10), {},                           403},
      {"foreign host",              "/api/accounts",                     {{"X-Orvex-Token", token}, {"Host", "evil.example"}}, 403},
      {"foreign host, our port",    "/api/accounts",                     {{"X-Orvex-Token", token}, {"Host", fmt::format("evil.example:{}", port)}}, 403},
      {"our host, other port",      "/api/accounts",                     {{"X-Orvex-Token", token}, {"Host", "127.0.0.1:1"}}, 403},
      {"the secret in the query",   "/api/accounts?token=" + token,      {},                                        200},
      {"the secret in a header",    "/api/accounts",                     {{"X-Orvex-Token", token}},                200},
      {"the secret in the cookie",  "/api/accounts",                     {{"Cookie", fmt::format("a=b; orvex_{}={}", port, token)}}, 200},
      {"localhost by name",         "/api/accounts",                     {{"X-Orvex-Token", token}, {"Host", fmt::format("localhost:{}", port)}}, 200},
      {"a path out of the tree",    "/static/../../etc/passwd",          {{"X-Orvex-Token", token}},                404},
      {"an api path out",           "/api/../../etc/passwd",             {{"X-Orvex-Token", token}},                404},
      {"an encoded path out",       "/static/%2e%2e/%2e%2e/etc/passwd",  {{"X-Orvex-Token", token}},                404},
      {"a write as a GET",          "/api/tag?id=1&tag=x",               {{"X-Orvex-Token", token}},                404},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers = c.headers;
    if (headers.find("Host") == headers.end())
      headers.emplace("Host", host);
    auto res = client().Get(c.path, headers);
    // Ends the test, not just this case, since the lines below dereference res.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    // get_header_value gives an empty string for a header that is absent, so this holds for
    // refusals and good answers alike: no other origin is let in to read them.
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "");
    if (c.status == 200) {
      // Searching backwards from position 0 can only match at the start, so the result is 0 or
      // npos. The directives after the first are left open.
      EXPECT_EQ(res->get_header_value("Content-Security-Policy").rfind("default-src 'none';", 0),
                0u);
    }
  }
}

TEST_F(Web, TheSecretOnceThenACookie) {
  auto res = client().Get("/transactions?token=" + token + "&untagged=true");
  ASSERT_TRUE(res);
  // The client does not follow redirects by default, so the 303 itself is seen here and not the
  // page behind it.
  EXPECT_EQ(res->status, 303);
  // The secret leaves the address at once; the rest of the query stays.
  EXPECT_EQ(res->get_header_value("Location"), "/transactions?untagged=true");
  EXPECT_EQ(res->get_header_value("Set-Cookie"),
            fmt::format("orvex_{}={}; HttpOnly; SameSite=Strict; Path=/", port, token));
}

TEST_F(Web, ApiIsTheCommandLinesJSON) {
  // Path and args must state the same filter. The query is percent-encoded, so search=%20rent%20
  // stands for " rent ", which the command line gets with its blanks.
  struct Case {
    std::string path;
    std::vector<std::string> args;
  };
  // clang-format off
  const Case cases[] = {
      {"/api/accounts",                                   {"accounts", "--format", "json"}},
      {"/api/transactions",                               {"ls", "--format", "json"}},
      {"/api/transactions?limit=2",                       {"ls", "--format", "json", "--limit", "2"}},
      {"/api/transactions?untagged=true&account=checking", {"ls", "--format", "json", "--untagged", "--account", "checking"}},
      {"/api/transactions?search=%20rent%20&period=2024-01", {"ls", "--format", "json", "--search", " rent ", "--period", "2024-01"}},
      {"/api/transactions?from=2024-01-05&to=2024-02-01", {"ls", "--format", "json", "--from", "2024-01-05", "--to", "2024-02-01"}},
      {"/api/report",                                     {"report", "--format", "json"}},
      {"/api/report?account=checking&period=2024Q1",      {"report", "--format", "json", "--account", "checking", "--period", "2024Q1"}},
      {"/api/report?by=month",                            {"report", "--format", "json", "--by", "month"}},
      {"/api/report?by=quarter&from=2024-01-03",          {"report", "--format", "json", "--by", "quarter", "--from", "2024-01-03"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Parsed values are compared, so spacing and the order of object keys do not count, while the
    // order of rows and every value do.
    EXPECT_EQ(api(c.path), cli(c.args));
  }
  // What the command line refuses, the API refuses with the same message.
  struct Bad {
    std::string path;
    std::vector<std::string> args;
  };
  // clang-format off
  const Bad bad[] = {
      {"/api/transactions?period=2024-13", {"ls", "--period", "2024-13"}},
      {"/api/transactions?month=2024-3",   {"ls", "--month", "2024-3"}},
      {"/api/transactions?limit=-1",       {"ls", "--limit", "-1"}},
      {"/api/transactions?limit=ten",      {"ls", "--limit", "ten"}},
      {"/api/transactions?untagged=maybe", {"ls", "--untagged=maybe"}},
      {"/api/report?account=chequing",     {"report", "--account", "chequing"}},
      {"/api/report?by=week",              {"report", "--by", "week"}},
      {"/api/report?month=2024-01&from=2024-01-01", {"report", "--month", "2024-01", "--from", "2024-01-01"}},
  };
  // clang-format on
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.path);
    auto res = client().Get(b.path, auth());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    const std::string message = nlohmann::json::parse(res->body)["error"];
    auto run = sb.RunRoot(b.args);
    EXPECT_EQ(run.Status, 1);
    // A search, so other output may surround the message. The prefix and the newline pin both its
    // ends: a message cut short would not match.
    EXPECT_NE(run.Stderr.find("orvex: " + message + "\n"), std::string::npos) << run.Stderr;
  }
}

TEST_F(Web, WritesAreStoredAsManualOverrides) {
  const auto rows = cli({"ls", "--format", "json", "--search", "bakery"});
  // The id is read from the first row, so the search has to find the bakery row and nothing else.
  ASSERT_EQ(rows.size(), 1u);
  const int64_t id = rows[0]["id"];
  // The cases are one sequence on one row, and each starts from what the one before left. The tag
  // "  food " is stored as "food", the three refused writes must leave food, manual and true as
  // they were, and the last case clears them. Reordering them changes the expected values.
  struct Case {
    std::string name;
    std::string path;
    nlohmann::json body;
    int status;
    std::string tag, tagSource;
    bool transfer;
  };
  // clang-format off
  const Case cases[] = {
      {"tag",                       "/api/tag",      {{"id", id}, {"tag", "  food "}}, 200, "food", "manual", false},
      {"mark as transfer",          "/api/transfer", {{"id", id}, {"transfer", true}}, 200, "food", "manual", true},
      {"a bad transfer value",      "/api/transfer", {{"id", id}, {"transfer", "yes"}}, 400, "food", "manual", true},
      {"no such row",               "/api/tag",      {{"id", 999999}, {"tag", "x"}},    404, "food", "manual", true},
      {"no id",                     "/api/tag",      {{"tag", "x"}},                    400, "food", "manual", true},
      {"clear both",                "/api/clear",    {{"id", id}},                      200, "",     "",       false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(post(c.path, c.body, auth()), c.status);
    // Read back by a separate process, so the write must have reached the stored index and not
    // just the server's memory.
    const auto now = cli({"ls", "--format", "json", "--search", "bakery"});
    // A row without a tag has null here, which the table writes as an empty string.
    EXPECT_EQ(now[0]["tag"].is_null() ? "" : now[0]["tag"].get<std::string>(), c.tag);
    EXPECT_EQ(now[0]["tag_source"].is_null() ? "" : now[0]["tag_source"].get<std::string>(),
              c.tagSource);
    EXPECT_EQ(now[0]["transfer"].get<bool>(), c.transfer);
  }
  // A write without the secret in the header is refused, cookie or not.
  EXPECT_EQ(post("/api/tag", {{"id", id}, {"tag", "x"}},
                 {{"Cookie", fmt::format("orvex_{}={}", port, token)}}),
            403);
  // A token in the query is enough for a GET but not for a write.
  EXPECT_EQ(post("/api/tag?token=" + token, {{"id", id}, {"tag", "x"}}, {}), 403);
  // The last case left the row without a tag, so a null here shows that neither refused write got
  // through.
  EXPECT_TRUE(cli({"ls", "--format", "json", "--search", "bakery"})[0]["tag"].is_null());

  // Bulk: every row of a filter.
  EXPECT_EQ(post("/api/tag", {{"filter", {{"untagged", "true"}}}, {"tag", "misc"}}, auth()), 200);
  EXPECT_EQ(cli({"ls", "--format", "json", "--untagged"}).size(), 0u);
  // The rent row was already tagged by a rule, so the untagged filter must have passed it over.
  EXPECT_EQ(cli({"ls", "--format", "json", "--search", "rent"})[0]["tag"], "rent");
  // The report of every row comes from the index's kept sums; one narrowed
  // by an open date range reads the rows. Both agree after the writes.
  EXPECT_EQ(cli({"report", "--format", "json"}),
            cli({"report", "--format", "json", "--from", "0001-01-01"}));
  // The start date lies before every row, so it drops none and the two sums must be equal, here
  // with the account filter on the web's side.
  EXPECT_EQ(api("/api/report?account=checking"),
            cli({"report", "--format", "json", "--account", "checking", "--from", "0001-01-01"}));
  // The web holds no lock: an import runs beside it.
  auto again = sb.RunRoot({"import", "--force"});
  // The fixture's server is still running at this point.
  EXPECT_EQ(again.Status, 0) << again;
}

TEST_F(Web, HostileTextIsShownAsText) {
  auto res = client().Get("/transactions", auth());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->body.find("<script>alert"), std::string::npos);
  // Needed beside the check above, which would also pass if the row were missing from the page.
  EXPECT_NE(res->body.find("&lt;script&gt;alert(1)&lt;/script&gt; shop"), std::string::npos);
  // The bakery row's text was imported with an escape byte in it.
  EXPECT_EQ(res->body.find('\x1b'), std::string::npos);
  auto accounts = client().Get("/accounts", auth());
  ASSERT_TRUE(accounts);
  EXPECT_NE(accounts->body.find("Main &lt;b&gt;checking&lt;/b&gt;"), std::string::npos);
  // Nothing on any page comes from another origin.
  for (const char* path : {"/accounts", "/transactions", "/report", "/charts"}) {
    SCOPED_TRACE(path);
    auto page = client().Get(path, auth());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // Matches only values that begin with two slashes, with or without http: or https: before
    // them. A path on this server such as href="/report" has a single slash and passes.
    EXPECT_FALSE(std::regex_search(page->body, std::regex(R"((src|href)="(https?:)?//)")));
  }
}

}  // namespace
}  // namespace orvex::e2e

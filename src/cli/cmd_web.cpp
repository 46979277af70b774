// The web view's server. A request is answered only when it names this
// server's own loopback address and port in its Host header (a page of some
// other site that resolves its name to 127.0.0.1 cannot read it) and carries
// the secret: in the query once, then in an HttpOnly, SameSite=Strict
// cookie. A write is a POST with the secret in a header, which no other
// site's page can set; there are no CORS headers, so no other origin may
// read an answer.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/outputs.h"
#include "cli/web.h"

namespace orvex::cli {

namespace {

constexpr std::string_view kTokenHeader = "X-Orvex-Token";
// Everything the page uses comes from this server: no inline script or
// style, no other origin, no frames, no plug-ins.
constexpr std::string_view kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

Result<std::string> newToken() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno != EINTR)
      return Failf("make a secret: {}", std::strerror(errno));
    if (n > 0)
      got += static_cast<std::size_t>(n);
  }
  std::string hex;
  for (unsigned char b : bytes)
    hex += fmt::format("{:02x}", b);
  return hex;
}

// Compares in time independent of where the texts differ.
bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

WebParams paramsOf(const httplib::Request& req) {
  WebParams p;
  for (const auto& [k, v] : req.params)
    p.try_emplace(k, v);
  return p;
}

std::string cookieValue(const httplib::Request& req, std::string_view name) {
  const std::string header = req.get_header_value("Cookie");
  std::string_view rest = header;
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    while (!part.empty() && part.front() == ' ')
      part.remove_prefix(1);
    if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
  }
  return "";
}

void sendJSON(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, std::string_view message) {
  sendJSON(res, status, nlohmann::json{{"error", std::string(message)}}.dump());
}

}  // namespace

struct WebServer::State {
  WebOptions Options;
  int Port = 0;
  std::vector<std::unique_ptr<httplib::Server>> Servers;  // one per address
  std::vector<std::thread> Threads;
  std::atomic<bool> Stopped{false};

  std::string cookieName() const { return fmt::format("orvex_{}", Port); }
  bool hostAllowed(const std::string& host) const {
    for (std::string_view name : {"127.0.0.1", "[::1]", "localhost"}) {
      if (host == fmt::format("{}:{}", name, Port))
        return true;
    }
    return false;
  }

  // Answers what must not reach a route; Handled stops the request.
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    if (!hostAllowed(req.get_header_value("Host"))) {
      sendError(res, 403, "forbidden: unknown host");
      return R::Handled;
    }
    const std::string& token = Options.Token;
    const bool inHeader = sameSecret(req.get_header_value(std::string(kTokenHeader)), token);
    const bool inCookie = sameSecret(cookieValue(req, cookieName()), token);
    const bool inQuery = req.has_param("token") && sameSecret(req.get_param_value("token"), token);
    if (req.method == "POST") {
      // The cookie alone would let a form of another page post here.
      if (!inHeader) {
        sendError(res, 403, "forbidden: a write needs the secret in the X-Orvex-Token header");
        return R::Handled;
      }
      return R::Unhandled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      sendError(res, 405, "method not allowed");
      return R::Handled;
    }
    if (!inHeader && !inCookie && !inQuery) {
      sendError(res, 403, "forbidden: open the address orvex web printed");
      return R::Handled;
    }
    if (inQuery) {
      res.set_header("Set-Cookie",
                     fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", cookieName(), token));
      if (!req.path.starts_with("/api/")) {
        // The secret leaves the address bar and the history at once.
        WebParams rest = paramsOf(req);
        rest.erase("token");
        res.set_redirect(req.path + queryString(rest), 303);
        return R::Handled;
      }
    }
    return R::Unhandled;
  }

  // Runs fn on a workspace opened for this request alone.
  template <class F>
  void withIndex(httplib::Response& res, bool json, F&& fn) {
    auto done = withWorkspace(Options.Root, [&](Workspace& ws) { return fn(ws); });
    if (!done) {
      if (json) {
        sendError(res, 500, done.error().message);
      } else {
        res.status = 500;
        res.set_content(errorPage(done.error().message), "text/html; charset=utf-8");
      }
    }
  }

  void page(httplib::Server& s, const std::string& path,
            Result<std::string> (*render)(Workspace&, const WebParams&, const WebOptions&)) {
    s.Get(path, [this, render](const httplib::Request& req, httplib::Response& res) {
      withIndex(res, false, [&](Workspace& ws) -> Status {
        auto html = render(ws, paramsOf(req), Options);
        if (!html) {
          res.status = 400;
          res.set_content(errorPage(html.error().message), "text/html; charset=utf-8");
          return {};
        }
        res.set_content(*html, "text/html; charset=utf-8");
        return {};
      });
    });
  }

  void api(httplib::Server& s, const std::string& name) {
    s.Get("/api/" + name, [this, name](const httplib::Request& req, httplib::Response& res) {
      auto q = webQuery(paramsOf(req), report::Today());
      if (!q)
        return sendError(res, 400, q.error().message);
      withIndex(res, true, [&](Workspace& ws) -> Status {
        // An account that does not exist fails as the command line's flag.
        if (auto known = knownAccount(ws, q->Filter.AccountSlug); !known) {
          sendError(res, 400, known.error().message);
          return {};
        }
        std::ostringstream out;
        Status written;
        if (name == "accounts") {
          written = listAccountRecords(out, ws, Format::JSON);
        } else if (name == "transactions") {
          written = listTransactionRecords(out, ws, q->Filter, Format::JSON);
        } else if (!q->By.empty()) {
          written = reportByPeriod(out, ws, q->Filter, q->Columns, *report::ParseGranularity(q->By),
                                   Format::JSON);
        } else {
          written = reportRecords(out, ws, q->Filter, Format::JSON);
        }
        if (!written)
          return written;
        sendJSON(res, 200, out.str());
        return {};
      });
    });
  }

  // A write of one row's override, or of every row of a filter for a tag.
  void write(httplib::Server& s, const std::string& name) {
    s.Post("/api/" + name, [this, name](const httplib::Request& req, httplib::Response& res) {
      nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
      if (!body.is_object())
        return sendError(res, 400, "the body must be a JSON object");
      withIndex(res, true, [&](Workspace& ws) -> Status {
        auto written = applyWrite(ws, name, body);
        if (!written) {
          sendError(res, written.error().message.starts_with("no transaction") ? 404 : 400,
                    written.error().message);
          return {};
        }
        sendJSON(res, 200, nlohmann::json{{"changed", *written}}.dump());
        return {};
      });
    });
  }

  Result<int64_t> applyWrite(Workspace& ws, const std::string& name, const nlohmann::json& body) {
    std::string tag;
    if (name == "tag") {
      if (!body.contains("tag") || !body["tag"].is_string())
        return Fail("\"tag\" must be a text (empty removes the manual tag)");
      tag = TrimSpace(body["tag"].get<std::string>());
      if (body.contains("filter"))
        return tagFilter(ws, body["filter"], tag);
    }
    if (!body.contains("id") || !body["id"].is_number_integer())
      return Fail("\"id\" must be a transaction id");
    const int64_t id = body["id"].get<int64_t>();
    const std::vector<int64_t> ids{id};
    auto found = ws.DB.TransactionsByID(ids);
    if (!found)
      return std::unexpected(found.error());
    if (found->empty())
      return Failf("no transaction {}", id);
    Status done;
    if (name == "tag") {
      done = ws.DB.SetManualTag(id, tag);
    } else if (name == "transfer") {
      const auto& v = body.contains("transfer") ? body["transfer"] : nlohmann::json();
      if (!v.is_boolean() && !v.is_null())
        return Fail("\"transfer\" must be true, false or null (no manual mark)");
      done = ws.DB.SetManualTransfer(
          id, v.is_null() ? std::nullopt : std::optional<bool>(v.get<bool>()));
    } else {
      done = ws.DB.ClearOverrides(id);
    }
    if (!done)
      return std::unexpected(done.error());
    return 1;
  }

  // Every row the filter selects gets the manual tag, in one transaction.
  Result<int64_t> tagFilter(Workspace& ws, const nlohmann::json& filter, const std::string& tag) {
    if (!filter.is_object())
      return Fail("\"filter\" must be an object of the listing's parameters");
    WebParams params;
    for (const auto& [k, v] : filter.items()) {
      if (v.is_string())
        params[k] = v.get<std::string>();
      else if (v.is_boolean())
        params[k] = v.get<bool>() ? "true" : "false";
      else if (v.is_number_integer())
        params[k] = std::to_string(v.get<int64_t>());
    }
    auto q = webQuery(params, report::Today());
    if (!q)
      return std::unexpected(q.error());
    if (auto known = knownAccount(ws, q->Filter.AccountSlug); !known)
      return std::unexpected(known.error());
    auto ids = ws.DB.TransactionIDs(q->Filter);
    if (!ids)
      return std::unexpected(ids.error());
    auto tx = ws.DB.Begin();
    if (!tx)
      return std::unexpected(tx.error());
    for (int64_t id : *ids) {
      if (auto done = ws.DB.SetManualTag(id, tag); !done)
        return std::unexpected(done.error());
    }
    if (auto committed = tx->Commit(); !committed)
      return std::unexpected(committed.error());
    return static_cast<int64_t>(ids->size());
  }

  void routes(httplib::Server& s) {
    s.set_default_headers({{"Content-Security-Policy", std::string(kPolicy)},
                           {"X-Content-Type-Options", "nosniff"},
                           {"X-Frame-Options", "DENY"},
                           {"Referrer-Policy", "no-referrer"},
                           {"Cache-Control", "no-store"}});
    s.set_payload_max_length(1 << 20);
    s.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return guard(req, res); });
    s.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/accounts", 303);
    });
    s.Get("/accounts", [this](const httplib::Request&, httplib::Response& res) {
      withIndex(res, false, [&](Workspace& ws) -> Status {
        auto html = accountsPage(ws, Options);
        if (!html)
          return std::unexpected(html.error());
        res.set_content(*html, "text/html; charset=utf-8");
        return {};
      });
    });
    page(s, "/transactions", transactionsPage);
    page(s, "/report", reportPage);
    page(s, "/charts", chartsPage);
    s.Get("/static/orvex.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(webStylesheet()), "text/css; charset=utf-8");
    });
    s.Get("/static/orvex.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(webScript()), "text/javascript; charset=utf-8");
    });
    s.Get("/static/orvex.svg", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(webIcon()), "image/svg+xml");
    });
    for (const char* name : {"accounts", "transactions", "report"})
      api(s, name);
    s.Get("/api/tags", [this](const httplib::Request&, httplib::Response& res) {
      withIndex(res, true, [&](Workspace& ws) -> Status {
        auto tags = knownTags(ws, Options.Root);
        if (!tags)
          return std::unexpected(tags.error());
        sendJSON(res, 200, nlohmann::json(*tags).dump());
        return {};
      });
    });
    for (const char* name : {"tag", "transfer", "clear"})
      write(s, name);
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.body.empty())
        sendError(res, res.status, res.status == 404 ? "not found" : "bad request");
    });
  }
};

WebServer::WebServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

WebServer::~WebServer() {
  Stop();
  for (auto& t : state_->Threads) {
    if (t.joinable())
      t.join();
  }
}

Result<std::unique_ptr<WebServer>> WebServer::Start(WebOptions options) {
  auto state = std::make_unique<State>();
  if (options.Token.empty()) {
    auto token = newToken();
    if (!token)
      return std::unexpected(token.error());
    options.Token = std::move(*token);
  }
  state->Options = std::move(options);
  auto make = [&state] {
    auto s = std::make_unique<httplib::Server>();
    // A browser keeps up to six connections open between requests, each
    // holding a thread; each request opens the index on its own.
    s->new_task_queue = [] { return new httplib::ThreadPool(8); };
    // SO_REUSEADDR alone: the library's default adds SO_REUSEPORT, which
    // would let a second server take the same port and share its requests.
    s->set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    state->routes(*s);
    return s;
  };
  auto v4 = make();
  int port = state->Options.Port;
  if (port == 0) {
    port = v4->bind_to_any_port("127.0.0.1");
    if (port < 0)
      return Failf("listen on 127.0.0.1:0: {}", std::strerror(errno));
  } else if (!v4->bind_to_port("127.0.0.1", port)) {
    return Failf("listen on 127.0.0.1:{}: {}", port, std::strerror(errno));
  }
  state->Port = port;
  state->Servers.push_back(std::move(v4));
  // ::1 as well where the host has IPv6 on the loopback; without it the
  // IPv4 address serves alone.
  auto v6 = make();
  v6->set_address_family(AF_INET6);
  if (v6->bind_to_port("::1", port))
    state->Servers.push_back(std::move(v6));
  for (auto& s : state->Servers)
    state->Threads.emplace_back([srv = s.get()] { srv->listen_after_bind(); });
  return std::unique_ptr<WebServer>(new WebServer(std::move(state)));
}

int WebServer::Port() const {
  return state_->Port;
}

const std::string& WebServer::Token() const {
  return state_->Options.Token;
}

std::string WebServer::Address() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", state_->Port, state_->Options.Token);
}

void WebServer::Wait() {
  for (auto& t : state_->Threads) {
    if (t.joinable())
      t.join();
  }
}

void WebServer::Stop() {
  if (state_->Stopped.exchange(true))
    return;
  for (auto& s : state_->Servers)
    s->stop();
}

namespace {

// Opens the address in the user's browser through a private file that
// forwards to it, so that the secret never stands on a command line, which
// every user of the machine can read. The file goes after a minute.
void openInBrowser(const std::string& address) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string path = fmt::format("{}/orvex-web-XXXXXX.html", dir && *dir ? dir : "/tmp");
  const int fd = mkstemps(path.data(), 5);  // mode 0600
  if (fd < 0)
    return;
  const std::string page = fmt::format(
      "<!doctype html><meta http-equiv=\"refresh\" content=\"0; url={}\">\n", htmlText(address));
  const bool written = ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
  ::close(fd);
  if (!written) {
    ::unlink(path.c_str());
    return;
  }
  // Detached twice, so the browser outlives nothing of ours and leaves no
  // child to wait for.
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (fork() == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execlp("xdg-open", "xdg-open", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    _exit(0);
  }
  if (child > 0)
    waitpid(child, nullptr, 0);
  std::thread([path] {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    ::unlink(path.c_str());
  }).detach();
}

}  // namespace

Status cmdWeb(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("web");
  int64_t port = 8764;
  flags.Int(port, "port", "port to listen on (0 = any free port)");
  bool noOpen = false;
  flags.Bool(noOpen, "no-open", "do not open the address in a browser");
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  if (port < 0 || port > 65535)
    return Failf("invalid value {} for --port: expected 0 to 65535", port);
  if (auto readable = rootReadable(root); !readable)
    return readable;
  // Opened once before serving, so that a broken root fails here and not on
  // the first page.
  if (auto opened = withWorkspace(root, [](Workspace&) { return Status{}; }); !opened)
    return opened;
  auto server = WebServer::Start({.Root = root, .Port = static_cast<int>(port)});
  if (!server)
    return std::unexpected(server.error());
  Out() << (*server)->Address() << std::endl;
  if (auto flushed = StreamStatus(Out()); !flushed)
    return flushed;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!noOpen && ((display && *display) || (wayland && *wayland)))
    openInBrowser((*server)->Address());
  (*server)->Wait();
  return {};
}

}  // namespace orvex::cli

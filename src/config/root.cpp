// Which data root an invocation uses and why, and the user configuration
// file that may name it. Nothing here creates or tests the data root.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/path.h"
#include "base/quote.h"
#include "config/config.h"
#include "config/internal.h"
#include "config/tomldecode.h"

namespace orvex::config {
namespace {

// Picks the data root in a fixed order: the flag, then ORVEX_ROOT, then root in the user
// configuration file, then orvex under $HOME. ResolveRoot takes the first that is not empty,
// expands a leading ~ and makes the result absolute, so the configuration file is opened only when
// neither flag nor environment decides. LoadUserConfig finds that file through UserConfigPath,
// decodes it with decodeUserConfig and checks the range of transfer_days. A variable that is unset
// and one set to the empty string count the same, since env returns an empty view for both.
std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

Result<std::string> homeDir() {
  std::string_view home = env("HOME");
  if (home.empty())
    return Fail("$HOME is not defined");
  return std::string(home);
}

Result<std::string> workingDir() {
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE)
      return Failf("getcwd: {}", ErrnoText(errno));
    // ERANGE means the path did not fit, so the buffer goes from 256 bytes to 512, 1024 and so on.
    buf.resize(buf.size() * 2);
  }
}

// "~" and "~/..." against $HOME; other paths as they are.
Result<std::string> expandHome(std::string_view path) {
  if (path != "~" && !path.starts_with("~/"))
    return std::string(path);
  auto home = homeDir();
  if (!home)
    return FailWrap(home.error(), fmt::format("cannot expand {}", Quote(path)));
  std::string_view rest = path.substr(1);
  // "~/money" leaves "/money" here; without its slash the rest is joined below $HOME as a relative
  // part.
  if (rest.starts_with('/'))
    rest.remove_prefix(1);
  return JoinPath({*home, rest});
}

// Absent keys keep the defaults of c, and the first value of a wrong type ends the decoding.
// LoadUserConfig and UserConfigKeys both decode through here, so a key added here is known to
// both.
Status decodeUserConfig(const tomldecode::Table& t, UserConfig& c) {
  if (auto st = t.String("root", c.Root); !st)
    return st;
  if (auto st = t.Int("transfer_days", c.TransferDays); !st)
    return st;
  return t.Bool("group_writable_root", c.GroupWritableRoot);
}

}  // namespace

Result<std::string> UserConfigPath() {
  std::string_view xdg = env("XDG_CONFIG_HOME");
  if (!xdg.empty())
    return JoinPath({xdg, "orvex", "config.toml"});
  auto home = homeDir();
  if (!home)
    return FailWrap(home.error(), "cannot locate the home directory");
  return JoinPath({*home, ".config", "orvex", "config.toml"});
}

Result<LoadedUserConfig> LoadUserConfig() {
  auto path = UserConfigPath();
  if (!path)
    return std::unexpected(path.error());
  LoadedUserConfig loaded;
  loaded.Path = *path;
  auto doc = tomldecode::ParseFileIfExists(*path);
  if (!doc)
    return FailWrap(doc.error(), *path);
  // No file is no failure: the defaults go back, with Path naming where the file would be.
  if (!*doc)
    return loaded;
  auto st = decodeUserConfig(tomldecode::Table(**doc, ""), loaded.Config);
  if (!st)
    return FailWrap(st.error(), *path);
  // checkTransferDays puts the path into its message itself, so this failure is passed on
  // unwrapped.
  if (auto days = checkTransferDays(*path, loaded.Config.TransferDays); !days)
    return std::unexpected(days.error());
  return loaded;
}

Result<KeyReport> UserConfigKeys(std::string_view path) {
  return tomldecode::DecodeKeys<UserConfig>(path, decodeUserConfig);
}

Result<ResolvedRoot> ResolveRoot(std::string_view flag) {
  std::string candidate;
  RootSource source;
  if (!flag.empty()) {
    candidate = flag;
    source = SourceFlag;
  } else if (std::string_view v = env("ORVEX_ROOT"); !v.empty()) {
    candidate = v;
    source = SourceEnv;
  } else {
    auto loaded = LoadUserConfig();
    if (!loaded)
      return std::unexpected(loaded.error());
    if (!loaded->Config.Root.empty()) {
      candidate = std::move(loaded->Config.Root);
      source = SourceConfigFile;
    } else {
      auto home = homeDir();
      if (!home)
        return FailWrap(home.error(), "cannot locate the home directory");
      candidate = JoinPath({*home, "orvex"});
      source = SourceDefault;
    }
  }
  auto expanded = expandHome(candidate);
  if (!expanded)
    return std::unexpected(expanded.error());
  std::string path = std::move(*expanded);
  // A relative root counts from the working directory, even one named in the configuration file.
  if (!path.starts_with('/')) {
    auto wd = workingDir();
    if (!wd)
      return std::unexpected(wd.error());
    path = JoinPath({*wd, path});
  } else {
    path = CleanPath(path);
  }
  return ResolvedRoot{.Root = std::move(path), .Source = source};
}

std::string IndexPath(std::string_view root) {
  return JoinPath({root, ".orvex", "index.db"});
}

std::string CorpusPath(std::string_view root) {
  return JoinPath({root, ".orvex", "corpus"});
}

}  // namespace orvex::config

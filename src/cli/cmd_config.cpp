// The config command: which data root is in use and why. It reads nothing but
// file status and creates nothing.
#include <sys/stat.h>

#include "base/quote.h"
#include "cli/commands.h"
#include "cli/io.h"
#include "cli/tabwriter.h"

namespace orvex::cli {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Status cmdConfig(const std::string& root, config::RootSource source) {
  auto path = config::UserConfigPath();
  if (!path)
    return std::unexpected(path.error());
  bool present = exists(*path);

  TabWriter tw(Out());
  tw.Print("data root\t{}\n", root);
  tw.Print("chosen by\t{}\n", source);
  tw.Print("config file\t{} ({})\n", *path, present ? "present" : "not present");
  if (exists(root)) {
    tw.Print("index\t{}\n", config::IndexPath(root));
  } else {
    tw.Write("status\tdoes not exist yet\n");
  }
  if (auto st = tw.Flush(); !st)
    return st;

  if (source != config::SourceConfigFile && !present) {
    Out() << fmt::format(
        "\nTo point orvex at a different directory, create {} with:\n\n    root = {}\n", *path,
        Quote(root));
  }
  return {};
}

}  // namespace orvex::cli

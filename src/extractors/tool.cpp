// Extractor command line: the output is built in memory and written only
// after the statement parsed, so a failure never leaves records behind.
#include "extractors/tool.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "base/quote.h"

namespace orvex::extractors {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

Result<std::string> ReadAll(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f)
    return std::unexpected(OSError("open", path, errno));
  std::string data;
  char buf[65536];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    data.append(buf, n);
    if (n < sizeof buf)
      break;
  }
  if (std::ferror(f.get()))
    return std::unexpected(OSError("read", path, errno));
  return data;
}

int Failure(const Tool& tool, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(tool.Name.size()), tool.Name.data(),
               static_cast<int>(message.size()), message.data());
  return 1;
}

}  // namespace

int RunTool(const Tool& tool, std::vector<std::string_view> args) {
  Options options;
  std::vector<std::string> files;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (options_done || a.empty() || a[0] != '-' || a == "-") {
      files.emplace_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      std::fwrite(tool.Usage.data(), 1, tool.Usage.size(), stdout);
      std::fputc('\n', stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::string_view name = a, value;
    bool has_value = false;
    if (std::size_t eq = a.find('='); eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    bool known = name == "--account" || (tool.DateOrder && name == "--date-order");
    if (!known) {
      return Failure(tool, fmt::format("unknown option {} ({})", Quote(a), tool.Usage));
    }
    if (!has_value) {
      if (i + 1 == args.size()) {
        return Failure(tool, fmt::format("option {} needs a value ({})", name, tool.Usage));
      }
      value = args[++i];
    }
    if (name == "--account") {
      options.Account = value;
    } else if (value == "dmy") {
      options.Order = DateOrder::DMY;
    } else if (value == "mdy") {
      options.Order = DateOrder::MDY;
    } else {
      return Failure(tool, fmt::format("--date-order must be dmy or mdy, not {}", Quote(value)));
    }
  }
  if (files.size() != 1)
    return Failure(tool, tool.Usage);

  auto data = ReadAll(files[0]);
  if (!data)
    return Failure(tool, data.error().message);
  auto records = tool.Parse(*data, options);
  if (!records)
    return Failure(tool, fmt::format("{}: {}", files[0], records.error().message));
  std::string out = FormatCSV(*records);
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    return Failure(tool, OSError("write", "standard output", errno).message);
  }
  return 0;
}

}  // namespace orvex::extractors

// Extractor command line: the output is built in memory and written only
// after the statement parsed, so a failure never leaves records behind.
#include "extractors/tool.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/file.h"
#include "base/quote.h"

namespace orvex::extractors {
namespace {

// Turns a command line into one call of the tool's parser and prints the records as CSV. RunTool
// walks the arguments once, collecting options and file names, then reads the single file, parses
// it and formats the result. Bad arguments and read, parse or write errors go through failure,
// which puts the tool's name before the message on stderr and returns 1 as the exit status.
int failure(const Tool& tool, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(tool.Name.size()), tool.Name.data(),
               static_cast<int>(message.size()), message.data());
  return 1;
}

}  // namespace

int RunTool(const Tool& tool, std::vector<std::string_view> args) {
  Options options;
  std::vector<std::string> files;
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    // The test for an empty argument must come before a[0], which an empty view does not have. A
    // lone "-" counts as a file name, as does everything after "--".
    if (optionsDone || a.empty() || a[0] != '-' || a == "-") {
      files.emplace_back(a);
      continue;
    }
    if (a == "--") {
      optionsDone = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      std::fwrite(tool.Usage.data(), 1, tool.Usage.size(), stdout);
      std::fputc('\n', stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (a == "-V" || a == "--version") {
      std::fputs(fmt::format("{} {}\n", tool.Name, ORVEX_VERSION).c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::string_view name = a, value;
    bool hasValue = false;
    if (std::size_t eq = a.find('='); eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      hasValue = true;
    }
    bool known = name == "--account" || (tool.DateOrder && name == "--date-order");
    if (!known) {
      return failure(tool, fmt::format("unknown option {} ({})", Quote(a), tool.Usage));
    }
    if (!hasValue) {
      if (i + 1 == args.size()) {
        return failure(tool, fmt::format("option {} needs a value ({})", name, tool.Usage));
      }
      // The next argument is taken whatever it looks like, so "--account --x" selects an account
      // named "--x".
      value = args[++i];
    }
    if (name == "--account") {
      options.Account = value;
    } else if (value == "dmy") {
      options.Order = DateOrder::DMY;
    } else if (value == "mdy") {
      options.Order = DateOrder::MDY;
    } else {
      return failure(tool, fmt::format("--date-order must be dmy or mdy, not {}", Quote(value)));
    }
  }
  if (files.size() != 1)
    return failure(tool, tool.Usage);

  auto data = ReadFile(files[0]);
  if (!data)
    return failure(tool, data.error().message);
  auto records = tool.Parse(*data, options);
  if (!records)
    return failure(tool, fmt::format("{}: {}", files[0], records.error().message));
  std::string out = FormatCSV(*records);
  // Output may still sit in the stdio buffer after fwrite, so a full disk can show only at the
  // flush.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    return failure(tool, OSError("write", "standard output", errno).message);
  }
  return 0;
}

}  // namespace orvex::extractors

// Extractor command line: the output is built in memory and written only
// after the statement parsed, so a failure never leaves records behind.
#include "extractors/tool.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/file.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::extractors {
namespace {

// The order the other statements of the file's folder prove between them:
// files of the same extension, any letter case; Auto when none proves one or
// they disagree.
DateOrder folderOrder(const Tool& tool, const std::string& file) {
  // The directory keeps its slash, so "/a.qif" gives "/" and not an empty name, while a bare
  // "a.qif" gives ".".
  const std::size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // Without an extension there is nothing to tell related statements by.
  if (dot == std::string::npos)
    return DateOrder::Auto;
  auto entries = ListDir(dir);
  if (!entries)
    return DateOrder::Auto;
  DateOrder found = DateOrder::Auto;
  for (const DirEntry& e : *entries) {
    // The length test must come before the substr: name.size() - dot is the extension with its
    // dot, 4 for "jan.qif", and a shorter entry name would make the unsigned offset wrap around.
    if (e.IsDir || e.Name == name || e.Name.starts_with('.') || e.Name.size() < name.size() - dot ||
        !EqualFoldASCII(std::string_view(e.Name).substr(e.Name.size() - (name.size() - dot)),
                        std::string_view(name).substr(dot)))
      continue;
    // A neighbour that cannot be read is passed over; it may cost a proof but must not fail the
    // statement being parsed.
    auto text = ReadFile(JoinPath({dir, e.Name}));
    if (!text)
      continue;
    const DateOrder proven = tool.ProvenOrder(*text);
    if (proven == DateOrder::Auto)
      continue;
    if (found != DateOrder::Auto && found != proven)
      return DateOrder::Auto;
    found = proven;
  }
  return found;
}

int failure(const Tool& tool, std::string_view message) {
  // The precision arguments bound the printing, as a string_view need not end in a null character.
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
    // A lone "-" and an empty argument count as file names, not options.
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
    // Only the first "=" separates, so "--account=a=b" selects the account "a=b".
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
      // The next argument is taken as the value even when it begins with a dash, and the loop then
      // moves past it.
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

  // A read error is passed on as it is, while a parse error below gets the file name put in front.
  auto data = ReadFile(files[0]);
  if (!data)
    return failure(tool, data.error().message);
  std::vector<std::string> warnings;
  options.Warn = [&warnings](std::string w) { warnings.push_back(std::move(w)); };
  // The folder is listed only if the parser asks for the order. The captured references stay valid
  // because the parse ends before this function does.
  if (tool.ProvenOrder != nullptr)
    options.OtherFilesOrder = [&] { return folderOrder(tool, files[0]); };
  auto records = tool.Parse(*data, options);
  if (!records)
    return failure(tool, fmt::format("{}: {}", files[0], records.error().message));
  std::string out = FormatCSV(*records);
  // Small output may sit in the stdio buffer after fwrite succeeds, so a full disk or closed pipe
  // can show up only at the flush; both have to succeed for exit status 0.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    return failure(tool, OSError("write", "standard output", errno).message);
  }
  for (const std::string& w : warnings)
    std::fprintf(stderr, "warning: %s\n", w.c_str());
  return 0;
}

}  // namespace orvex::extractors

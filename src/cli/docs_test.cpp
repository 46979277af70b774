// The documentation against the program's own tables: every command of the
// command table, every key of the browser's key table and every parser of
// the registry is named in README.md and orvex(1), and every command in both
// shell completions. A name added to a table and not to the documents fails
// here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "parser/parser.h"
#include "tui/tui.h"

namespace orvex::cli {
namespace {

std::string readSource(const std::string& rel) {
  std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/" + rel);
  EXPECT_TRUE(in) << rel;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The words of the manual's .B and .BR lines: what it sets in bold, among
// them every key and command it describes.
std::set<std::string> boldWords(const std::string& page) {
  std::set<std::string> words;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(".B ") && !line.starts_with(".BR "))
      continue;
    std::istringstream in(line.substr(line.find(' ') + 1));
    for (std::string w; in >> w;) {
      while (!w.empty() && (w.back() == ',' || w.back() == '.'))
        w.pop_back();
      words.insert(w);
    }
  }
  return words;
}

TEST(Docs, NameEveryCommandKeyAndParser) {
  parser::RegisterBuiltins();
  const std::string readme = readSource("README.md");
  const std::string manual = readSource("man/orvex.1");
  const std::string bash = readSource("completions/orvex.bash");
  const std::string zsh = readSource("completions/_orvex");
  const std::set<std::string> bold = boldWords(manual);

  const std::vector<std::string_view> commands = CommandNames();
  ASSERT_FALSE(commands.empty());
  // The bash completion's list of commands, as one word list.
  std::smatch list;
  ASSERT_TRUE(std::regex_search(bash, list, std::regex("_orvex_commands=\"([^\"]*)\"")));
  std::set<std::string> bashWords;
  std::istringstream words(list[1].str());
  for (std::string w; words >> w;)
    bashWords.insert(w);
  for (const std::string_view c : commands) {
    const std::string name(c);
    SCOPED_TRACE("command " + name);
    EXPECT_TRUE(
        std::regex_search(readme, std::regex("`orvex (\\[--root DIR\\] )?" + name + "[ `]")))
        << "README.md";
    EXPECT_TRUE(
        std::regex_search(manual, std::regex("\n(\\.BR? |\\\\fB)" + name + "( |\\\\fR|\n)")))
        << "man/orvex.1";
    EXPECT_TRUE(bashWords.contains(name)) << "completions/orvex.bash";
    EXPECT_NE(zsh.find("'" + name + ":"), std::string::npos) << "completions/_orvex";
  }

  const std::vector<tui::KeyName> keys = tui::KeyNames();
  ASSERT_FALSE(keys.empty());
  for (const tui::KeyName& k : keys) {
    SCOPED_TRACE("key " + k.Key + " (" + k.Does + ")");
    EXPECT_NE(readme.find("`" + k.Key + "`"), std::string::npos) << "README.md";
    EXPECT_TRUE(bold.contains(k.Key)) << "man/orvex.1";
  }

  const std::vector<std::string> parsers = parser::Names();
  ASSERT_FALSE(parsers.empty());
  for (const std::string& p : parsers) {
    SCOPED_TRACE("parser " + p);
    EXPECT_NE(readme.find("`" + p + "`"), std::string::npos) << "README.md";
    EXPECT_TRUE(bold.contains(p)) << "man/orvex.1";
  }
}

}  // namespace
}  // namespace orvex::cli

// Data root resolution and the user configuration file, under a controlled
// environment (HOME, XDG_CONFIG_HOME, ORVEX_ROOT and the working directory).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "config/config.h"
#include "testutil/testutil.h"

namespace orvex::config {
namespace {

namespace fs = std::filesystem;

// Checks where the data root comes from, in an environment that each fixture test controls. SetUp
// saves and clears the variables in kVars, then moves into a temporary working directory with a
// temporary HOME; TearDown puts both back. A test arranges its variables and its configuration
// file, then calls the function under test on that real environment. Environment and working
// directory belong to the whole process, so these tests must not run in parallel threads.
class RootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVars) {
      const char* v = std::getenv(name);
      // The value is copied before unsetenv, since the pointer from getenv need not survive a
      // change of the environment. nullopt records a variable that was unset, which differs from
      // one set to an empty text.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    savedDir_ = fs::current_path();
    home = (tmp.path / "home").string();
    work = (tmp.path / "work").string();
    fs::create_directories(home);
    fs::create_directories(work);
    fs::current_path(work);
    ::setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override {
    // Leaves the temporary folder first, as tmp is destroyed only after TearDown.
    fs::current_path(savedDir_);
    for (const auto& [name, v] : saved_) {
      if (v) {
        ::setenv(name.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
  void writeUserConfig(std::string_view text) {
    testutil::WriteFile(fs::path(home) / ".config/orvex/config.toml", text);
  }

  // A variable that a test sets must be listed here, or its value would leak into later tests.
  static constexpr const char* kVars[] = {"HOME", "XDG_CONFIG_HOME", "ORVEX_ROOT"};
  testutil::TempDir tmp;
  std::string home, work;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  fs::path savedDir_;
};

// Three outcomes in turn: $HOME alone, XDG_CONFIG_HOME set, and both empty, where an empty
// variable counts as unset.
TEST_F(RootTest, UserConfigPath) {
  auto p = UserConfigPath();
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(*p, home + "/.config/orvex/config.toml");

  set("XDG_CONFIG_HOME", "rel//xdg/");  // used unchanged: not made absolute
  p = UserConfigPath();
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(*p, "rel/xdg/orvex/config.toml");

  set("XDG_CONFIG_HOME", "");
  set("HOME", "");
  p = UserConfigPath();
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "cannot locate the home directory: $HOME is not defined");
}

TEST_F(RootTest, Resolution) {
  struct Case {
    const char* name;
    std::string flag;
    // nullopt leaves ORVEX_ROOT unset, while "" sets it to an empty text; both must fall through
    // to the next source.
    std::optional<std::string> env;     // ORVEX_ROOT
    std::optional<std::string> config;  // the user configuration file
    std::string root;
    RootSource source;
  };
  // The roots follow the steps of ResolveRoot: "data/./d" is relative, so it is joined to the
  // working directory and cleaned to work + "/data/d"; "~other/x" is not expanded and is therefore
  // relative too. Malformed files stand beside a flag or ORVEX_ROOT to show that they are not read
  // then.
  const Case cases[] = {
      {"default", "", {}, {}, home + "/orvex", SourceDefault},
      {"flag", "/x", "/env", "root = '/cfg'", "/x", SourceFlag},
      {"flag is cleaned", "/a/b/../c/", {}, {}, "/a/c", SourceFlag},
      {"flag with tilde", "~/x", {}, {}, home + "/x", SourceFlag},
      {"relative flag", "data/./d", {}, {}, work + "/data/d", SourceFlag},
      {"flag beats a malformed config", "/x", {}, "root = ", "/x", SourceFlag},
      {"environment", "", "/env", "root = '/cfg'", "/env", SourceEnv},
      {"environment beats a malformed config", "", "/env", "root = 3", "/env", SourceEnv},
      {"empty environment counts as unset", "", "", "root = '/cfg'", "/cfg", SourceConfigFile},
      {"config file", "", {}, "root = '/cfg/'", "/cfg", SourceConfigFile},
      {"config key in other case", "", {}, "ROOT = '/cfg'", "/cfg", SourceConfigFile},
      {"config tilde alone", "", {}, "root = '~'", home, SourceConfigFile},
      {"config tilde path", "", {}, "root = '~/finance'", home + "/finance", SourceConfigFile},
      {"config tilde user taken literally",
       "",
       {},
       "root = '~other/x'",
       work + "/~other/x",
       SourceConfigFile},
      {"config relative to working directory",
       "",
       {},
       "root = 'data'",
       work + "/data",
       SourceConfigFile},
      {"config empty root", "", {}, "root = ''", home + "/orvex", SourceDefault},
      {"config empty file", "", {}, "", home + "/orvex", SourceDefault},
      {"config other keys only",
       "",
       {},
       "rooot = '/x'\n[other]\nroot = '/y'\n",
       home + "/orvex",
       SourceDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.env) {
      set("ORVEX_ROOT", *c.env);
    } else {
      ::unsetenv("ORVEX_ROOT");
    }
    // The file of the previous case would otherwise decide a case that has none.
    fs::remove_all(fs::path(home) / ".config");
    if (c.config)
      writeUserConfig(*c.config);
    auto r = ResolveRoot(c.flag);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->Root, c.root);
    EXPECT_EQ(r->Source, c.source);
  }
}

// The file under $HOME/.config exists throughout, yet the first call ends at the default, because
// XDG_CONFIG_HOME points at a folder with no file.
TEST_F(RootTest, XDGConfigHomeIsTheOnlyPlaceLooked) {
  writeUserConfig("root = '/from-dot-config'\n");
  set("XDG_CONFIG_HOME", (tmp.path / "xdg").string());
  auto r = ResolveRoot("");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Root, home + "/orvex");
  EXPECT_EQ(r->Source, SourceDefault);

  testutil::WriteFile(tmp.path / "xdg/orvex/config.toml", "root = '/from-xdg'\n");
  r = ResolveRoot("");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Root, "/from-xdg");
  EXPECT_EQ(r->Source, SourceConfigFile);
}

TEST_F(RootTest, Failures) {
  std::string cfg = home + "/.config/orvex/config.toml";
  struct Case {
    const char* name;
    std::string flag;
    // nullopt keeps the fixture's home; "" makes $HOME count as not defined.
    std::optional<std::string> homeValue;
    std::optional<std::string> config;
    std::string message;
  };
  // "root = " takes seven columns, so the newline that stands in place of a value is at column 8.
  // A wrong type is found after parsing, and its message has a line but no column.
  const Case cases[] = {
      {"malformed config",
       "",
       {},
       "root = \n",
       cfg + ": line 1, column 8: key \"root\": expected value, saw '\\n'"},
      {"root of wrong type",
       "",
       {},
       "\nroot = 3\n",
       cfg + ": line 2: key \"root\": expected a string, got an integer"},
      {"no home for the config path",
       "",
       "",
       {},
       "cannot locate the home directory: $HOME is not defined"},
      {"no home to expand the flag", "~/x", "", {}, "cannot expand \"~/x\": $HOME is not defined"},
      {"no home to expand tilde alone", "~", "", {}, "cannot expand \"~\": $HOME is not defined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set("HOME", c.homeValue.value_or(home));
    fs::remove_all(fs::path(home) / ".config");
    if (c.config)
      writeUserConfig(*c.config);
    auto r = ResolveRoot(c.flag);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
}

// With XDG_CONFIG_HOME set the file can be located without $HOME, so only the default root needs
// it: the first call fails, and the second succeeds once the file names an absolute root.
TEST_F(RootTest, HomeEmptyButConfigUnderXDG) {
  set("HOME", "");
  set("XDG_CONFIG_HOME", (tmp.path / "xdg").string());
  auto r = ResolveRoot("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "cannot locate the home directory: $HOME is not defined");

  testutil::WriteFile(tmp.path / "xdg/orvex/config.toml", "root = '/r'\n");
  r = ResolveRoot("");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Root, "/r");

  r = ResolveRoot("/x");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Root, "/x");
}

TEST_F(RootTest, LoadUserConfig) {
  auto c = LoadUserConfig();
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->Path, home + "/.config/orvex/config.toml");
  EXPECT_EQ(c->Config.Root, "");

  writeUserConfig("root = \"~/money\"\n");
  c = LoadUserConfig();
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->Config.Root, "~/money");  // expanded only by ResolveRoot

  // A directory in place of the file must be an error and not pass as a missing file.
  fs::remove(fs::path(c->Path));
  fs::create_directories(fs::path(c->Path));
  c = LoadUserConfig();
  ASSERT_FALSE(c);
  std::string path = home + "/.config/orvex/config.toml";
  // The path shows twice: LoadUserConfig puts it in front, and the failed open names it as well.
  EXPECT_EQ(c.error().message, path + ": open " + path + ": not a regular file");
}

TEST(IndexPath, JoinsStateFolder) {
  EXPECT_EQ(IndexPath("/data"), "/data/.orvex/index.db");
  EXPECT_EQ(IndexPath("/data/"), "/data/.orvex/index.db");
  EXPECT_EQ(CorpusPath("/data/"), "/data/.orvex/corpus");
}

}  // namespace
}  // namespace orvex::config

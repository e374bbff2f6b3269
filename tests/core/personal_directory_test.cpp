// Finding and creating the personal directory.

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "core/personal_directory.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::test::mode_of;
using wf::test::TempHome;

// The first test only derives the path from XDG_DATA_HOME and HOME; the others let
// ensure_personal_directories derive it and then create the directory with config and state
// inside. Both functions read the environment when called, so the variables have to be in place
// before the call. The creation tests work below a temporary home and check the modes and links
// left on disk as well as the returned path or error.
TEST(PersonalSupportDirectory, FollowsTheVariablesInOrder) {
  struct Case {
    const char* name;
    // Nothing means the variable is unset, which is kept apart from an empty string so that both
    // can be tried.
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::optional<fs::path> expected;
  };
  // The byte 0xFF never occurs in UTF-8, so this value is passed over although it is absolute.
  const std::string bad = "/data\xFF";
  // The two variables follow different rules: a relative XDG_DATA_HOME is ignored in favour of
  // HOME, while a relative HOME is used as it stands. An empty or non-UTF-8 HOME gives no
  // directory at all.
  const Case cases[] = {
      {"absolute data home", "/srv/data", "/home/u", fs::path("/srv/data/wendlefax")},
      {"data home is the root", "/", "/home/u", fs::path("/wendlefax")},
      {"data home with trailing slash", "/srv/data/", "/home/u", fs::path("/srv/data/wendlefax")},
      {"relative data home", "data", "/home/u", fs::path("/home/u/.local/share/wendlefax")},
      {"empty data home", "", "/home/u", fs::path("/home/u/.local/share/wendlefax")},
      {"data home not UTF-8", bad, "/home/u", fs::path("/home/u/.local/share/wendlefax")},
      {"no data home", std::nullopt, "/home/u", fs::path("/home/u/.local/share/wendlefax")},
      {"relative home", std::nullopt, "rel/home", fs::path("rel/home/.local/share/wendlefax")},
      {"home is the root", std::nullopt, "/", fs::path("/.local/share/wendlefax")},
      {"empty home", std::nullopt, "", std::nullopt},
      {"home not UTF-8", std::nullopt, "/home\xFF", std::nullopt},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"relative data home, no home", "data", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case sets or unsets both variables, so none depends on the environment the tests were
    // started in.
    wf::test::ScopedEnv env;
    if (c.xdg_data_home) {
      env.set("XDG_DATA_HOME", *c.xdg_data_home);
    } else {
      env.unset("XDG_DATA_HOME");
    }
    if (c.home) {
      env.set("HOME", *c.home);
    } else {
      env.unset("HOME");
    }
    EXPECT_EQ(wf::personal_support_directory(), c.expected);
  }
}

TEST(EnsurePersonalDirectories, CreatesTheThreeDirectoriesPrivate) {
  TempHome home;
  // The personal directory's parents are missing too; they are created along the way.
  home.set_env("XDG_DATA_HOME", (home.root() / "deep" / "er").string());
  const fs::path dir = home.root() / "deep" / "er" / "wendlefax";
  auto made = wf::app_config::ensure_personal_directories();
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(*made, dir);
  // The list includes a parent that was missing, as it must be created private too.
  for (const fs::path& p : {home.root() / "deep", dir, dir / "config", dir / "state"}) {
    EXPECT_TRUE(fs::is_directory(p)) << p;
    EXPECT_EQ(mode_of(p), 0700U) << p;
  }
}

TEST(EnsurePersonalDirectories, LeavesExistingDirectoriesAsTheyAre) {
  TempHome home;
  const fs::path dir = home.personal_dir();
  fs::create_directory(dir);
  // A mode other than 0700 is needed here, or a call that reset the mode would go unnoticed.
  fs::permissions(dir, fs::perms(0755));
  // A symbolic link to a directory counts as that directory.
  fs::create_directory(home.root() / "elsewhere");
  fs::create_directory_symlink(home.root() / "elsewhere", dir / "config");
  auto made = wf::app_config::ensure_personal_directories();
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(mode_of(dir), 0755U);
  EXPECT_TRUE(fs::is_symlink(dir / "config"));
  // Only state was missing, so it alone gets the private mode.
  EXPECT_EQ(mode_of(dir / "state"), 0700U);
}

TEST(EnsurePersonalDirectories, StopsAtTheFirstFailure) {
  TempHome home;
  const fs::path dir = home.personal_dir();
  fs::create_directory(dir);
  // A plain file in the place of config makes that step fail after the personal directory itself
  // was accepted.
  wf::test::write_file(dir / "config", "not a directory", 0600);
  auto made = wf::app_config::ensure_personal_directories();
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(),
            "could not create " + (dir / "config").string() + ": File exists (os error 17)");
  // Since state comes after config, its absence shows that nothing more was tried after the
  // failure.
  EXPECT_FALSE(fs::exists(dir / "state"));
}

TEST(EnsurePersonalDirectories, NeedsAHome) {
  TempHome home;
  home.unset_env("XDG_DATA_HOME");
  // An empty HOME counts as no home, so with XDG_DATA_HOME unset there is no path left to derive
  // and an error comes back.
  home.set_env("HOME", "");
  auto made = wf::app_config::ensure_personal_directories();
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "the home is not set; the personal directories cannot be derived");
}

}  // namespace

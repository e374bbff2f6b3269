// The web engine's painting: hardware where the machine offers a GPU render node, CPU painting
// asked through the environment where it offers none, and a value the user set left alone.

#include "page/painting_choice.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace {

using wf::page::Painting;

std::optional<std::string> variable() {
  const char* value = std::getenv(wf::page::cpu_painting_variable);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(PaintingChoice, ARenderNodeKeepsHardwarePaintingAndAnythingElseAsksForTheCpu) {
  wf::test::TempHome home;
  struct Case {
    const char* name;
    std::vector<std::string> entries;  // files made in the dri folder; none: no folder at all
    bool make_folder;
    Painting expected;
  };
  const std::vector<Case> cases{
      {"no dri folder", {}, false, Painting::cpu},
      {"an empty dri folder", {}, true, Painting::cpu},
      {"a display card without a render node", {"card0"}, true, Painting::cpu},
      {"names that only look like render nodes", {"renderD", "renderDx1", "render128"}, true,
       Painting::cpu},
      {"a render node", {"renderD128"}, true, Painting::hardware},
      {"a card and two render nodes", {"card1", "renderD128", "renderD129"}, true,
       Painting::hardware},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto dri = home.root() / ("dri-" + std::to_string(n++));
    if (c.make_folder) std::filesystem::create_directory(dri);
    for (const auto& entry : c.entries) wf::test::write_file(dri / entry, "");
    EXPECT_EQ(wf::page::choose_painting(dri), c.expected) << c.name;
    EXPECT_EQ(wf::page::has_render_node(dri), c.expected == Painting::hardware) << c.name;
  }
}

TEST(PaintingChoice, WithoutARenderNodeTheEnvironmentAsksForCpuPainting) {
  wf::test::TempHome home;
  home.unset_env(wf::page::cpu_painting_variable);
  auto dri = home.root() / "dri";
  std::filesystem::create_directory(dri);
  wf::test::write_file(dri / "card0", "");

  EXPECT_EQ(wf::page::apply_painting_choice(dri), Painting::cpu);
  EXPECT_EQ(variable(), "1");
}

TEST(PaintingChoice, WithARenderNodeTheEnvironmentStaysUntouched) {
  wf::test::TempHome home;
  home.unset_env(wf::page::cpu_painting_variable);
  auto dri = home.root() / "dri";
  std::filesystem::create_directory(dri);
  wf::test::write_file(dri / "renderD128", "");

  EXPECT_EQ(wf::page::apply_painting_choice(dri), Painting::hardware);
  EXPECT_EQ(variable(), std::nullopt);
}

TEST(PaintingChoice, AValueTheUserSetDecides) {
  wf::test::TempHome home;
  auto without_gpu = home.root() / "no-dri";
  auto with_gpu = home.root() / "dri";
  std::filesystem::create_directory(with_gpu);
  wf::test::write_file(with_gpu / "renderD128", "");

  home.set_env(wf::page::cpu_painting_variable, "0");
  EXPECT_EQ(wf::page::apply_painting_choice(without_gpu), Painting::hardware);
  EXPECT_EQ(variable(), "0");

  home.set_env(wf::page::cpu_painting_variable, "1");
  EXPECT_EQ(wf::page::apply_painting_choice(with_gpu), Painting::cpu);
  EXPECT_EQ(variable(), "1");
}

// The web views read the painting in force from the environment when they are made: only "1"
// is CPU painting (their compositing then stays off the software GL driver).
TEST(PaintingChoice, ThePaintingInForceIsWhatTheEnvironmentAsks) {
  wf::test::TempHome home;
  home.unset_env(wf::page::cpu_painting_variable);
  EXPECT_EQ(wf::page::painting_in_force(), Painting::hardware) << "unset";
  struct Case {
    const char* value;
    Painting expected;
  };
  for (const auto& c : std::vector<Case>{{"1", Painting::cpu},
                                         {"0", Painting::hardware},
                                         {"", Painting::hardware},
                                         {"yes", Painting::hardware},
                                         {"11", Painting::hardware}}) {
    home.set_env(wf::page::cpu_painting_variable, c.value);
    EXPECT_EQ(wf::page::painting_in_force(), c.expected) << '"' << c.value << '"';
  }

  // After the choice is made on a machine without a render node, the views see CPU painting.
  home.unset_env(wf::page::cpu_painting_variable);
  auto dri = home.root() / "dri";
  std::filesystem::create_directory(dri);
  const Painting chosen = wf::page::apply_painting_choice(dri);
  EXPECT_EQ(chosen, Painting::cpu);
  EXPECT_EQ(wf::page::painting_in_force(), chosen);
}

}  // namespace

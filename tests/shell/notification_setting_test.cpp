// The desktop-notification setting through its two commands: on, off, the marker file's
// shape, a planted symbolic link, a directory in the way, no personal directory, and the
// generation counter that advances on every successful set, also when nothing changed.

#include "shell/watchers/notification_setting.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/commands.hpp"
#include "support/table_command.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::shell::NOTIFICATION_SETTING_GENERATION;

// Runs the two notification commands through the shell's command table, so argument checking is
// tested along with the setting itself. Each test compares a command's answer with what then lies
// at the marker path and with the generation counter. A regular file there reads as on; nothing, a
// link or a directory reads as off. The counter is a global that the fixture does not reset, so
// tests note its value first and check the difference.
wf::Result<Value> set(const Value& on) {
  return wf::test::run_table_command(wf::shell::shell_commands(), "app_notifications_set",
                                     Value{{"on", on}});
}

wf::Result<Value> read() {
  return wf::test::run_table_command(wf::shell::shell_commands(), "app_notifications_read",
                                     Value::object());
}

class NotificationSetting : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the path lies in a home no other test has
  // written to.
  fs::path marker() const { return home.personal_dir() / "config" / "notifications-on"; }
  wf::test::TempHome home;
};

TEST_F(NotificationSetting, OffUntilTurnedOnAndEverySetAdvancesTheGeneration) {
  EXPECT_EQ(read(), Value(false));
  const auto start = NOTIFICATION_SETTING_GENERATION.load();

  EXPECT_EQ(set(true), Value(true));
  // symlink_status does not follow links, so a link to a regular file would fail here.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(marker())));
  EXPECT_EQ(wf::test::mode_of(marker()), 0600u);
  EXPECT_EQ(fs::file_size(marker()), 0u);
  EXPECT_EQ(read(), Value(true));
  EXPECT_EQ(NOTIFICATION_SETTING_GENERATION.load(), start + 1);

  EXPECT_EQ(set(true), Value(true));  // unchanged, and still counted
  EXPECT_EQ(NOTIFICATION_SETTING_GENERATION.load(), start + 2);

  EXPECT_EQ(set(false), Value(false));
  EXPECT_FALSE(fs::exists(fs::symlink_status(marker())));
  EXPECT_EQ(read(), Value(false));
  EXPECT_EQ(set(false), Value(false));  // already off
  // Four successful sets since start (on, on, off, off) give start + 4, whether or not the file
  // changed.
  EXPECT_EQ(NOTIFICATION_SETTING_GENERATION.load(), start + 4);
}

TEST_F(NotificationSetting, APlantedLinkReadsOffAndIsNotWrittenThrough) {
  // Nothing has been set in this home yet, so the parent directory is made by hand for the link.
  fs::create_directories(marker().parent_path());
  const fs::path target = home.root() / "target";
  wf::test::write_file(target, "someone else's file");
  fs::create_symlink(target, marker());
  // The target is a regular file, so a check that followed the link would answer true.
  EXPECT_EQ(read(), Value(false));

  const auto before = NOTIFICATION_SETTING_GENERATION.load();
  auto refused = set(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), marker().string() +
                                 ": a symbolic link is in the way; Wendlefax does not write "
                                 "through one");
  EXPECT_EQ(wf::test::read_file(target), "someone else's file");
  EXPECT_EQ(NOTIFICATION_SETTING_GENERATION.load(), before);

  // Turning off removes the link itself and leaves its target alone.
  EXPECT_EQ(set(false), Value(false));
  EXPECT_FALSE(fs::exists(fs::symlink_status(marker())));
  EXPECT_EQ(wf::test::read_file(target), "someone else's file");
  // Of the two sets, the refused one adds nothing and the removal adds one.
  EXPECT_EQ(NOTIFICATION_SETTING_GENERATION.load(), before + 1);
}

TEST_F(NotificationSetting, ADirectoryInTheWayIsReportedAndLeftAlone) {
  fs::create_directories(marker());
  EXPECT_EQ(read(), Value(false));
  const auto before = NOTIFICATION_SETTING_GENERATION.load();

  auto off = set(false);
  ASSERT_FALSE(off);
  EXPECT_TRUE(off.error().starts_with(marker().string() + ": ")) << off.error();
  // The directory is empty, and a plain std::filesystem::remove would delete it, so its survival
  // has to be checked.
  EXPECT_TRUE(fs::is_directory(marker()));

  auto on = set(true);
  ASSERT_FALSE(on);
  EXPECT_TRUE(on.error().starts_with(marker().string() + ": ")) << on.error();
  EXPECT_EQ(NOTIFICATION_SETTING_GENERATION.load(), before);
}

TEST_F(NotificationSetting, WithoutAPersonalDirectoryReadsOffAndRefusesToSet) {
  // Under the XDG rules a data directory can come from either variable, so both are taken away.
  home.unset_env("XDG_DATA_HOME");
  home.unset_env("HOME");
  EXPECT_EQ(read(), Value(false));
  const auto before = NOTIFICATION_SETTING_GENERATION.load();
  auto refused = set(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the home is not set; the personal directories cannot be derived");
  EXPECT_EQ(NOTIFICATION_SETTING_GENERATION.load(), before);
}

TEST_F(NotificationSetting, ANonBooleanIsRefusedBeforeAnythingRuns) {
  const auto before = NOTIFICATION_SETTING_GENERATION.load();
  // Text, a number and null are values a lenient conversion would turn into true or false.
  for (const Value& bad : {Value("true"), Value(1), Value(nullptr)}) {
    auto refused = set(bad);
    ASSERT_FALSE(refused) << bad.dump();
    EXPECT_NE(refused.error().find("on"), std::string::npos) << refused.error();
  }
  EXPECT_EQ(NOTIFICATION_SETTING_GENERATION.load(), before);
  EXPECT_FALSE(fs::exists(home.personal_dir()));
}

}  // namespace

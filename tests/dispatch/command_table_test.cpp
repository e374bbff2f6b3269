// The application's joined command table against the list of the page's commands: every
// registered command must be one of the 183 with the same kind, names are unique and 8 to 32
// bytes long, and the dispatcher built from the table finds each of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "dispatch/command_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/known_commands.hpp"

namespace {

using wf::CommandKind;
using wf::test::known_commands;

const char* kind_word(CommandKind kind) {
  return kind == CommandKind::sync ? "sync" : "async";
}

TEST(KnownCommands, ListHoldsTheCountsOfEachKindAndOwner) {
  std::set<std::string_view> names;
  std::map<std::pair<int, CommandKind>, int> per_owner;
  for (const auto& c : known_commands) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name << " listed twice";
    EXPECT_GE(c.name.size(), 8u) << c.name;
    EXPECT_LE(c.name.size(), 32u) << c.name;
    EXPECT_TRUE(std::all_of(c.name.begin(), c.name.end(),
                            [](char ch) { return (ch >= 'a' && ch <= 'z') || ch == '_'; }))
        << c.name;
    ++per_owner[{c.owner, c.kind}];
  }
  auto count = [&](CommandKind kind) {
    return std::count_if(known_commands.begin(), known_commands.end(),
                         [&](const auto& c) { return c.kind == kind; });
  };
  EXPECT_EQ(count(CommandKind::sync), 65);
  EXPECT_EQ(count(CommandKind::async), 118);
  const std::map<int, std::pair<int, int>> expected = {
      {1, {1, 0}},  {2, {23, 13}}, {3, {14, 12}}, {4, {1, 24}}, {5, {3, 20}},
      {7, {10, 18}}, {8, {9, 12}}, {9, {1, 7}},  {10, {3, 7}}, {11, {0, 5}}};
  for (const auto& [owner, kinds] : expected) {
    EXPECT_EQ((per_owner[{owner, CommandKind::sync}]), kinds.first) << "owner " << owner;
    EXPECT_EQ((per_owner[{owner, CommandKind::async}]), kinds.second) << "owner " << owner;
  }
}

TEST(AppCommandTable, EveryRegisteredCommandIsAKnownCommandOfItsKind) {
  std::map<std::string_view, CommandKind> known;
  for (const auto& c : known_commands) known.emplace(c.name, c.kind);

  wf::CommandTable table = wf::dispatch::app_commands();
  for (const auto& entry : table) {
    auto it = known.find(entry.name);
    ASSERT_NE(it, known.end()) << "`" << entry.name << "` is not a page command";
    EXPECT_EQ(kind_word(entry.kind), std::string(kind_word(it->second)))
        << "`" << entry.name << "` is registered with the wrong kind";
    EXPECT_NE(entry.handler, nullptr) << entry.name;
  }
  auto checked = wf::dispatch::check_table(table);
  EXPECT_TRUE(checked.has_value()) << checked.error();
}

TEST(AppCommandTable, DispatcherFindsEveryRegisteredCommand) {
  const auto& dispatcher = wf::dispatch::app_dispatcher();
  wf::CommandTable table = wf::dispatch::app_commands();
  EXPECT_EQ(dispatcher.commands().size(), table.size());
  for (const auto& entry : table) {
    const wf::CommandEntry* found = dispatcher.find(entry.name);
    ASSERT_NE(found, nullptr) << entry.name;
    EXPECT_EQ(found->handler, entry.handler) << entry.name;
  }
}

}  // namespace

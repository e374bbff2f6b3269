// The one argument adapter: a handler listed through with_args runs only with its decoded
// record, and a refusal is answered in the bridge's words before anything else happens.

#include "core/command_args.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using wf::PageCall;
using wf::Reply;
using wf::Result;
using Value = wf::json::Value;

// Each test calls an entry of the command table directly and compares the one answer it gives,
// with no page or dispatcher between. call() builds a PageCall whose reply ends in a Capture, runs
// the entry's handler on the same thread and reads the answer back. The adapted handlers share the
// counter g_runs, which a test sets to zero first, so it can tell a refusal by the adapter from an
// error the handler gave.
class Capture final : public wf::ReplySink {
 public:
  void deliver(Result<Value> answer) override { m_answer = std::move(answer); }
  std::optional<Result<Value>> m_answer;
};

struct PairArgs {
  std::string name;
  std::optional<std::uint32_t> count;
  static constexpr auto fields =
      wf::rec::table<PairArgs>("PairArgs", wf::rec::field("name", &PairArgs::name),
                               wf::rec::field("count", &PairArgs::count));
};

struct LooseArgs {
  std::optional<std::string> label;
  // With this set, a call without JSON arguments still reaches loose_handler, with label empty;
  // PairArgs lacks it, so the same call is refused there.
  static constexpr bool bytes_give_nothing = true;
  static constexpr auto fields =
      wf::rec::table<LooseArgs>("LooseArgs", wf::rec::field("label", &LooseArgs::label));
};

int g_runs = 0;

void pair_handler(PageCall&& call, PairArgs&& args) {
  ++g_runs;
  call.reply.ok(Value{{"name", args.name}, {"count", args.count.value_or(0)}});
}

void loose_handler(PageCall&& call, LooseArgs&& args) {
  ++g_runs;
  call.reply.ok(args.label ? Value(*args.label) : Value(nullptr));
}

// A handler of the old shape still fits the table next to adapted ones.
void plain_handler(PageCall&& call) { call.reply.ok(true); }

// The tests pick entries by position, so a new entry belongs at the end.
constexpr wf::CommandEntry table[] = {
    {"pair_command", wf::CommandKind::sync, wf::with_args<&pair_handler>},
    {"loose_command", wf::CommandKind::sync, wf::with_args<&loose_handler>},
    {"plain_command", wf::CommandKind::sync, &plain_handler},
};

Result<Value> call(const wf::CommandEntry& entry, std::optional<Value> args) {
  auto sink = std::make_shared<Capture>();
  // The test of args comes after the move, but a moved-from std::optional stays engaged, so it
  // still tells whether arguments were given.
  PageCall page_call{std::string(entry.name), std::move(args), args ? "" : "raw bytes", "main",
                     Reply(sink)};
  entry.handler(std::move(page_call));
  EXPECT_TRUE(sink->m_answer.has_value());
  // A handler that never replied gives a failure here, so the caller's comparison fails instead of
  // reading an empty optional.
  return sink->m_answer.value_or(wf::fail("no answer"));
}

TEST(CommandArgs, RunsTheHandlerWithItsDecodedRecord) {
  g_runs = 0;
  // The key extra is not in the record's table and is passed over, while a null count decodes as
  // nothing and comes back as 0.
  EXPECT_EQ(call(table[0], Value{{"name", "x"}, {"count", 3}, {"extra", 1}}),
            (Value{{"name", "x"}, {"count", 3}}));
  EXPECT_EQ(call(table[0], Value{{"name", "y"}, {"count", nullptr}}),
            (Value{{"name", "y"}, {"count", 0}}));
  EXPECT_EQ(g_runs, 2);
  EXPECT_EQ(call(table[2], Value::object()), Value(true));
}

TEST(CommandArgs, RefusesBeforeTheHandlerRuns) {
  g_runs = 0;
  struct Case {
    std::optional<Value> args;
    std::string refusal;
  };
  const Case cases[] = {
      {Value::object(),
       "invalid args `name` for command `pair_command`: command pair_command missing required "
       "key name"},
      {Value{{"name", 5}},
       "invalid args `name` for command `pair_command`: invalid type: integer `5`, expected a "
       "string"},
      {Value{{"name", "x"}, {"count", -1}},
       "invalid args `count` for command `pair_command`: invalid value: integer `-1`, expected "
       "u32"},
      {std::nullopt,
       "invalid args `name` for command `pair_command`: command pair_command expected a value "
       "for key name but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    auto answer = call(table[0], c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.refusal);
  }
  // No case may reach pair_handler, not even the one where name decodes and only count is out of
  // range.
  EXPECT_EQ(g_runs, 0);
}

TEST(CommandArgs, ARecordMayTakeABytesPayloadForNoArguments) {
  g_runs = 0;
  EXPECT_EQ(call(table[1], std::nullopt), Value(nullptr));
  EXPECT_EQ(call(table[1], Value{{"label", "l"}}), Value("l"));
  auto refused = call(table[1], Value{{"label", true}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "invalid args `label` for command `loose_command`: invalid type: boolean `true`, "
            "expected a string");
  // Two runs for three calls: the refused label never reached loose_handler.
  EXPECT_EQ(g_runs, 2);
}

}  // namespace

/*
 * Finds a command by name in a table, runs its handler on the calling thread and returns the
 * answer it sent. The per-area helpers choose a table and go through run_table_command to
 * run_table_call, which does the work. A KeptAnswer joins the two sides: the handler writes to it
 * through the call's Reply, and it is read once the handler has returned.
 */
#include "support/table_command.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/page_call.hpp"
#include "grants/commands.hpp"
#include "hub/commands.hpp"
#include "memberships/commands.hpp"
#include "social/commands.hpp"

namespace wf::test {

namespace {

class KeptAnswer final : public ReplySink {
 public:
  void deliver(Result<json::Value> answer) override {
    std::lock_guard lock(m_lock);
    // The first answer wins; a later one is dropped without failing the test.
    if (!m_answer) m_answer = std::move(answer);
  }
  std::optional<Result<json::Value>> answer() {
    std::lock_guard lock(m_lock);
    return m_answer;
  }

 private:
  std::mutex m_lock;
  std::optional<Result<json::Value>> m_answer;
};

}  // namespace

Result<json::Value> run_table_call(CommandTable table, std::string_view name,
                                   std::optional<json::Value> args, std::string bytes,
                                   void (*check)(const CommandEntry&), AppServices& services) {
  const CommandEntry* entry = nullptr;
  for (const auto& candidate : table) {
    // The loop does not stop at a match, so of two entries with the same name the later one runs.
    if (candidate.name == name) entry = &candidate;
  }
  if (entry == nullptr) {
    ADD_FAILURE() << "the table has no command " << name;
    return fail("no such command");
  }
  if (check != nullptr) check(*entry);
  auto kept = std::make_shared<KeptAnswer>();
  {
    PageCall call;
    call.name = std::string(name);
    call.args = std::move(args);
    call.bytes = std::move(bytes);
    call.label = "main";
    call.reply = Reply(kept);
    call.services = &services;
    entry->handler(std::move(call));
  }
  // Nothing waits here: a handler that returns first and answers later from another thread counts
  // as not having answered.
  auto answer = kept->answer();
  if (!answer) {
    ADD_FAILURE() << name << " returned without answering";
    return fail("no answer");
  }
  return std::move(*answer);
}

Result<json::Value> run_table_command(CommandTable table, std::string_view name,
                                      const json::Value& args) {
  // The arguments are present even when they are an empty object; the empty braces are the raw
  // bytes.
  return run_table_call(table, name, args, {});
}

Result<json::Value> run_hub_command(std::string_view name, const json::Value& args) {
  return run_table_command(hub::hub_commands(), name, args);
}

Result<json::Value> run_memberships_command(std::string_view name, const json::Value& args) {
  return run_table_command(memberships::memberships_commands(), name, args);
}

Result<json::Value> run_social_command(std::string_view name, const json::Value& args) {
  return run_table_command(social::social_commands(), name, args);
}

Result<json::Value> run_grants_command(std::string_view name, const json::Value& args) {
  return run_table_command(grants::grants_commands(), name, args);
}

}  // namespace wf::test

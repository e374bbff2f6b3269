#pragma once
// The single entry of every page call: the gate admits only the web view labelled "main", the
// dispatcher finds the command by its exact name and hands the call to its handler.
//
// Lookup selects the names of the call's length (8 to 32 bytes), finds the candidate among
// those by its first and last 8 bytes (two word comparisons per step of a binary search over
// at most a few dozen names), and confirms it by comparing the whole name. The table is built
// once, when the dispatcher is; nothing is allocated on the way from a call to its handler.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/command.hpp"
#include "core/page_call.hpp"
#include "core/result.hpp"

namespace wf {
class TaskRuntime;
}

namespace wf::dispatch {

inline constexpr std::size_t min_name_length = 8;
inline constexpr std::size_t max_name_length = 32;

// Where the dispatcher starts the body of an asynchronous command with the whole call.
class TaskStarter {
 public:
  virtual ~TaskStarter() = default;
  virtual void start(CommandHandler body, PageCall&& call) = 0;
};

// Starts each body as one task on a task runtime.
class RuntimeStarter final : public TaskStarter {
 public:
  explicit RuntimeStarter(TaskRuntime& runtime) : m_runtime(runtime) {}
  void start(CommandHandler body, PageCall&& call) override;

 private:
  TaskRuntime& m_runtime;
};

class Dispatcher {
 public:
  // The table is copied; names outside 8..32 bytes can never match (check_table reports
  // them).
  Dispatcher(CommandTable table, TaskStarter& starter);

  // The entry with exactly this name, or nullptr.
  const CommandEntry* find(std::string_view name) const noexcept;

  // Hands a known call to its handler and answers true: a synchronous handler runs here and
  // now, an asynchronous one is started as a task with the whole call. An unknown name
  // answers false and leaves the call untouched for the caller to answer.
  bool dispatch(PageCall& call) const;

  // Every entry, ordered by name length.
  std::span<const CommandEntry> commands() const { return m_sorted; }

  // A name's first and last 8 bytes (they overlap below 16 bytes), read big-endian so that
  // word order is byte order.
  struct Key {
    std::uint64_t head;
    std::uint64_t tail;
  };

 private:
  std::vector<CommandEntry> m_sorted;
  std::vector<Key> m_keys;  // m_keys[i] belongs to m_sorted[i]
  // Entries of length n are m_sorted[m_first[n]] up to m_sorted[m_first[n + 1]].
  std::array<std::uint16_t, max_name_length + 2> m_first{};
  TaskStarter* m_starter;
};

// The first fault of a table, if any: a name outside 8..32 bytes, a name given twice, an
// entry without a handler.
Status check_table(CommandTable table);

// The gate: a call from any web view but "main" is answered "vistrel_ipc_disabled" and
// counts as handled; otherwise the dispatcher's answer.
bool gate(const Dispatcher& dispatcher, PageCall& call);

// What the shell's bridge does with a call: the gate, and "Command {name} not found" for a
// name the dispatcher does not know. Every call is answered exactly once.
void handle_page_call(const Dispatcher& dispatcher, PageCall&& call);

// The application's dispatcher over every area's commands, starting tasks on the shared
// runtime; built on first use.
const Dispatcher& app_dispatcher();

}  // namespace wf::dispatch

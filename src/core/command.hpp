#pragma once
// A page command as an area declares it. Each area exports its table from
// src/<area>/commands.hpp; the dispatcher joins the tables.
//
// A synchronous handler runs on the main thread and answers before it returns. An
// asynchronous handler is the body of a task: the dispatcher starts it on the task runtime and
// it answers from whichever thread it finishes on.

#include <span>
#include <string_view>

namespace wf {

// The call itself (core/page_call.hpp) is needed only where a handler is written; a table and
// the headers that declare handlers know it by name, so they do not pull in the JSON library.
struct PageCall;

enum class CommandKind { sync, async };

using CommandHandler = void (*)(PageCall&& call);

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  CommandHandler handler;
};

using CommandTable = std::span<const CommandEntry>;

}  // namespace wf

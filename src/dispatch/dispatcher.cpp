/*
 * Turns one page call into at most one run of a handler. handle_page_call goes through gate to
 * Dispatcher::dispatch, which looks the name up with find, then runs a synchronous handler in
 * place or gives the call to the TaskStarter. The constructor fills m_sorted, m_keys and m_first
 * together, and find relies on their matching order. An exception from a handler is caught on both
 * paths and turned into an error reply.
 */
#include "dispatch/dispatcher.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "core/failure_log.hpp"
#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "dispatch/command_table.hpp"

namespace wf::dispatch {

namespace {

using Key = Dispatcher::Key;

// memcpy allows a read from an unaligned position inside a name. The swap puts the first byte in
// the highest place, so comparing two words as integers orders them as comparing their bytes
// would.
std::uint64_t big_endian_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// Only for names of at least 8 bytes.
Key key_of(std::string_view name) {
  // For a 10-byte name the head is bytes 0 to 7 and the tail bytes 2 to 9. Under 8 bytes the
  // subtraction would wrap around, so callers check name_in_range first.
  return {big_endian_word(name.data()), big_endian_word(name.data() + name.size() - 8)};
}

bool key_less(const Key& a, const Key& b) {
  return a.head < b.head || (a.head == b.head && a.tail < b.tail);
}

bool name_in_range(std::string_view name) {
  return name.size() >= min_name_length && name.size() <= max_name_length;
}

// A handler that throws has failed; its call still gets one answer, worded like a lost
// worker. The call may have been moved into the handler, whose unwinding settled it.
void answer_thrown(std::string_view name, Reply& reply, std::string_view reason) {
  // A handler may answer and then throw; the answer it gave stands. Otherwise a command
  // `open_room` that throws "disk full" is answered "open_room_failed: disk full".
  if (reply.answered()) return;
  std::string text(name);
  text += "_failed: ";
  text += reason;
  reply.error(std::move(text));
}

}  // namespace

void RuntimeStarter::start(CommandHandler body, PageCall&& call) {
  // The call stays reachable from here until the task has it, so that a task the runtime
  // cannot start is still answered, with the reason.
  auto held = std::make_shared<PageCall>(std::move(call));
  // The task's closure and this function share ownership of the call, so its reply is still
  // reachable below when spawn hands back a refusal.
  auto refused = m_runtime.spawn([body, held]() mutable {
    PageCall& page_call = *held;
    try {
      body(std::move(page_call));
    } catch (const std::exception& e) {
      log_swallowed("dispatcher: an asynchronous command");
      answer_thrown(page_call.name, page_call.reply, e.what());
    } catch (...) {
      log_swallowed("dispatcher: an asynchronous command");
      answer_thrown(page_call.name, page_call.reply, "the command stopped on an unknown failure");
    }
  });
  if (refused) {
    answer_thrown(held->name, held->reply, "no thread could be started: " + refused->reason);
  }
}

Dispatcher::Dispatcher(CommandTable table, TaskStarter& starter) : m_starter(&starter) {
  for (const CommandEntry& entry : table) {
    // This filter is what makes key_of safe for every stored entry, and it lets dispatch call a
    // handler without a null check.
    if (name_in_range(entry.name) && entry.handler != nullptr) m_sorted.push_back(entry);
  }
  auto by_length_then_key = [](const CommandEntry& a, const CommandEntry& b) {
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return key_less(key_of(a.name), key_of(b.name));
  };
  // Entries with equal length and key keep their table order, so of two entries with the same name
  // find returns the one listed first.
  std::stable_sort(m_sorted.begin(), m_sorted.end(), by_length_then_key);
  for (const CommandEntry& entry : m_sorted) m_keys.push_back(key_of(entry.name));
  std::size_t at = 0;
  // Lengths 8, 8 and 10 give 0 in slots 0 to 8, 2 in slots 9 and 10, and 3 from slot 11 on. The
  // array runs to slot 33 so that find can read the end of the 32-byte names.
  for (std::size_t length = 0; length < m_first.size(); ++length) {
    m_first[length] = static_cast<std::uint16_t>(at);
    while (at < m_sorted.size() && m_sorted[at].name.size() == length) ++at;
  }
}

const CommandEntry* Dispatcher::find(std::string_view name) const noexcept {
  if (!name_in_range(name)) return nullptr;
  const Key key = key_of(name);
  const Key* keys = m_keys.data();
  std::size_t first = m_first[name.size()];
  const std::size_t last = m_first[name.size() + 1];
  // Among the names of this length: the first whose key is not below the call's.
  std::size_t count = last - first;
  // Halves the range until `first` is the lower bound. With no names of this length count starts
  // at 0, both loops are skipped and the answer is nullptr.
  while (count > 0) {
    const std::size_t half = count / 2;
    if (key_less(keys[first + half], key)) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  // Names longer than 16 bytes may share a key; every one of them is compared whole.
  for (; first < last && keys[first].head == key.head && keys[first].tail == key.tail; ++first) {
    // Both names have the same length here, since the range holds one length only, so the
    // comparison stays within both.
    if (std::memcmp(m_sorted[first].name.data(), name.data(), name.size()) == 0) {
      return &m_sorted[first];
    }
  }
  return nullptr;
}

bool Dispatcher::dispatch(PageCall& call) const {
  const CommandEntry* entry = find(call.name);
  if (entry == nullptr) return false;
  if (entry->kind == CommandKind::async) {
    // True means the call was taken over, even if no task could be started: the starter then owes
    // the answer.
    m_starter->start(entry->handler, std::move(call));
    return true;
  }
  try {
    entry->handler(std::move(call));
  } catch (const std::exception& e) {
    log_swallowed("dispatcher: a command");
    // The name comes from the table entry because the call's own may have been moved into the
    // handler.
    answer_thrown(entry->name, call.reply, e.what());
  } catch (...) {
    log_swallowed("dispatcher: a command");
    answer_thrown(entry->name, call.reply, "the command stopped on an unknown failure");
  }
  return true;
}

// The constructor drops unusable entries silently; this names them instead. Length and handler
// faults are reported in table order, and duplicates only once every entry has passed those two
// tests.
Status check_table(CommandTable table) {
  std::vector<std::string_view> names;
  for (const CommandEntry& entry : table) {
    if (!name_in_range(entry.name)) {
      return fail("command name `" + std::string(entry.name) + "` is not 8 to 32 bytes long");
    }
    if (entry.handler == nullptr) {
      return fail("command `" + std::string(entry.name) + "` has no handler");
    }
    names.push_back(entry.name);
  }
  // Sorting brings equal names next to each other, which adjacent_find needs.
  std::sort(names.begin(), names.end());
  auto twice = std::adjacent_find(names.begin(), names.end());
  if (twice != names.end()) return fail("command `" + std::string(*twice) + "` is listed twice");
  return {};
}

bool gate(const Dispatcher& dispatcher, PageCall& call) {
  // Decided before the lookup, so another web view gets the same reply for known and unknown
  // names.
  if (call.label != "main") {
    call.reply.error("vistrel_ipc_disabled");
    return true;
  }
  return dispatcher.dispatch(call);
}

void handle_page_call(const Dispatcher& dispatcher, PageCall&& call) {
  // The name is still intact here: dispatch returns false only before it moves the call.
  if (!gate(dispatcher, call)) call.reply.error("Command " + call.name + " not found");
}

const Dispatcher& app_dispatcher() {
  // Declared before the dispatcher, which keeps a pointer to it; statics are destroyed in reverse
  // order, so the starter outlives its user.
  static RuntimeStarter starter(TaskRuntime::shared());
  static const Dispatcher dispatcher(app_commands(), starter);
  return dispatcher;
}

}  // namespace wf::dispatch

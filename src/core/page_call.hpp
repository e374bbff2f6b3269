#pragma once
// One call from the page: a command name, its arguments (a JSON object, or a raw bytes
// payload), the label of the web view it came from, and the reply handle that is answered
// exactly once.

#include <atomic>
#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/answer.hpp"
#include "core/app_services.hpp"
#include "core/failure_log.hpp"
#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf {

// Where an answer goes: the web view's reply object, the invoke tool's printer, a test.
// deliver_answer() may be called from any thread, and at most once per Reply; the sink moves
// the answer to where it belongs (for the page: the main loop, see main_loop_reply.hpp). It
// should not throw.
//
// An answer is a built value or a typed record (json::Answer). A sink that writes the answer
// for the page takes it whole, so that a record keeps its declared order; a sink that only
// compares values (most tests) implements deliver() alone and sees a record as a value.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void deliver_answer(Result<json::Answer> answer) {
    if (answer) {
      deliver(std::move(*answer).value());
    } else {
      deliver(fail(std::move(answer.error())));
    }
  }
  virtual void deliver(Result<json::Value> answer) = 0;
};

// Move-only handle; the first answer wins and later ones are ignored. A handle dropped
// without an answer answers "the command ended without an answer", so no page promise ever
// hangs or resolves with nothing.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::shared_ptr<ReplySink> sink) : m_sink(std::move(sink)) {}
  Reply(Reply&& other) noexcept : m_sink(std::move(other.m_sink)) {}
  Reply& operator=(Reply&& other) noexcept {
    if (this != &other) {
      settle_dropped();
      m_sink = std::move(other.m_sink);
    }
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { settle_dropped(); }

  // A built value, or a refusal.
  void answer(Result<json::Value> result) {
    if (!result) return send(fail(std::move(result.error())));
    send(json::Answer(std::move(*result)));
  }
  // A typed record (rec::encode), which the page receives in its declared order.
  template <class R>
    requires std::same_as<std::remove_cvref_t<R>, Result<json::Ordered>>
  void answer(R&& result) {
    if (!result) return send(fail(std::string(std::forward<R>(result).error())));
    send(json::Answer(json::Ordered(*std::forward<R>(result))));
  }
  void ok(json::Value value) { send(json::Answer(std::move(value))); }
  template <class O>
    requires std::same_as<std::remove_cvref_t<O>, json::Ordered>
  void ok(O&& record) {
    send(json::Answer(json::Ordered(std::forward<O>(record))));
  }
  template <rec::Record T>
  void ok(const T& record) {
    ok(rec::encode(record));
  }
  void error(std::string text) { send(fail(std::move(text))); }
  bool answered() const { return !m_sink; }

 private:
  void send(Result<json::Answer> result) {
    if (auto sink = std::move(m_sink)) sink->deliver_answer(std::move(result));
  }
  // Runs in the destructor, so nothing may escape it: a sink that throws loses the answer.
  void settle_dropped() noexcept {
    if (auto sink = std::move(m_sink)) {
      try {
        sink->deliver_answer(fail("the command ended without an answer"));
      } catch (...) {
        log_swallowed("reply: settling a dropped reply");
      }
    }
  }
  std::shared_ptr<ReplySink> m_sink;
};

struct PageCall {
  std::string name;
  // The JSON arguments; empty when the call carried a bytes payload.
  std::optional<json::Value> args;
  // The raw payload of a bytes call.
  std::string bytes;
  std::string label;
  Reply reply;
  // What the shell does for the command (the tray, the window, the event loop); never null.
  AppServices* services = &no_app_services();

  bool is_bytes() const { return !args.has_value(); }
};

// The bridge's argument rule: reads one named argument by its camelCase key. A key that is
// absent (or null) gives nothing for an optional type and the missing-key refusal otherwise.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

template <class T>
Result<T> arg(const PageCall& call, std::string_view key) {
  if (call.is_bytes()) {
    return fail(invalid_args(key, call.name,
                             "command " + call.name + " expected a value for key " +
                                 std::string(key) + " but the IPC call used a bytes payload"));
  }
  const json::Value* found = nullptr;
  if (call.args->is_object()) {
    auto it = call.args->find(std::string(key));
    if (it != call.args->end()) found = &*it;
  }
  if (found == nullptr || (found->is_null() && rec::is_optional_v<T>)) {
    if constexpr (rec::is_optional_v<T>) {
      return T{};
    } else {
      return fail(invalid_args(key, call.name,
                               "command " + call.name + " missing required key " + std::string(key)));
    }
  }
  auto decoded = rec::Codec<T>::decode(*found);
  if (!decoded) return fail(invalid_args(key, call.name, decoded.error()));
  return decoded;
}

// Reads every field of an argument record by its key, in declared order, with the rule of
// arg(); the first refusal is the answer. A record whose fields are all optional may declare
// `static constexpr bool bytes_give_nothing = true;`: a bytes payload then gives no arguments
// instead of a refusal.
template <rec::Record Args>
Result<Args> args_of(const PageCall& call) {
  Args out{};
  if constexpr (requires { Args::bytes_give_nothing; }) {
    if (call.is_bytes()) return out;
  }
  std::string error;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if (!error.empty()) return;
          using M = typename std::decay_t<decltype(fd)>::member_type;
          auto r = arg<M>(call, fd.name);
          if (!r) {
            error = std::move(r.error());
          } else {
            out.*(fd.member) = std::move(*r);
          }
        };
        (one(f), ...);
      },
      Args::fields.fields);
  if (!error.empty()) return fail(std::move(error));
  return out;
}

}  // namespace wf

// The crews commands: each checks its arguments, sends one crews request and answers the
// daemon's answer unchanged, whatever its status.

#include <future>
#include <optional>
#include <string>

#include "core/task_runtime.hpp"
#include "grants/crews_agents.hpp"
#include "grants/crews_connections.hpp"
#include "grants/crews_request.hpp"
#include "grants/handlers.hpp"
#include "hub/hub_requests.hpp"

namespace wf::grants::handlers {

namespace {

// The modelId may be left out; the handler then sends it as an explicit null, so the request has
// both keys either way.
struct ConnectionArgs {
  std::string connectionId;
  std::optional<std::string> modelId;
  static constexpr auto fields = rec::table<ConnectionArgs>(
      "ConnectionArgs", rec::field("connectionId", &ConnectionArgs::connectionId),
      rec::field("modelId", &ConnectionArgs::modelId));
};

// The balance is unsigned, so only its upper bound is left for check_balance to test.
struct AnchorArgs {
  std::string windowId;
  std::uint64_t balanceMicros = 0;
  static constexpr auto fields = rec::table<AnchorArgs>(
      "AnchorArgs", rec::field("windowId", &AnchorArgs::windowId),
      rec::field("balanceMicros", &AnchorArgs::balanceMicros));
};

// Here sha256 is optional and families is a nested record; the checks and the request object for
// all three fields live with CrewsFamilies, not in this file.
struct CeilingArgs {
  std::string instanceId;
  std::optional<std::string> sha256;
  CrewsFamilies families;
  static constexpr auto fields = rec::table<CeilingArgs>(
      "CeilingArgs", rec::field("instanceId", &CeilingArgs::instanceId),
      rec::field("sha256", &CeilingArgs::sha256),
      rec::field("families", &CeilingArgs::families));
};

// Blocks the calling thread until the exchange ends, because crews_request waits for its worker.
// The verb comes from the name of the call, so a call named crews_window_anchor goes out as
// crews-window-anchor and renaming a command also changes what the daemon is asked.
void send(PageCall& call, json::Value crews, agent::Timeout timeout = crews_timeout) {
  call.reply.answer(crews_request(crews_verb(call.name), std::move(crews), timeout));
}

// One identifier argument, checked, then the request {key: id}.
void send_identified(PageCall&& call, const char* key) {
  // The key does double duty: it names the argument read from the page and the member written into
  // the request, so both sides must use the same word.
  auto id = arg<std::string>(call, key);
  if (!id) return call.reply.error(std::move(id.error()));
  // A malformed identifier is answered here, before a worker or the daemon is involved.
  if (auto ok = hub::validate_uuid_public(*id); !ok) return call.reply.error(std::move(ok.error()));
  send(call, json::Value{{key, *id}});
}

}  // namespace

// The empty object makes the request carry "crews": {} for a command without arguments.
void crews_connections_list(PageCall&& call) { send(call, json::Value::object()); }

// Does not go through send, which can only forward one finished object. An add also has to check
// the record, write the key files and remove them around the exchange, so
// grants::crews_connection_add does all of that as one job and this handler only reads the
// argument and waits.
void crews_connection_add(PageCall&& call) {
  auto request = arg<CrewsConnectionAdd>(call, "request");
  if (!request) return call.reply.error(std::move(request.error()));
  // The whole add, stage files included, runs on one blocking worker.
  std::promise<Result<json::Value>> promise;
  // The future has to be taken before the promise moves into the lambda; afterwards this local
  // promise has no shared state left. The lambda owns a move-only promise, so it can be moved but
  // not copied.
  auto future = promise.get_future();
  TaskRuntime::shared().spawn_blocking(
      [request = std::move(*request), promise = std::move(promise)]() mutable {
        // An exception is stored in the promise so that it surfaces in the waiting thread's get()
        // instead of escaping into the worker.
        try {
          promise.set_value(grants::crews_connection_add(request));
        } catch (...) {
          promise.set_exception(std::current_exception());
        }
      });
  // Two kinds of failure meet here. A refused record or a failed stage is an ordinary Result and
  // is answered as it stands; only an exception from the worker, or a promise destroyed before it
  // was set, reaches the catch and gets the prefix.
  try {
    call.reply.answer(future.get());
  } catch (...) {
    call.reply.error("the key could not be handed over: " +
                     detail::lost_worker_reason(std::current_exception()));
  }
}

void crews_connection_test(PageCall&& call) {
  auto args = args_of<ConnectionArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  if (auto ok = hub::validate_uuid_public(args->connectionId); !ok) {
    return call.reply.error(std::move(ok.error()));
  }
  if (auto ok = check_model_id(args->modelId); !ok) return call.reply.error(std::move(ok.error()));
  // Uses the 60 s limit in place of the 20 s default of send.
  send(call,
       json::Value{{"connectionId", args->connectionId},
                   {"modelId", args->modelId ? json::Value(*args->modelId) : json::Value(nullptr)}},
       crews_long_timeout);
}

void crews_connection_revoke(PageCall&& call) { send_identified(std::move(call), "connectionId"); }

void crews_window_anchor(PageCall&& call) {
  auto args = args_of<AnchorArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  if (auto ok = hub::validate_uuid_public(args->windowId); !ok) {
    return call.reply.error(std::move(ok.error()));
  }
  // A balance of 0 passes, and 9'007'199'254'740'991 is the largest one accepted.
  if (auto ok = check_balance(args->balanceMicros); !ok) {
    return call.reply.error(std::move(ok.error()));
  }
  send(call, json::Value{{"balanceMicros", args->balanceMicros}, {"windowId", args->windowId}});
}

void crews_instances_list(PageCall&& call) { send(call, json::Value::object()); }

void crews_instance_create(PageCall&& call) {
  auto request = arg<CrewsInstanceCreate>(call, "request");
  if (!request) return call.reply.error(std::move(request.error()));
  // The object is built only from a record that passed, as instance_create_object returns a plain
  // value and has no way to report a fault.
  if (auto ok = check_instance_create(*request); !ok) {
    return call.reply.error(std::move(ok.error()));
  }
  send(call, instance_create_object(*request));
}

void crews_instance_remove(PageCall&& call) { send_identified(std::move(call), "instanceId"); }

void crews_ceiling_card(PageCall&& call) { send_identified(std::move(call), "instanceId"); }

void crews_ceiling_set(PageCall&& call) {
  auto args = args_of<CeilingArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  // The digest goes to the check and to the request still optional, so both see whether the page
  // gave one.
  if (auto ok = check_ceiling_set(args->instanceId, args->sha256, args->families); !ok) {
    return call.reply.error(std::move(ok.error()));
  }
  send(call, ceiling_set_object(args->instanceId, args->sha256, args->families));
}

}  // namespace wf::grants::handlers

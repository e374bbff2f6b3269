#pragma once
// Commands that take arguments. Their handlers take the decoded argument record as well as the
// call, and enter the command table through with_args, which decodes the record before the
// handler runs and answers a refusal itself; a handler with arguments cannot be listed
// without it, so no command does any work on arguments it has not read.
//
//   struct SealGetArgs {
//     std::string fileId;
//     std::optional<std::string> name;
//     static constexpr auto fields = rec::table<SealGetArgs>("SealGetArgs",
//         rec::field("fileId", &SealGetArgs::fileId), rec::field("name", &SealGetArgs::name));
//   };
//   void control_seal_get(PageCall&& call, SealGetArgs&& args);
//
//   {"control_seal_get", sync, with_args<&handlers::control_seal_get>},
//
// The fields are read by their keys in declared order with the bridge's argument rule (see
// arg() in page_call.hpp); the first refusal is the answer.

#include <utility>

#include "core/command.hpp"
#include "core/page_call.hpp"

namespace wf {

namespace detail {

template <class Handler>
struct HandlerArgs;

template <rec::Record Args>
struct HandlerArgs<void (*)(PageCall&&, Args&&)> {
  using type = Args;
};

}  // namespace detail

template <auto Handler>
void with_args(PageCall&& call) {
  using Args = typename detail::HandlerArgs<decltype(Handler)>::type;
  auto args = args_of<Args>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  Handler(std::move(call), std::move(*args));
}

}  // namespace wf

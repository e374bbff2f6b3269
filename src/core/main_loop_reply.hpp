#pragma once
// Replies delivered on a GLib main loop. An answer may be produced on any thread; the sink
// carries it to the given main context and calls the callback there, once.

#include <functional>
#include <memory>

#include "core/page_call.hpp"

typedef struct _GMainContext GMainContext;

namespace wf {

// Receives the answer whole: a typed record is still a record here (see json::Answer).
using AnswerCallback = std::move_only_function<void(Result<json::Answer>)>;

// Runs fn once on the thread that iterates the context (the default context when null),
// always from a source of the context, never inside this call. Safe from any thread.
void post_to_context(GMainContext* context, std::move_only_function<void()> fn);

// The answer is always posted as a source of the context, never run inside deliver(), even
// when deliver() is called on the thread that owns the context: a handler that answers before
// it returns has returned before its answer is seen. A context that is never iterated again
// drops the answer without calling the callback.
std::shared_ptr<ReplySink> main_loop_sink(GMainContext* context, AnswerCallback callback);

inline Reply main_loop_reply(GMainContext* context, AnswerCallback callback) {
  return Reply(main_loop_sink(context, std::move(callback)));
}

}  // namespace wf

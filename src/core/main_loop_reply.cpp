/*
 * Carries an answer from the thread that produced it to the thread iterating a GLib context. The
 * sink gives up its callback under a lock, binds it to the answer and posts both as a one-time
 * source; GLib then runs the function and frees it.
 */
#include "core/main_loop_reply.hpp"

#include <glib.h>

#include <mutex>

#include "core/failure_log.hpp"

namespace wf {

namespace {

using Posted = std::move_only_function<void()>;

gboolean run_posted_cb(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  try {
    if (*posted) (*posted)();
  } catch (...) {
    log_swallowed("main loop: a posted reply");
    // No exception may cross into GLib.
  }
  // Removing the source makes the function run once; GLib then calls free_posted_cb().
  return G_SOURCE_REMOVE;
}

// Also called when the source is destroyed without having run, so a dropped answer is still freed.
void free_posted_cb(gpointer data) {
  delete static_cast<Posted*>(data);
}

class MainLoopSink final : public ReplySink {
 public:
  MainLoopSink(GMainContext* context, AnswerCallback callback)
      : m_context(g_main_context_ref(context != nullptr ? context : g_main_context_default())),
        m_callback(std::move(callback)) {}
  ~MainLoopSink() override { g_main_context_unref(m_context); }
  MainLoopSink(const MainLoopSink&) = delete;
  MainLoopSink& operator=(const MainLoopSink&) = delete;

  void deliver(Result<json::Value> answer) override {
    if (answer) return deliver_answer(json::Answer(std::move(*answer)));
    deliver_answer(fail(std::move(answer.error())));
  }

  void deliver_answer(Result<json::Answer> answer) override {
    AnswerCallback callback;
    {
      // Reply hands each sink one answer; the lock keeps a second one (from a sink shared by
      // mistake) from racing the move.
      std::lock_guard lock(m_mutex);
      if (!m_callback) return;
      callback = std::move(m_callback);
      // A moved-from function is in an unspecified state; clearing it makes the test above
      // reliable for a second call.
      m_callback = nullptr;
    }
    post_to_context(m_context, [callback = std::move(callback),
                                answer = std::move(answer)]() mutable {
      callback(std::move(answer));
    });
  }

 private:
  GMainContext* m_context;
  std::mutex m_mutex;
  AnswerCallback m_callback;
};

}  // namespace

void post_to_context(GMainContext* context, std::move_only_function<void()> fn) {
  auto* posted = new Posted(std::move(fn));
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, where busier sources could hold answers back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted_cb, posted, free_posted_cb);
  g_source_attach(source, context != nullptr ? context : g_main_context_default());
  // The context keeps its own reference after attaching.
  g_source_unref(source);
}

std::shared_ptr<ReplySink> main_loop_sink(GMainContext* context, AnswerCallback callback) {
  return std::make_shared<MainLoopSink>(context, std::move(callback));
}

}  // namespace wf

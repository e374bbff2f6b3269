#pragma once
// One run of wendlefax-invoke: a GLib main loop on this thread, where the calls enter the gate
// and the dispatcher just as the page's calls do in the application, and where every answer
// is printed as it arrives.

#include <istream>
#include <optional>
#include <string>

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "dispatch/dispatcher.hpp"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace wf::invoke {

struct ScriptCall {
  std::string command;
  std::optional<json::Value> args;   // the JSON arguments, when not a bytes call
  std::optional<std::string> bytes;  // the raw payload of a bytes call
  std::string label = "main";
  std::optional<json::Value> id;
  bool nowait = false;
};

// Reads one script line (a JSON object); a text says why the line is refused.
Result<ScriptCall> parse_script_line(std::string_view line);

// The printed line of one answer: {"ok":VALUE} or {"error":"TEXT"}, with "id" first when the
// call carried one.
std::string answer_line(const std::optional<json::Value>& id, const Result<json::Answer>& answer);

class Session {
 public:
  explicit Session(const dispatch::Dispatcher& dispatcher);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Both answer the process's exit status.
  int run_one(ScriptCall call);
  int run_script(std::istream& in);

 private:
  // On the main thread: hands the call to the gate; on_answer runs after its answer is printed.
  void start_call(ScriptCall call, std::move_only_function<void()> on_answer);
  void input_ended(int status);
  void quit_when_done();

  const dispatch::Dispatcher& m_dispatcher;
  GMainContext* m_context;
  GMainLoop* m_loop;
  // Touched on the main thread only.
  std::size_t m_running = 0;
  bool m_input_done = false;
  int m_status = 0;
};

}  // namespace wf::invoke

/*
 * Runs page calls, a single one or a script of them, on a GLib main loop and prints each answer as
 * a JSON line. Script lines are parsed on a reader thread, which posts each call to the loop and,
 * unless the line says not to wait, blocks until the answer is printed. The running count and the
 * end-of-input flag change only in work done on the loop's thread, so they need no lock. The loop
 * quits once the input has ended and no call is running.
 */
#include "invoke_session.hpp"

#include <glib.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <semaphore>
#include <thread>

#include "core/main_loop_reply.hpp"
#include "core/page_call.hpp"

namespace wf::invoke {

// Brings every accepted line to a call with exactly one of args and bytes set, which start_call
// relies on. An unknown key is refused, so a misspelt one is reported instead of ignored.
Result<ScriptCall> parse_script_line(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed) return fail(parsed.error());
  if (!parsed->is_object()) return fail("a script line must be a JSON object");
  ScriptCall call;
  bool bytes_of_args = false;
  bool has_command = false;
  for (auto& [key, value] : parsed->items()) {
    if (key == "command") {
      if (!value.is_string()) return fail("\"command\" must be a string");
      call.command = value.get<std::string>();
      has_command = true;
    } else if (key == "args") {
      call.args = value;
    } else if (key == "label") {
      if (!value.is_string()) return fail("\"label\" must be a string");
      call.label = value.get<std::string>();
    } else if (key == "bytes") {
      if (value.is_string()) {
        call.bytes = value.get<std::string>();
      } else if (value.is_boolean()) {
        bytes_of_args = value.get<bool>();
      } else {
        return fail("\"bytes\" must be true, false or a string");
      }
    } else if (key == "id") {
      call.id = value;
    } else if (key == "nowait") {
      if (!value.is_boolean()) return fail("\"nowait\" must be true or false");
      call.nowait = value.get<bool>();
    } else {
      return fail("unknown key \"" + key + "\"");
    }
  }
  if (!has_command) return fail("\"command\" is missing");
  if (call.bytes && call.args) return fail("give \"args\" or a \"bytes\" string, not both");
  // For {"args":{"a":1},"bytes":true} the payload becomes the compact text {"a":1} and args is
  // cleared; without args the payload is empty.
  if (bytes_of_args) {
    call.bytes = call.args ? json::compact(*call.args) : std::string();
    call.args.reset();
  } else if (!call.bytes && !call.args) {
    call.args = json::Value::object();
  }
  return call;
}

std::string answer_line(const std::optional<json::Value>& id, const Result<json::Answer>& answer) {
  std::string line = "{";
  if (id) {
    line += "\"id\":";
    line += json::compact(*id);
    line += ',';
  }
  if (answer) {
    line += "\"ok\":";
    line += answer->text();
  } else {
    line += "\"error\":";
    // Wrapping the text in a JSON value escapes its quotes and line breaks, which keeps the answer
    // on one line.
    line += json::compact(json::Value(answer.error()));
  }
  line += "}\n";
  return line;
}

Session::Session(const dispatch::Dispatcher& dispatcher)
    : m_dispatcher(dispatcher),
      m_context(g_main_context_ref(g_main_context_default())),
      m_loop(g_main_loop_new(m_context, FALSE)) {}

Session::~Session() {
  g_main_loop_unref(m_loop);
  g_main_context_unref(m_context);
}

void Session::start_call(ScriptCall call, std::move_only_function<void()> on_answer) {
  ++m_running;
  PageCall page;
  page.name = std::move(call.command);
  page.label = std::move(call.label);
  if (call.bytes) {
    page.bytes = std::move(*call.bytes);
  } else {
    page.args = std::move(call.args);
  }
  page.reply = main_loop_reply(
      m_context, [this, id = std::move(call.id), on_answer = std::move(on_answer)](
                     Result<json::Answer> answer) mutable {
        std::string line = answer_line(id, answer);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        --m_running;
        // A waiting reader is released while m_input_done is still false, so the loop stays up for
        // the next line even when m_running has just reached 0.
        if (on_answer) on_answer();
        quit_when_done();
      });
  dispatch::handle_page_call(m_dispatcher, std::move(page));
}

void Session::input_ended(int status) {
  m_input_done = true;
  if (status != 0) m_status = status;
  quit_when_done();
}

void Session::quit_when_done() {
  // Either the last answer or the end of the input can come last, so both paths check here.
  if (m_input_done && m_running == 0) g_main_loop_quit(m_loop);
}

int Session::run_one(ScriptCall call) {
  // g_main_loop_quit has no effect on a loop that is not yet running, so the call starts from
  // posted work; an answer that came before the loop ran could otherwise leave it running for
  // good.
  post_to_context(m_context, [this, call = std::move(call)]() mutable {
    start_call(std::move(call), nullptr);
    input_ended(0);
  });
  g_main_loop_run(m_loop);
  return m_status;
}

int Session::run_script(std::istream& in) {
  // The script is read on a thread of its own so that the main loop keeps answering while a
  // line is awaited; each call is still started on the main thread.
  std::thread reader([this, &in] {
    std::string line;
    std::size_t number = 0;
    int status = 0;
    while (std::getline(in, line)) {
      ++number;
      // Blank lines are skipped but counted, so the number in an error message matches the file.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      auto call = parse_script_line(line);
      if (!call) {
        std::cerr << "wendlefax-invoke: script line " << number << ": " << call.error() << "\n";
        status = 2;
        break;
      }
      if (call->nowait) {
        post_to_context(m_context, [this, c = std::move(*call)]() mutable {
          start_call(std::move(c), nullptr);
        });
        continue;
      }
      // Shared by the reader and the answer's callback, so it lives until both have let go of it.
      auto answered = std::make_shared<std::binary_semaphore>(0);
      post_to_context(m_context, [this, c = std::move(*call), answered]() mutable {
        start_call(std::move(c), [answered] { answered->release(); });
      });
      answered->acquire();
    }
    // Posted after the last call, and after a refused line too, so that calls already started
    // still print their answers before the loop quits.
    post_to_context(m_context, [this, status] { input_ended(status); });
  });
  g_main_loop_run(m_loop);
  reader.join();
  return m_status;
}

}  // namespace wf::invoke

#pragma once
// A stand-in for the agent daemon's control socket: a Unix stream server inside the test
// process, answering one request line per connection as the test scripted it.
//
//   wf::test::FakeAgent agent(home.path() / "agent.sock");
//   agent.on("status", json{{"status", "ok"}, {"nodeId", "n1"}});
//   agent.on_sequence("policy-read", {AgentAnswer::ok(...), AgentAnswer::refused("busy")});
//   agent.on("diagnostics-send", AgentAnswer::silence());
//   ... run the code under test against agent.path() ...
//   EXPECT_EQ(agent.requests("status").size(), 1u);
//
// Verbs without a script get the daemon's refusal of an unknown verb. Every connection is
// served on its own thread, so a silent answer never holds up another request; stop() (or
// the destructor) ends every connection and removes the socket file.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::test {

struct AgentRequest {
  // The request line as received, without its line feed.
  std::string raw;
  // The line parsed as JSON, when it is JSON.
  std::optional<json::Value> parsed;
  // The request's verb, or empty text when it names none.
  std::string verb;
};

class AgentAnswer {
 public:
  enum class Kind { bytes, silence, close };

  // The value's compact text and a line feed.
  static AgentAnswer json(const json::Value& value);
  // {"schemaVersion": "zelph.agent-control/1", "status": "ok"} with the fields merged in.
  static AgentAnswer ok(json::Value fields = json::Value::object());
  // A refusal with a code and, when given, a cause.
  static AgentAnswer refused(std::string code, std::optional<std::string> cause = std::nullopt);
  // The text and a line feed.
  static AgentAnswer line(std::string text);
  // Exactly these bytes, nothing added (invalid UTF-8, a missing line feed, ...).
  static AgentAnswer raw(std::string bytes);
  // A JSON string whose text is exactly `bytes` long, then a line feed.
  static AgentAnswer sized(std::size_t bytes);
  // Accept the request and never answer; the connection stays open until the client goes.
  static AgentAnswer silence();
  // Close the connection without writing anything.
  static AgentAnswer close();

  // Waits this long before answering (or closing).
  AgentAnswer& after(std::chrono::milliseconds delay);
  // Ends the answer line with a carriage return and a line feed.
  AgentAnswer& crlf();

  Kind kind() const { return m_kind; }
  const std::string& bytes() const { return m_bytes; }
  std::chrono::milliseconds delay() const { return m_delay; }

 private:
  Kind m_kind = Kind::bytes;
  std::string m_bytes;
  std::chrono::milliseconds m_delay{0};
};

// An answer from a script value: {"json": v} | {"line": "..."} | {"raw": "..."} |
// {"sized": n} | {"silence": true} | {"close": true}, each with optional "delayMs" and
// "crlf".
Result<AgentAnswer> answer_from_script(const json::Value& answer);

class FakeAgent {
 public:
  using Responder = std::function<AgentAnswer(const AgentRequest&)>;

  // Listens at socket_path (its directory is created when missing; an old socket file there
  // is replaced).
  explicit FakeAgent(std::filesystem::path socket_path);
  ~FakeAgent();
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  const std::filesystem::path& path() const { return m_path; }

  // Every request of the verb gets this answer.
  FakeAgent& on(const std::string& verb, const json::Value& answer);
  FakeAgent& on(const std::string& verb, AgentAnswer answer);
  FakeAgent& on(const std::string& verb, Responder responder);
  // Requests of the verb get these answers one after the other; the last one repeats.
  FakeAgent& on_sequence(const std::string& verb, std::vector<AgentAnswer> answers);
  // The answer for verbs without a script (and for lines that are not JSON).
  FakeAgent& otherwise(AgentAnswer answer);
  // Called on the connection's thread with each request as it arrives.
  FakeAgent& on_request(std::function<void(const AgentRequest&)> observer);
  // Reads a whole script: {"answers": {verb: answer}, "sequences": {verb: [answer...]},
  // "otherwise": answer}.
  Status load_script(const json::Value& script);

  std::vector<AgentRequest> requests() const;
  std::vector<AgentRequest> requests(std::string_view verb) const;
  // Connections accepted so far, with or without a request on them.
  std::size_t connections() const;
  // Waits until at least n connections were accepted or the limit ran out.
  bool wait_for_connections(std::size_t n, std::chrono::milliseconds limit) const;
  // Waits until at least n requests arrived or the limit ran out; true when they did.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const;
  void clear_requests();

  // Ends every connection, stops listening and removes the socket file.
  void stop();

 private:
  struct State;
  std::filesystem::path m_path;
  std::shared_ptr<State> m_state;
};

}  // namespace wf::test

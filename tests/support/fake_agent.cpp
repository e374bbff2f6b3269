/*
 * Plays the agent's side of the control socket from answers a test has scripted. One thread
 * accepts connections and gives each its own thread, which reads one line, logs it, tells the
 * observers, picks the answer for the verb and closes. Scripts, log and counters live in a shared
 * State under one lock, so a test can change answers or wait for requests while connections are
 * served. An eventfd wakes the waiting threads when stop() is called, and stop() joins them before
 * it closes the descriptors.
 */
#include "support/fake_agent.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace wf::test {

// ---------------------------------------------------------------------------------------------
// Answers.

AgentAnswer AgentAnswer::json(const json::Value& value) { return line(json::compact(value)); }

// The given fields are copied in last, so a test can replace schemaVersion or status as well as
// add to them. Anything but an object adds nothing.
AgentAnswer AgentAnswer::ok(json::Value fields) {
  json::Value v = json::Value::object();
  v["schemaVersion"] = "zelph.agent-control/1";
  v["status"] = "ok";
  if (fields.is_object()) {
    for (auto it = fields.begin(); it != fields.end(); ++it) v[it.key()] = it.value();
  }
  return json(v);
}

AgentAnswer AgentAnswer::refused(std::string code, std::optional<std::string> cause) {
  json::Value v{{"schemaVersion", "zelph.agent-control/1"}, {"status", "refused"}, {"code", code}};
  if (cause) v["cause"] = *cause;
  return json(v);
}

// Adds the newline that ends a message; raw() sends its bytes as they are and so can leave a
// message unfinished.
AgentAnswer AgentAnswer::line(std::string text) {
  AgentAnswer a;
  a.m_bytes = std::move(text);
  a.m_bytes += '\n';
  return a;
}

AgentAnswer AgentAnswer::raw(std::string bytes) {
  AgentAnswer a;
  a.m_bytes = std::move(bytes);
  return a;
}

// The size counts the quotes but not the newline: sized(10) is eight letters between two quotes,
// followed by the line end.
AgentAnswer AgentAnswer::sized(std::size_t bytes) {
  if (bytes < 2) throw std::invalid_argument("a JSON string needs at least its two quotes");
  return line("\"" + std::string(bytes - 2, 'a') + "\"");
}

AgentAnswer AgentAnswer::silence() {
  AgentAnswer a;
  a.m_kind = Kind::silence;
  return a;
}

AgentAnswer AgentAnswer::close() {
  AgentAnswer a;
  a.m_kind = Kind::close;
  return a;
}

AgentAnswer& AgentAnswer::after(std::chrono::milliseconds delay) {
  m_delay = delay;
  return *this;
}

// Turns a final \n into \r\n, and adds both to bytes that do not end in a newline, as raw() may
// give.
AgentAnswer& AgentAnswer::crlf() {
  if (!m_bytes.empty() && m_bytes.back() == '\n') {
    m_bytes.insert(m_bytes.size() - 1, "\r");
  } else {
    m_bytes += "\r\n";
  }
  return *this;
}

// When a spec names several answers the last one tested wins, in the order json, line, raw, sized,
// silence, close. A line, raw or sized of the wrong type counts as not named.
Result<AgentAnswer> answer_from_script(const json::Value& child_spec) {
  if (!child_spec.is_object()) return fail("an answer is an object such as {\"json\": ...}");
  std::optional<AgentAnswer> answer;
  if (auto it = child_spec.find("json"); it != child_spec.end()) answer = AgentAnswer::json(*it);
  if (auto it = child_spec.find("line"); it != child_spec.end() && it->is_string()) {
    answer = AgentAnswer::line(it->get<std::string>());
  }
  if (auto it = child_spec.find("raw"); it != child_spec.end() && it->is_string()) {
    answer = AgentAnswer::raw(it->get<std::string>());
  }
  if (auto it = child_spec.find("sized"); it != child_spec.end() && it->is_number_unsigned()) {
    answer = AgentAnswer::sized(it->get<std::size_t>());
  }
  if (child_spec.value("silence", false)) answer = AgentAnswer::silence();
  if (child_spec.value("close", false)) answer = AgentAnswer::close();
  if (!answer) return fail("an answer names none of json, line, raw, sized, silence, close");
  // The delay and crlf change an answer that already exists, so they come after the choice.
  if (auto it = child_spec.find("delayMs"); it != child_spec.end() && it->is_number_unsigned()) {
    answer->after(std::chrono::milliseconds(it->get<std::int64_t>()));
  }
  if (child_spec.value("crlf", false)) answer->crlf();
  return std::move(*answer);
}

// ---------------------------------------------------------------------------------------------
// The server.

struct FakeAgent::State {
  // The counter goes up with each pick and is held to the last answer only when it is used as an
  // index.
  struct Script {
    std::vector<Responder> answers;
    std::size_t next = 0;
  };

  // Guards the scripts, the fallback, the observers, the log, the connection count, the thread
  // list and the stopped flag. The descriptors are set before the acceptor starts and are read
  // without it.
  mutable std::mutex lock;
  mutable std::condition_variable arrived;
  std::map<std::string, Script> scripts;
  Responder otherwise;
  std::vector<std::function<void(const AgentRequest&)>> observers;
  std::vector<AgentRequest> log;
  std::size_t connections = 0;

  int listen_fd = -1;
  // Nothing reads the eventfd, so one write keeps it readable and wakes every thread that polls
  // it, now or later.
  int wake_fd = -1;  // readable once stop() was called
  std::thread acceptor;
  // Connection threads with their done flags; finished ones are joined as new ones start.
  std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> servers;
  bool stopped = false;

  // Repeats the last answer once a sequence is used up: with two answers the picks are 0, 1, 1 and
  // so on. The responder is returned as a copy so that it runs without the lock and may call the
  // agent's own methods.
  Responder pick(const std::string& verb) {
    std::lock_guard g(lock);
    auto it = scripts.find(verb);
    if (it == scripts.end() || it->second.answers.empty()) return otherwise;
    Script& s = it->second;
    Responder r = s.answers[std::min(s.next, s.answers.size() - 1)];
    ++s.next;
    return r;
  }

  // Waits for the descriptor to become readable; false when stop() came first.
  bool wait_readable(int fd, int timeout_ms = -1) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
      int n = ::poll(fds, 2, timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      // Stopping wins even when the connection has data as well.
      if (fds[1].revents != 0) return false;
      return true;
    }
  }

  // Sleeps for the delay unless stop() comes first; false when it did.
  bool pause(std::chrono::milliseconds delay) const {
    if (delay.count() <= 0) return true;
    pollfd fd{wake_fd, POLLIN, 0};
    int n;
    do {
      n = ::poll(&fd, 1, static_cast<int>(delay.count()));
    } while (n < 0 && errno == EINTR);
    // Zero means the whole delay passed; a positive count means the wake descriptor became
    // readable first.
    return n == 0;
  }

  void serve(int conn) {
    std::string line;
    bool complete = false;
    char buf[4096];
    // Stops reading near 1 MiB without a newline. The size is tested before each read, so the text
    // can pass the mark by less than one buffer. Text cut off here, or by the client closing its
    // side, is still logged and answered.
    while (line.size() < (1u << 20)) {
      if (!wait_readable(conn)) break;
      ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
      if (auto nl = line.find('\n'); nl != std::string::npos) {
        // Cuts the newline and whatever followed it, since a connection carries one request.
        line.resize(nl);
        complete = true;
        break;
      }
    }
    // A client that connected and sent nothing counts as a connection but not as a request.
    if (!complete && line.empty()) {
      ::close(conn);
      return;
    }
    AgentRequest request;
    request.raw = line;
    // A line that is not JSON keeps its raw text and an empty verb, and normally gets the fallback
    // answer.
    if (auto parsed = json::parse(line)) {
      request.parsed = std::move(*parsed);
      if (request.parsed->is_object()) {
        auto verb = request.parsed->find("verb");
        if (verb != request.parsed->end() && verb->is_string())
          request.verb = verb->get<std::string>();
      }
    }
    std::vector<std::function<void(const AgentRequest&)>> watchers;
    {
      // The request is logged before it is answered, so a test that has its answer will find the
      // request in the log. The observers are copied so that they run outside the lock and can
      // call the agent.
      std::lock_guard g(lock);
      log.push_back(request);
      watchers = observers;
    }
    arrived.notify_all();
    for (auto& w : watchers) w(request);

    // Runs on the connection's thread, so responders of simultaneous connections can overlap and
    // must guard what they share.
    AgentAnswer answer = pick(request.verb)(request);
    if (pause(answer.delay())) {
      if (answer.kind() == AgentAnswer::Kind::bytes) {
        std::string_view rest = answer.bytes();
        while (!rest.empty()) {
          // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a departed
          // client into an error return instead of a SIGPIPE that would end the test program.
          ssize_t n = ::send(conn, rest.data(), rest.size(), MSG_NOSIGNAL);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          rest.remove_prefix(static_cast<std::size_t>(n));
        }
      } else if (answer.kind() == AgentAnswer::Kind::silence) {
        // Hold the connection until the client gives up or the agent stops; whatever the
        // client still sends is read and dropped.
        while (wait_readable(conn)) {
          ssize_t n = ::recv(conn, buf, sizeof buf, 0);
          if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
      }
    }
    ::close(conn);
  }

  void accept_loop() {
    for (;;) {
      if (!wait_readable(listen_fd)) return;
      int conn = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) {
        // ECONNABORTED means that one client left before it was accepted; the listener itself
        // still works.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::lock_guard g(lock);
      ++connections;
      arrived.notify_all();
      for (auto it = servers.begin(); it != servers.end();) {
        // The flag is set after serve() has returned, so the thread needs the lock no more and
        // joining it while holding the lock cannot block on it.
        if (it->second->load()) {
          it->first.join();
          it = servers.erase(it);
        } else {
          ++it;
        }
      }
      // Shared between the thread and the list entry, so the flag lives as long as either needs
      // it.
      auto done = std::make_shared<std::atomic<bool>>(false);
      servers.emplace_back(std::thread([this, conn, done] {
                             serve(conn);
                             done->store(true);
                           }),
                           done);
    }
  }
};

FakeAgent::FakeAgent(std::filesystem::path socket_path)
    : m_path(std::move(socket_path)), m_state(std::make_shared<State>()) {
  State& s = *m_state;
  s.otherwise = [](const AgentRequest&) { return AgentAnswer::refused("unknown_control_verb"); };
  // Creates the directory, then removes a socket file left at the path, because bind fails on a
  // name that exists.
  if (m_path.has_parent_path()) std::filesystem::create_directories(m_path.parent_path());
  ::unlink(m_path.c_str());
  s.listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Equal length is refused too, as the copy below needs room for the closing zero byte.
  if (m_path.native().size() >= sizeof addr.sun_path) {
    throw std::runtime_error("the fake agent's socket path is too long: " + m_path.native());
  }
  std::strcpy(addr.sun_path, m_path.c_str());
  if (s.listen_fd < 0 ||
      ::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.listen_fd, 64) != 0) {
    throw std::runtime_error("the fake agent cannot listen at " + m_path.native() + ": " +
                             std::strerror(errno));
  }
  // The eventfd must exist before the acceptor starts, which polls it from its first wait.
  s.wake_fd = ::eventfd(0, EFD_CLOEXEC);
  s.acceptor = std::thread([&s] { s.accept_loop(); });
}

FakeAgent::~FakeAgent() { stop(); }

// Can be called more than once: later calls return at the flag, so a test may stop the agent early
// and the destructor does nothing more.
void FakeAgent::stop() {
  State& s = *m_state;
  {
    std::lock_guard g(s.lock);
    if (s.stopped) return;
    s.stopped = true;
  }
  std::uint64_t one = 1;
  if (::write(s.wake_fd, &one, sizeof one) < 0) {
    // The eventfd cannot be full after one write; nothing else can fail here.
  }
  // The acceptor goes first, so that no connection thread can be added after the list is taken.
  if (s.acceptor.joinable()) s.acceptor.join();
  decltype(s.servers) servers;
  {
    std::lock_guard g(s.lock);
    // Takes the list out so that the joins happen without the lock, which the connection threads
    // still need to log a request and pick an answer.
    servers.swap(s.servers);
  }
  for (auto& t : servers) t.first.join();
  ::close(s.listen_fd);
  ::close(s.wake_fd);
  ::unlink(m_path.c_str());
}

FakeAgent& FakeAgent::on(const std::string& verb, const json::Value& answer) {
  return on(verb, AgentAnswer::json(answer));
}

FakeAgent& FakeAgent::on(const std::string& verb, AgentAnswer answer) {
  return on(verb, Responder([answer](const AgentRequest&) { return answer; }));
}

// Replaces the verb's whole script, including a sequence, and starts its count again at zero.
FakeAgent& FakeAgent::on(const std::string& verb, Responder responder) {
  std::lock_guard g(m_state->lock);
  m_state->scripts[verb] = State::Script{{std::move(responder)}, 0};
  return *this;
}

// An empty list leaves the verb to the fallback answer.
FakeAgent& FakeAgent::on_sequence(const std::string& verb, std::vector<AgentAnswer> answers) {
  State::Script script;
  for (auto& a : answers) script.answers.push_back([a](const AgentRequest&) { return a; });
  std::lock_guard g(m_state->lock);
  m_state->scripts[verb] = std::move(script);
  return *this;
}

FakeAgent& FakeAgent::otherwise(AgentAnswer answer) {
  std::lock_guard g(m_state->lock);
  m_state->otherwise = [answer](const AgentRequest&) { return answer; };
  return *this;
}

FakeAgent& FakeAgent::on_request(std::function<void(const AgentRequest&)> observer) {
  std::lock_guard g(m_state->lock);
  m_state->observers.push_back(std::move(observer));
  return *this;
}

// Entries take effect as they are read, so an error leaves the earlier ones in place. The error
// text starts with the verb at fault, or with otherwise.
Status FakeAgent::load_script(const json::Value& script) {
  if (!script.is_object()) return fail("a script is a JSON object");
  if (auto it = script.find("answers"); it != script.end() && it->is_object()) {
    for (auto a = it->begin(); a != it->end(); ++a) {
      auto answer = answer_from_script(a.value());
      if (!answer) return fail(a.key() + ": " + answer.error());
      on(a.key(), std::move(*answer));
    }
  }
  // Applied after the single answers, so a verb named in both places follows its sequence.
  if (auto it = script.find("sequences"); it != script.end() && it->is_object()) {
    for (auto a = it->begin(); a != it->end(); ++a) {
      std::vector<AgentAnswer> answers;
      for (const auto& child_spec : a.value()) {
        auto answer = answer_from_script(child_spec);
        if (!answer) return fail(a.key() + ": " + answer.error());
        answers.push_back(std::move(*answer));
      }
      on_sequence(a.key(), std::move(answers));
    }
  }
  if (auto it = script.find("otherwise"); it != script.end()) {
    auto answer = answer_from_script(*it);
    if (!answer) return fail("otherwise: " + answer.error());
    otherwise(std::move(*answer));
  }
  return {};
}

// Gives a copy, which stays as it is while further requests arrive.
std::vector<AgentRequest> FakeAgent::requests() const {
  std::lock_guard g(m_state->lock);
  return m_state->log;
}

std::vector<AgentRequest> FakeAgent::requests(std::string_view verb) const {
  std::vector<AgentRequest> out;
  std::lock_guard g(m_state->lock);
  for (const auto& r : m_state->log) {
    if (r.verb == verb) out.push_back(r);
  }
  return out;
}

std::size_t FakeAgent::connections() const {
  std::lock_guard g(m_state->lock);
  return m_state->connections;
}

// The count covers the agent's whole life and is not reset by clear_requests(). If it is already
// reached the call returns at once; false means the limit passed first.
bool FakeAgent::wait_for_connections(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock g(m_state->lock);
  return m_state->arrived.wait_for(g, limit, [&] { return m_state->connections >= n; });
}

// Counts what is in the log now, so after clear_requests() n means requests since then.
bool FakeAgent::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock g(m_state->lock);
  return m_state->arrived.wait_for(g, limit, [&] { return m_state->log.size() >= n; });
}

void FakeAgent::clear_requests() {
  std::lock_guard g(m_state->lock);
  m_state->log.clear();
}

}  // namespace wf::test

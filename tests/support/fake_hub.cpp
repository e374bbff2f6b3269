/*
 * Runs a loopback HTTPS server that answers by method and path and logs what it receives. A
 * request goes through serve, which copies it into a log entry, asks answer_for for a HubAnswer
 * and turns that into a response according to its body kind. Server threads and the test share
 * State: its mutex guards routes, log and the stopping flag, while the endless byte count is
 * atomic. Stopping wakes the delayed answers before it shuts the server down.
 */
#include "support/fake_hub.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tls/loopback_https.hpp"

namespace wf::test {
namespace {

// What the server library adds to a request's headers about the connection; the client sent
// none of them.
bool connection_pseudo_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

// Header names ignore case. Names of different length compare unequal, and the casts keep negative
// char values away from tolower, which is undefined for them.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

constexpr std::size_t piece_size = 16384;
// 1 GiB, or 65536 pieces: the bound on an endless answer when the client keeps reading.
constexpr std::uint64_t endless_cap = 1ull << 30;
// The pause between the pieces of a pieces answer: long enough that the reader takes each
// piece on its own read, not a measure of anything.
constexpr std::chrono::milliseconds piece_pause{15};

}  // namespace

// A header sent several times gives one value for each, in the order they were logged.
std::vector<std::string> HubRequestLog::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) out.push_back(value);
  }
  return out;
}

// Returns the raw text of the first match, without percent-decoding. For "/f?a=1&b&a=2", a gives
// "1", b gives empty text and c gives nullopt.
std::optional<std::string> HubRequestLog::query(std::string_view name) const {
  const auto mark = target.find('?');
  if (mark == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(target).substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      return std::string(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

HubAnswer HubAnswer::json(int status, const json::Value& body) {
  HubAnswer a;
  a.m_status = status;
  a.m_body = json::compact(body);
  return a;
}

HubAnswer HubAnswer::text(int status, std::string body, std::string content_type) {
  HubAnswer a;
  a.m_status = status;
  a.m_body = std::move(body);
  a.m_content_type = std::move(content_type);
  return a;
}

HubAnswer HubAnswer::empty(int status) {
  HubAnswer a;
  a.m_status = status;
  return a;
}

// The two quotes count towards the size, so 5 bytes means three x's between quotes. Below 2 the
// subtraction would wrap around to a huge length.
HubAnswer HubAnswer::sized_json(int status, std::size_t bytes) {
  if (bytes < 2) throw std::invalid_argument("a JSON string takes at least two bytes");
  HubAnswer a;
  a.m_status = status;
  a.m_body = "\"" + std::string(bytes - 2, 'x') + "\"";
  return a;
}

HubAnswer HubAnswer::filler(int status, std::size_t bytes) {
  HubAnswer a;
  a.m_status = status;
  a.m_body.assign(bytes, 'z');
  a.m_content_type = "application/octet-stream";
  return a;
}

HubAnswer HubAnswer::redirect(int status, std::string location, const json::Value& body) {
  HubAnswer a = json(status, body);
  a.m_headers.emplace_back("Location", std::move(location));
  return a;
}

HubAnswer HubAnswer::endless(int status) {
  HubAnswer a;
  a.m_status = status;
  a.m_kind = Body::endless;
  a.m_content_type = "application/octet-stream";
  return a;
}

HubAnswer HubAnswer::pieces(int status, std::vector<std::string> pieces,
                            std::string content_type) {
  HubAnswer a;
  a.m_status = status;
  a.m_kind = Body::pieces;
  a.m_content_type = std::move(content_type);
  a.m_pieces = std::move(pieces);
  return a;
}

// Changes only how the body is sent and keeps its text. chunked() and truncated() set the same
// field, so the later call wins.
HubAnswer& HubAnswer::chunked() {
  m_kind = Body::chunked;
  return *this;
}

HubAnswer& HubAnswer::truncated(std::size_t declared) {
  m_kind = Body::truncated;
  m_declared = declared;
  return *this;
}

HubAnswer& HubAnswer::header(std::string name, std::string value) {
  m_headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

HubAnswer& HubAnswer::after(std::chrono::milliseconds delay) {
  m_delay = delay;
  return *this;
}

// serve applies this stall to chunked and endless bodies only; after() is the delay for every
// kind.
HubAnswer& HubAnswer::stall_body(std::chrono::milliseconds delay) {
  m_body_stall = delay;
  return *this;
}

struct FakeHub::State {
  // next is the position in answers. It stops at the size, and the lookup clamps it to the last
  // entry, which therefore repeats.
  struct Route {
    std::vector<Responder> answers;
    std::size_t next = 0;
  };

  mutable std::mutex mutex;
  std::condition_variable stop_signal;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Route> routes;
  Responder otherwise = [](const HubRequestLog&) {
    return HubAnswer::json(404, json::Value{{"code", "not_found"}});
  };
  std::vector<HubRequestLog> log;
  // Atomic because the body providers add to it without taking the mutex.
  std::atomic<std::uint64_t> endless_sent{0};

  std::unique_ptr<ServerIdentity> identity;
  std::unique_ptr<tls::LoopbackHttps> server;

  // Waits for the delay; false when the hub is stopping.
  bool wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value, so true means stopping and is negated here. The
    // mutex is released while waiting, so other requests go on, and a hub already stopping returns
    // at once.
    return !stop_signal.wait_for(lock, delay, [this] { return stopping; });
  }
  bool stopped() const {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // The request is logged before its answer is worked out, so a test can see it while the answer
  // is still delayed. The responder is copied and called after the lock is released; one that
  // calls requests() or on() would otherwise deadlock.
  HubAnswer answer_for(const HubRequestLog& request) {
    Responder responder;
    {
      std::lock_guard lock(mutex);
      log.push_back(request);
      auto it = routes.find({request.method, request.path});
      if (it == routes.end()) {
        responder = otherwise;
      } else {
        Route& route = it->second;
        // With two answers, successive requests use entries 0, 1, 1 and so on. This needs a
        // non-empty list, or size() - 1 would wrap around: on() stores one responder and
        // on_sequence() refuses an empty list.
        responder = route.answers[std::min(route.next, route.answers.size() - 1)];
        if (route.next < route.answers.size()) ++route.next;
      }
    }
    return responder(request);
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    HubRequestLog request;
    request.method = req.method;
    request.path = req.path;
    request.target = req.target;
    for (const auto& [name, value] : req.headers) {
      if (!connection_pseudo_header(name)) request.headers.emplace_back(name, value);
    }
    request.body = req.body;

    HubAnswer answer = answer_for(request);
    // When the hub stops during the delay, the scripted status, headers and body are not applied.
    if (answer.delay().count() > 0 && !wait(answer.delay())) return;
    res.status = answer.status();
    for (const auto& [name, value] : answer.headers()) res.set_header(name, value);
    // The answer is local and the providers run after serve returns, so they capture copies of
    // what they need.
    const std::string body = answer.body();
    const std::chrono::milliseconds stall = answer.body_stall();
    switch (answer.body_kind()) {
      case HubAnswer::Body::whole:
        if (!body.empty()) res.set_content(body, answer.content_type());
        break;
      case HubAnswer::Body::chunked:
        res.set_chunked_content_provider(
            answer.content_type(),
            [this, body, stall](std::size_t offset, httplib::DataSink& sink) {
              // The whole body goes out in one call, so offset 0 marks the single moment to stall.
              // A false return, here or after a failed write, abandons the response without a
              // final chunk.
              if (offset == 0 && stall.count() > 0 && !wait(stall)) return false;
              for (std::size_t at = 0; at < body.size(); at += piece_size) {
                if (!sink.write(body.data() + at, std::min(piece_size, body.size() - at))) {
                  return false;
                }
              }
              sink.done();
              return true;
            });
        break;
      case HubAnswer::Body::truncated:
        // The declared length is announced whatever the body holds. With 100 declared and a
        // 40-byte body, the first call writes 40 and the next, at offset 40, returns false,
        // leaving the client 60 bytes short.
        res.set_content_provider(
            answer.declared(), answer.content_type(),
            [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
              if (offset >= body.size()) return false;
              return sink.write(body.data() + offset, std::min(length, body.size() - offset));
            });
        break;
      case HubAnswer::Body::pieces:
        res.set_chunked_content_provider(
            answer.content_type(),
            [this, pieces = answer.body_pieces()](std::size_t, httplib::DataSink& sink) {
              for (const std::string& piece : pieces) {
                // A zero-length chunk marks the end of a chunked body, so an empty piece is not
                // written; its pause still takes place.
                if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
                if (!wait(piece_pause)) return false;
              }
              sink.done();
              return true;
            });
        break;
      case HubAnswer::Body::endless:
        // Each call sends one piece, and the mutable count carries the total from call to call.
        // Checking stopped() before each piece lets stop() end an answer that would otherwise run
        // to the cap.
        res.set_chunked_content_provider(answer.content_type(),
                                         [this, stall, sent = std::uint64_t{0}](
                                             std::size_t offset, httplib::DataSink& sink) mutable {
                                           if (offset == 0 && stall.count() > 0 && !wait(stall))
                                             return false;
                                           static const std::string piece(piece_size, 'z');
                                           if (stopped()) return false;
                                           if (sent >= endless_cap) {
                                             sink.done();
                                             return true;
                                           }
                                           if (!sink.write(piece.data(), piece.size()))
                                             return false;
                                           // Counted only once the sink took the piece, so a
                                           // failed write adds nothing.
                                           sent += piece.size();
                                           endless_sent += piece.size();
                                           return true;
                                         });
        break;
    }
  }
};

FakeHub::FakeHub(const TestCa& issuer) { start(issuer.issue_server()); }

FakeHub::FakeHub(const ServerIdentity& identity) { start(identity); }

void FakeHub::start(const ServerIdentity& identity) {
  m_state = std::make_shared<State>();
  State& state = *m_state;
  state.identity = std::make_unique<ServerIdentity>(identity);
  // A plain pointer is enough because State owns the server; a shared one would keep State alive
  // through its own member.
  state.server = std::make_unique<tls::LoopbackHttps>(
      identity,
      [raw = m_state.get()](const httplib::Request& req, httplib::Response& res) {
        raw->serve(req, res);
      },
      "fake hub");
  m_port = state.server->port();
}

FakeHub::~FakeHub() { stop(); }

// This and ip_url() reach the same server, but a TLS client checks the certificate against the
// host in the URL it was given.
std::string FakeHub::url() const { return "https://localhost:" + std::to_string(m_port) + "/"; }

std::string FakeHub::ip_url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/"; }

FakeHub& FakeHub::on(const std::string& method, const std::string& path, HubAnswer answer) {
  return on(method, path, [answer](const HubRequestLog&) { return answer; });
}

FakeHub& FakeHub::on(const std::string& method, const std::string& path, Responder responder) {
  std::lock_guard lock(m_state->mutex);
  // Replaces any earlier route for this method and path and starts again at its first answer.
  m_state->routes[{method, path}] = State::Route{{std::move(responder)}, 0};
  return *this;
}

FakeHub& FakeHub::on_sequence(const std::string& method, const std::string& path,
                              std::vector<HubAnswer> answers) {
  if (answers.empty()) throw std::invalid_argument("a sequence needs at least one answer");
  State::Route route;
  for (auto& answer : answers) {
    route.answers.push_back([answer](const HubRequestLog&) { return answer; });
  }
  std::lock_guard lock(m_state->mutex);
  m_state->routes[{method, path}] = std::move(route);
  return *this;
}

FakeHub& FakeHub::otherwise(HubAnswer answer) {
  std::lock_guard lock(m_state->mutex);
  m_state->otherwise = [answer](const HubRequestLog&) { return answer; };
  return *this;
}

std::vector<HubRequestLog> FakeHub::requests() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->log;
}

// Compares the path without its query; the query remains in each entry's target.
std::vector<HubRequestLog> FakeHub::requests(std::string_view path) const {
  std::vector<HubRequestLog> out;
  std::lock_guard lock(m_state->mutex);
  for (const auto& request : m_state->log) {
    if (request.path == path) out.push_back(request);
  }
  return out;
}

std::uint64_t FakeHub::endless_bytes_sent() const { return m_state->endless_sent.load(); }

// The order matters. The flag is set under the mutex so that a thread about to wait cannot miss
// the wake-up, and the mutex is released because the handlers need it to finish. Waking them
// before the server stops spares it their remaining delays. The reset makes a second call, such as
// the destructor's, return early, while State stays so that the log can still be read.
void FakeHub::stop() {
  if (!m_state || !m_state->server) return;
  {
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
  }
  m_state->stop_signal.notify_all();
  m_state->server->stop();
  m_state->server.reset();
}

}  // namespace wf::test

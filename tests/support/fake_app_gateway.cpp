#include "support/fake_app_gateway.hpp"

#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

#include "app_gateway_server.hpp"

namespace wf::test {

// The server is declared last, so it is destroyed first, while the registry and the records its
// hooks use still exist.
struct FakeAppGateway::State {
  standin::AppRegistry registry;
  mutable std::mutex lock;
  std::map<std::pair<std::string, std::string>, ScriptedGatewayAnswer> scripts;
  std::vector<std::string> log;
  std::vector<GatewayRequestSeen> requests;
  std::unique_ptr<standin::StandinAppGateway> server;
};

namespace {

// Serves a scripted answer: whole, chunked, or cut off after some bytes.
void serve_scripted(const ScriptedGatewayAnswer& scripted, httplib::Response& response) {
  response.status = scripted.status;
  // The providers below run after this function has returned, so they share ownership of a copy of
  // the body.
  const auto body = std::make_shared<std::string>(scripted.body);
  const std::size_t cut = scripted.drop_after.value_or(body->size());
  if (scripted.announce_length && !scripted.drop_after) {
    response.set_content(*body, "application/json");
    return;
  }
  if (scripted.announce_length) {
    // Announces the whole size but stops at the cut. With 100 bytes and a cut at 40, the first
    // call writes 40 and the next, at offset 40, returns false, which ends the response 60 bytes
    // short.
    response.set_content_provider(
        body->size(), "application/json",
        [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset >= cut) return false;
          sink.write(body->data() + offset, cut - offset);
          return true;
        });
    return;
  }
  // Without a cut, 40000 bytes go out as 16384, 16384 and 7232, then done() ends the body. A cut
  // inside the body returns false instead, so the client gets no final chunk.
  response.set_chunked_content_provider(
      "application/json", [body, cut, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
        if (sent >= cut) {
          if (cut < body->size()) return false;
          sink.done();
          return true;
        }
        const std::size_t piece = std::min<std::size_t>(16384, cut - sent);
        sink.write(body->data() + sent, piece);
        sent += piece;
        return true;
      });
}

}  // namespace

FakeAppGateway::FakeAppGateway(std::filesystem::path discovery)
    : m_discovery(std::move(discovery)), m_state(std::make_shared<State>()) {
  // State owns the server, which holds these hooks; a shared pointer in them would form a cycle
  // and State would not be freed.
  std::weak_ptr<State> weak = m_state;
  standin::AppGatewaySettings settings;
  settings.discovery = m_discovery;
  settings.log = [weak](std::string_view line) {
    if (auto state = weak.lock()) {
      std::lock_guard lock(state->lock);
      state->log.emplace_back(line);
    }
  };
  settings.scripted = [weak](const httplib::Request& request, httplib::Response& response) {
    auto state = weak.lock();
    if (!state) return false;
    std::optional<ScriptedGatewayAnswer> scripted;
    {
      // The request is noted even when nothing is scripted for it. The answer is copied out so
      // that its delay and sending happen without the lock and do not hold up other requests.
      std::lock_guard lock(state->lock);
      GatewayRequestSeen seen{request.method, request.path, std::nullopt, request.body,
                              request.target, request.remote_port};
      const std::string header = request.get_header_value("Authorization");
      if (header.starts_with("Bearer ")) seen.bearer = header.substr(7);
      state->requests.push_back(std::move(seen));
      auto found = state->scripts.find({request.method, request.path});
      if (found != state->scripts.end()) scripted = found->second;
    }
    if (!scripted) return false;
    std::this_thread::sleep_for(scripted->delay);
    serve_scripted(*scripted, response);
    return true;
  };
  m_state->server = std::make_unique<standin::StandinAppGateway>(m_state->registry, std::move(settings));
}

FakeAppGateway::~FakeAppGateway() { stop(); }

standin::AppRegistry& FakeAppGateway::registry() { return m_state->registry; }
standin::HandoffDesk& FakeAppGateway::handoffs() { return m_state->server->handoffs(); }
std::uint16_t FakeAppGateway::port() const { return m_state->server->port(); }
std::string FakeAppGateway::base() const { return "http://127.0.0.1:" + std::to_string(port()); }
const std::string& FakeAppGateway::nonce() const { return m_state->server->nonce(); }

void FakeAppGateway::script(const std::string& method, const std::string& path,
                            ScriptedGatewayAnswer answer) {
  std::lock_guard lock(m_state->lock);
  m_state->scripts[{method, path}] = std::move(answer);
}

void FakeAppGateway::clear_scripts() {
  std::lock_guard lock(m_state->lock);
  m_state->scripts.clear();
}

std::vector<std::string> FakeAppGateway::log() const {
  std::lock_guard lock(m_state->lock);
  return m_state->log;
}

std::vector<GatewayRequestSeen> FakeAppGateway::requests() const {
  std::lock_guard lock(m_state->lock);
  return m_state->requests;
}

// Filters the copy that requests() returns, so entries can be moved out without touching the
// record.
std::vector<GatewayRequestSeen> FakeAppGateway::requests(const std::string& path) const {
  std::vector<GatewayRequestSeen> out;
  for (auto& seen : requests()) {
    if (seen.path == path) out.push_back(std::move(seen));
  }
  return out;
}

void FakeAppGateway::stop() {
  if (m_state->server) m_state->server->stop();
}

// JSON allows trailing spaces, so the value stays the same: "{}" at size 5 gets three. Text
// already longer than size comes back uncut.
std::string padded_json(const std::string& json_text, std::size_t size) {
  std::string out = json_text;
  if (out.size() < size) out.append(size - out.size(), ' ');
  return out;
}

}  // namespace wf::test

/*
 * Runs a small HTTP gateway on a loopback port picked by the system and answers in JSON. The
 * constructor binds, starts the listening thread and then publishes port and nonce in a discovery
 * file, which stop() removes again. Requests of the four registered methods pass through handle(),
 * which offers them to an optional script, then tries the fixed routes, then the handoff routes,
 * and falls back to a 404. The registry decides about connections and bearers, and the handoff
 * object does the transfer work under the token id the registry returns.
 */
#include "app_gateway_server.hpp"

#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <chrono>
#include <stdexcept>

namespace wf::standin {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view gateway_schema = "zelph.app-gateway/1";

void answer(httplib::Response& response, std::uint16_t status, json::Value body) {
  response.status = status;
  response.set_content(json::compact(body), "application/json");
}

void answer_registry(httplib::Response& response, AppRegistry::GatewayAnswer outcome) {
  if (outcome.refused) {
    answer(response, outcome.http_status,
           {{"schemaVersion", gateway_schema}, {"status", "refused"}, {"code", *outcome.refused}});
    return;
  }
  json::Value body = std::move(outcome.fields);
  // Written after the fields are taken over, so an outcome that brings its own schemaVersion or
  // status cannot replace these.
  body["schemaVersion"] = gateway_schema;
  body["status"] = "ok";
  answer(response, outcome.http_status, std::move(body));
}

// Cuts the seven characters of the scheme off the header, so "Bearer abc" gives "abc". The match
// is case-sensitive. A missing header reads as an empty string and gives no bearer.
std::optional<std::string> bearer_of(const httplib::Request& request) {
  const std::string header = request.get_header_value("Authorization");
  constexpr std::string_view scheme = "Bearer ";
  if (!header.starts_with(scheme)) return std::nullopt;
  return header.substr(scheme.size());
}

}  // namespace

// Writes beside the target and renames over it, so a client polling the path finds the old
// document or the complete new one. A failed write or rename throws.
void write_discovery(const fs::path& path, std::uint16_t port, const std::string& nonce) {
  std::error_code ignored;
  if (!fs::is_directory(path.parent_path())) {
    fs::create_directories(path.parent_path(), ignored);
    ::chmod(path.parent_path().c_str(), 0700);
  }
  const json::Value document{{"schemaVersion", gateway_schema},
                             {"apiVersion", 1},
                             {"nonce", nonce},
                             {"port", port},
                             {"pid", static_cast<std::uint32_t>(::getpid())}};
  const fs::path staged = fs::path(path).concat(".next");
  {
    // The mode is narrowed before the nonce is written. The inner block closes the stream, and so
    // writes out what it buffers, before the rename.
    std::ofstream out(staged, std::ios::trunc);
    ::chmod(staged.c_str(), 0600);
    out << json::pretty(document) << "\n";
    if (!out) throw std::runtime_error("app gateway: could not write " + staged.string());
  }
  if (::rename(staged.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("app gateway: could not place " + path.string());
  }
}

StandinAppGateway::StandinAppGateway(AppRegistry& registry, AppGatewaySettings settings)
    : m_registry(registry), m_settings(std::move(settings)), m_nonce(random_secret()),
      m_server(std::make_unique<httplib::Server>()) {
  // A client may keep its connection open across the requests of one operation (an upload's
  // hellos and chunks); one that closes it after each request is served the same way.
  m_server->set_keep_alive_max_count(100'000);
  // An answer goes out as its head and then its body; on a kept-open connection Nagle's rule
  // would hold the body back until the client's delayed acknowledgement of the head.
  m_server->set_tcp_nodelay(true);
  // A client that stalls in the middle of a request holds its worker for five seconds at a read,
  // not for good.
  m_server->set_read_timeout(5, 0);
  // The patterns match every path, so routing is left to handle(), and unknown paths also get a
  // JSON answer and a log line.
  m_server->Get(".*", [this](const httplib::Request& q, httplib::Response& r) { handle(q, r); });
  m_server->Post(".*", [this](const httplib::Request& q, httplib::Response& r) { handle(q, r); });
  m_server->Delete(".*", [this](const httplib::Request& q, httplib::Response& r) { handle(q, r); });
  m_server->Put(".*", [this](const httplib::Request& q, httplib::Response& r) { handle(q, r); });
  const int port = m_server->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("app gateway: cannot bind 127.0.0.1");
  m_port = static_cast<std::uint16_t>(port);
  // The origin contains the port, which is known once the bind has succeeded, and it must be set
  // before the first request can be served.
  m_handoffs.set_origin("http://127.0.0.1:" + std::to_string(m_port));
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  // A stop before the loop runs would be lost, and the loop would then never end.
  while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Published last, so a client that finds the file finds a server already running.
  write_discovery(m_settings.discovery, m_port, m_nonce);
}

StandinAppGateway::~StandinAppGateway() { stop(); }

// May be called more than once, as the destructor calls it again after an explicit stop. Joining
// the thread lets the listening loop end before the members it uses are destroyed.
void StandinAppGateway::stop() {
  if (m_stopped) return;
  m_stopped = true;
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
  std::error_code ignored;
  fs::remove(m_settings.discovery, ignored);
}

void StandinAppGateway::handle(const httplib::Request& request, httplib::Response& response) {
  // A script that returns true has given the whole answer itself. The request is still logged
  // below.
  const bool scripted = m_settings.scripted && m_settings.scripted(request, response);
  if (!scripted) {
    if (request.method == "GET" && request.path == "/v1/app/hello") {
      answer(response, 200, {{"schemaVersion", gateway_schema}, {"status", "ok"},
                             {"apiVersion", 1}, {"nonce", m_nonce}});
    } else if (request.method == "POST" &&
               (request.path == "/v1/app/connect" || request.path == "/v1/app/connect/poll")) {
      auto body = json::parse(request.body);
      // A body that does not parse becomes an empty value, and the registry decides how to answer
      // it.
      const json::Value parsed = body ? *body : json::Value();
      answer_registry(response, request.path == "/v1/app/connect" ? m_registry.connect(parsed)
                                                                  : m_registry.poll(parsed));
    } else if (request.method == "GET" && request.path == "/v1/app/vistrel/capabilities") {
      answer_registry(response, m_registry.capabilities(bearer_of(request)));
    } else if (!handle_handoff(request, response)) {
      answer(response, 404, {{"schemaVersion", gateway_schema}, {"status", "refused"},
                             {"code", "app_route_unknown"}});
    }
  }
  if (m_settings.log) {
    m_settings.log(request.method + " " + request.path + " " + std::to_string(response.status));
  }
}

// Returns true once an answer is set, refusals included, and false when no route fits, which
// leaves the 404 to handle(). The bearer is checked before the route, so an unknown handoff route
// without a valid bearer gets the bearer's refusal.
bool StandinAppGateway::handle_handoff(const httplib::Request& request,
                                       httplib::Response& response) {
  constexpr std::string_view root = "/v1/app/vistrel/handoff/";
  if (!request.path.starts_with(root)) return false;
  const std::string rest = request.path.substr(root.size());
  const auto bearer = m_registry.bearer(bearer_of(request));
  if (!bearer.token_id) {
    answer(response, bearer.http_status, {{"schemaVersion", gateway_schema}, {"status", "refused"},
                                          {"code", bearer.refused}});
    return true;
  }
  const std::string& token_id = *bearer.token_id;
  auto body = [&request] {
    auto parsed = json::parse(request.body);
    return parsed ? *parsed : json::Value();
  };
  // For "abc/chunk" the id is "abc" and the tail "/chunk"; for "abc" the tail is empty. "prepare"
  // is special for POST alone, so a GET of it is taken as an id.
  const auto slash = rest.find('/');
  const std::string id = rest.substr(0, slash);
  const std::string tail = slash == std::string::npos ? std::string() : rest.substr(slash);
  if (request.method == "POST" && rest == "prepare") {
    answer_registry(response, m_handoffs.prepare(token_id, body()));
  } else if (request.method == "GET" && tail.empty()) {
    answer_registry(response, m_handoffs.status(token_id, id));
  } else if (request.method == "DELETE" && tail.empty()) {
    answer_registry(response, m_handoffs.revoke(token_id, id));
  } else if (request.method == "PUT" && tail == "/chunk") {
    const std::string offset = request.get_param_value("offset");
    std::uint64_t at = 0;
    // Nineteen digits at most stay below 2 to the power 64, so the sum cannot overflow. "120"
    // builds up as 1, 12, 120, while "12x" or a missing offset is refused with 400.
    bool digits = !offset.empty() && offset.size() <= 19;
    for (char c : offset) {
      if (c < '0' || c > '9') digits = false;
      if (digits) at = at * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!digits) {
      answer(response, 400, {{"schemaVersion", gateway_schema}, {"status", "refused"},
                             {"code", "vistrel_handoff_chunk_invalid"}});
    } else {
      answer_registry(response, m_handoffs.chunk(token_id, id, at, request.body));
    }
  } else if (request.method == "POST" && tail == "/finish") {
    answer_registry(response, m_handoffs.finish(token_id, id, body()));
  } else {
    return false;
  }
  return true;
}

}  // namespace wf::standin

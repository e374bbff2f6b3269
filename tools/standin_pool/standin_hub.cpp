#include "standin_hub.hpp"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "core/json_text.hpp"
#include "hub/join_code.hpp"
#include "standin_work.hpp"
#include "standin_hub_views.hpp"
#include "standin_models.hpp"
#include "standin_guests.hpp"
#include "tls/loopback_https.hpp"

namespace wf::standin {
namespace {

constexpr std::string_view health_path = "/health/ready";
constexpr std::string_view probe_path = "/v1/operator/bandwidth-probe";
constexpr std::size_t piece_size = 65536;

// The schema head a hub of this age would report; the page shows it on the hub identity line.
constexpr std::string_view migration_head = "0031_standin_pool";

void answer_json(httplib::Response& res, int status, const json::Value& body) {
  res.status = status;
  res.set_content(json::compact(body), "application/json");
}

// The size a probe asks for: decimal digits only, clamped to what the hub sends at most.
std::optional<std::uint64_t> probe_bytes(const httplib::Request& req) {
  if (!req.has_param("bytes")) return std::nullopt;
  const std::string text = req.get_param_value("bytes");
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    // A number too large to hold is still a number: it asks for the most the hub sends.
    if (error == std::errc::result_out_of_range) return probe_limit;
    return std::nullopt;
  }
  return std::clamp<std::uint64_t>(value, 1, probe_limit);
}

}  // namespace

struct StandinHub::State {
  HubSettings settings;
  tls::ServerIdentity identity;
  std::unique_ptr<tls::LoopbackHttps> server;
  std::atomic<bool> stopping{false};
  StandinWork work;
  StandinModels models{[this] { return stopping.load(); }};
  StandinGuests guests;

  State(HubSettings s, const tls::ServerIdentity& id)
      : settings(std::move(s)),
        identity(id),
        work(settings.pool_id),
        guests(settings.pool_id, [this](const std::string& token, const std::string& expires) {
          return join_code(token, expires);
        }) {}

  // A join code for an invitation of this hub, in the form the application and the agent
  // read: the prefix and the document naming this hub's URL, its pool and its CA.
  std::string join_code(const std::string& token, const std::string& expires) const {
    if (!server) return {};
    const json::Value document{{"caCertificatePem", settings.ca_pem},
                               {"controlPlaneUrl", "https://127.0.0.1:" +
                                                       std::to_string(server->port()) + "/"},
                               {"expiresAt", expires},
                               {"invitationToken", token},
                               {"poolId", settings.pool_id},
                               {"schemaVersion", "zelph.join-code/1"}};
    auto code = hub::encode_join_code(json::compact(document));
    return code ? *code : std::string();
  }

  // The bearer credential compared in constant time, so the answer's timing tells nothing of
  // how much of a guess was right.
  bool authorized(const httplib::Request& req) const {
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view scheme = "Bearer ";
    if (!header.starts_with(scheme)) return false;
    const std::string_view given = std::string_view(header).substr(scheme.size());
    const std::string& expected = settings.credential;
    return given.size() == expected.size() &&
           CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
  }

  void health(httplib::Response& res) const {
    answer_json(res, 200,
                json::Value{{"status", "ready"},
                            {"poolId", settings.pool_id},
                            {"migrationHead", migration_head},
                            {"nodes", {{"fresh", 1}, {"total", 1}}}});
  }

  void probe(const httplib::Request& req, httplib::Response& res) {
    const auto bytes = probe_bytes(req);
    if (!bytes) {
      answer_json(res, 400,
                  json::Value{{"code", "invalid_probe_size"},
                              {"message", "bytes must be a whole number of bytes to send"}});
      return;
    }
    res.status = 200;
    // The body is made piece by piece as the client reads it, so a large probe never sits
    // whole in memory.
    res.set_content_provider(*bytes, "application/octet-stream",
                             [this](std::size_t, std::size_t length, httplib::DataSink& sink) {
                               static const std::string piece(piece_size, 'z');
                               if (stopping.load()) return false;
                               return sink.write(piece.data(), std::min(length, piece.size()));
                             });
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" && req.path == health_path) {
      health(res);
    } else if (!authorized(req)) {
      res.set_header("WWW-Authenticate", "Bearer");
      answer_json(res, 401,
                  json::Value{{"code", "unauthorized"},
                              {"message",
                               "the operator interface wants the operator credential "
                               "as a bearer token"}});
    } else if (req.method == "GET" && req.path == probe_path) {
      probe(req, res);
    } else if (models.serve(req, res)) {
      // The language models: the list, the catalog and its installs, asks and runs.
    } else if (work.serve(req, res)) {
      // A job group, a registration or an output.
    } else if (guests.serve(req, res)) {
      // One of the guest routes.
    } else if (serve_operator_view({settings.pool_id, settings.node_id}, req, res)) {
      // Answered with the view's data.
    } else {
      answer_json(res, 404,
                  json::Value{{"code", "not_served_by_standin"},
                              {"message", "the stand-in pool's hub does not serve " + req.method +
                                              " " + req.path}});
    }
    if (settings.log) {
      settings.log(json::compact(
          json::Value{{"hub", req.method + " " + req.path}, {"httpStatus", res.status}}));
    }
  }
};

StandinHub::StandinHub(HubSettings settings, const tls::ServerIdentity& identity)
    : m_state(std::make_unique<State>(std::move(settings), identity)) {
  State& state = *m_state;
  state.server = std::make_unique<tls::LoopbackHttps>(
      identity,
      [raw = m_state.get()](const httplib::Request& req, httplib::Response& res) {
        raw->serve(req, res);
      },
      "the hub", state.settings.open);
  m_port = state.server->port();
}

StandinHub::~StandinHub() { stop(); }

std::string StandinHub::url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/"; }

void StandinHub::stop() {
  if (!m_state || !m_state->server) return;
  m_state->stopping = true;
  m_state->server->stop();
  m_state->server.reset();
}

std::string new_operator_credential() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw std::runtime_error("the system's random source failed");
  }
  std::string text = "opc_";
  char digits[3];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  OPENSSL_cleanse(bytes, sizeof bytes);
  return text;
}

}  // namespace wf::standin

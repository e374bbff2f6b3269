#pragma once
// The stand-in gateway's handoffs: what the app gateway and the daemon keep of the Vistrel file
// handoffs a connected app asks for. The gateway side prepares a review, reports where a
// handoff stands, takes its chunks in order, finishes it with a single-use ticket link and
// revokes it; the daemon side lists the owner's destinations, approves a review the owner
// acknowledged, revokes, and reports the latest handoff as the owner sees it.
//
// A development and test aid written from what the application expects of the real gateway,
// not a model of its rules. The file passes through in plain form and is kept in memory.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_registry.hpp"

namespace wf::standin {

class HandoffDesk {
 public:
  using Answer = AppRegistry::GatewayAnswer;

  // The origin the ticket links and reviews name ("http://127.0.0.1:<port>").
  void set_origin(std::string origin);
  void add_destination(std::string device_id, std::string label);

  // Gateway side, for the app holding token_id.
  Answer prepare(const std::string& token_id, const json::Value& body);
  Answer status(const std::string& token_id, const std::string& request_id);
  Answer revoke(const std::string& token_id, const std::string& request_id);
  Answer chunk(const std::string& token_id, const std::string& request_id, std::uint64_t offset,
               const std::string& bytes);
  Answer finish(const std::string& token_id, const std::string& request_id,
                const json::Value& body);

  // Daemon side: the verbs' answers in the control envelope; `vistrel` is the request's member.
  json::Value owner_approve(const json::Value& vistrel);
  json::Value owner_revoke(const json::Value& vistrel);
  json::Value owner_status() const;

  // For the suites: the bytes a handoff holds, and bytes an earlier run already delivered.
  std::string received(const std::string& request_id) const;
  void preload(const std::string& request_id, const std::string& bytes);
  std::vector<std::string> request_ids() const;

 private:
  struct Handoff {
    std::string token_id;
    std::string status;  // review-required, uploading, ticket-ready
    json::Value review;
    std::uint64_t total = 0;
    std::string bytes;
    std::string link;
  };
  Handoff* find(const std::string& request_id);
  json::Value operation(const std::string& request_id, const Handoff& handoff) const;

  mutable std::mutex m_lock;
  std::string m_origin = "http://127.0.0.1:0";
  std::vector<std::pair<std::string, std::string>> m_destinations;
  std::map<std::string, Handoff> m_handoffs;
  std::string m_latest;
};

}  // namespace wf::standin

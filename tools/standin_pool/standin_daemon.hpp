#pragma once
// The stand-in pool's agent daemon: a plausible machine that has joined a pool, answering the
// control verbs the application sends, from a policy it keeps in memory.
//
// It is a development aid, not a model of the real daemon's rules: it answers "ok" with the
// fields the application and its page read, keeps one contribution policy with a revision
// that changes on every write, turns doors off on request, and refuses every verb it does not
// know with the daemon's own refusal "unknown_control_verb", which the page reads as a daemon
// that predates the verb.
//
//   wf::standin::StandinDaemon daemon({.node_id = "…", .pool_id = "…", .hub_url = "…"});
//   json::Value answer = daemon.answer(request);   // any thread

#include <cstdint>
#include <filesystem>
#include <optional>
#include <mutex>
#include <string>

#include "app_registry.hpp"
#include "handoff_desk.hpp"
#include "core/json_text.hpp"
#include "standin_chat.hpp"
#include "standin_grants.hpp"
#include "standin_social.hpp"

namespace wf::standin {

struct MachineIdentity {
  std::string node_id = "3f6c2a10-7b4e-4d8a-9c1e-5a2b7d9e0f14";
  std::string pool_id = "6d1f4b2e-8a3c-4e57-b9d0-2c7e5f8a1b36";
  std::string hub_url = "https://hub.standin.invalid:7443";
  // Who speaks in the chat answers.
  std::string chat_voice = "The stand-in pool";
};

class StandinDaemon {
 public:
  explicit StandinDaemon(MachineIdentity identity = {});

  // The answer to one request line, parsed; a request that is not an object of the control
  // envelope is refused as the daemon refuses it.
  json::Value answer(const json::Value& request);

  // From now on the daemon names its node only while this identity file exists, as a daemon
  // of a machine that has not joined a pool yet.
  void joined_when_present(std::filesystem::path identity_file);

  // True once a "shutdown" was answered: the stand-in stops serving after it.
  bool shut_down() const;

  const MachineIdentity& identity() const { return m_identity; }

  // The app registry its app gateway serves from: the status then lists its apps and app
  // connections are on, and the app verbs decide on its asks. Pending asks are approved at the
  // next status read, as an owner sitting at this machine would.
  void attach_apps(AppRegistry* apps) { m_apps = apps; }
  // The Vistrel handoffs its app gateway keeps: the owner's handoff verbs answer from them.
  void attach_handoffs(HandoffDesk* handoffs) { m_handoffs = handoffs; }

 private:
  json::Value status_answer() const;
  json::Value policy_write(const json::Value& request);
  json::Value disable_door(const json::Value& request);
  json::Value policy_identity() const;
  json::Value diagnostics_reporting() const;
  std::string revision() const;

  MachineIdentity m_identity;
  mutable std::mutex m_lock;
  json::Value m_policy;  // the policy's fields, without its revision
  std::uint64_t m_revision = 1;
  bool m_webdav_enabled = false;
  int m_incidents = 1;  // incidents in the local diagnostics record, frozen into one report
  bool m_shut_down = false;
  std::optional<std::filesystem::path> m_identity_file;
  StandinChat m_chat;  // chat jobs and the pool reading
  StandinGrants m_grants;  // tools, site keys and crews
  StandinSocial m_social{m_identity.node_id};  // bots, messages, collections, the bridge
  AppRegistry* m_apps = nullptr;
  HandoffDesk* m_handoffs = nullptr;
};

// A refusal in the control envelope.
json::Value refusal(std::string code, std::string cause);

}  // namespace wf::standin

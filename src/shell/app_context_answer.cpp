/*
 * Reads the socket path, hub and agent executable anew on each call and sets them beside the build
 * object the caller hands in, with JSON null for an absent value.
 */
#include "shell/app_context_answer.hpp"

#include "config/app_config.hpp"
#include "hub/hub_target.hpp"

namespace wf::shell {

json::Value app_context_answer(json::Value build, const Programs& programs) {
  json::Value answer = json::Value::object();
  auto socket = app_config::control_socket_path(programs);
  answer["controlSocketPath"] = socket ? json::Value(*socket) : json::Value();
  auto hub = hub::hub_target();
  answer["hubConfigured"] = hub.has_value();
  answer["hubUrl"] = hub ? json::Value(hub->hub_url) : json::Value();
  // hub is tested first, so pool_id is never read through an empty optional.
  answer["poolId"] = hub && hub->pool_id ? json::Value(*hub->pool_id) : json::Value();
  answer["agentExecutable"] = app_config::agent_executable();
  answer["build"] = std::move(build);
  return answer;
}

}  // namespace wf::shell

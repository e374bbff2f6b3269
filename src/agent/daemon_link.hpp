#pragma once
// How the daemon commands of this area reach a daemon: the two entry points of the control
// client, held as functions. Commands use live(), which is the control client itself. A test
// wraps the live functions to see which time-out a command asked for and to let a silent
// stand-in time out in a fraction of a second; the request still travels over the real
// socket.

#include <filesystem>
#include <functional>

#include "agent/control_client.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::agent {

struct DaemonLink {
  // control_request_at: the daemon listening at a given socket.
  std::function<Result<json::Value>(const std::filesystem::path&, json::Value, Timeout)> at;
  // control_request_with_timeout: this machine's daemon at the configured socket.
  std::function<Result<json::Value>(json::Value, Timeout)> configured;

  static const DaemonLink& live();
};

}  // namespace wf::agent

#pragma once
// The daemon's local WebDAV door onto sealed files: its status, turning it on or off, and a
// credential for one app the person approved. Each is one request on this machine's control
// socket; the daemon's answer comes back unchanged whatever its status, and the credential's
// token is handed on without being kept.

#include <string_view>

#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::agent {

Result<json::Value> control_sealed_webdav_status(const DaemonLink& link = DaemonLink::live());
Result<json::Value> control_sealed_webdav_enable(bool enabled,
                                                 const DaemonLink& link = DaemonLink::live());
// The credential always asks for read access; write is the page's flag for new uploads.
Result<json::Value> control_sealed_webdav_credential(std::string_view app_name, bool write,
                                                     const DaemonLink& link = DaemonLink::live());

}  // namespace wf::agent

#pragma once
// Who may answer on a control socket. The socket lives in a shared temporary directory, so a
// connection alone proves nothing about the program at the other end: after connecting, the
// client asks the kernel for the peer's user id and talks only to a daemon run by this user
// or by root.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>

#include "agent/control_client.hpp"
#include "core/result.hpp"

namespace wf::agent {

// The peer's user id as the kernel reports it for a connected Unix socket (SO_PEERCRED), or
// the system's error text.
Result<uid_t> socket_peer_uid(int fd);

struct PeerRule {
  // How the peer's user id is learned; tests put a stand-in here to play a foreign daemon.
  Result<uid_t> (*peer_uid)(int fd) = &socket_peer_uid;
  // The user this process acts for.
  uid_t self = ::geteuid();
};

inline constexpr std::string_view foreign_daemon_text =
    "the daemon answering there belongs to another user";

// One exchange as control_request_at performs it, with the peer rule given explicitly.
Result<json::Value> control_request_checked(const std::filesystem::path& socket_path,
                                            json::Value request, Timeout receive_timeout,
                                            const PeerRule& rule);

}  // namespace wf::agent

#pragma once
// What creating a pool on this machine leaves behind, for the stand-in pool's hub: the hub
// home (config.json naming the hub's URL and the pool, pki/ca.pem, and the operator
// credential in secrets/ with the modes the application insists on) and the personal pool
// record hub/pool.json that tells the application this machine holds the pool's hub.
//
// Nothing is ever written over: a directory that already holds a hub home, or a personal
// directory that already holds a pool record, is refused, so a person's own pool cannot be
// replaced by a stand-in by mistake.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace wf::standin {

// The pool's built-in workload (the sha256-manifest connect-and-test workload), named in the
// hub home's configuration; the stand-in hub's work store knows it from the start.
inline constexpr std::string_view builtin_workload_id = "5e1f0b7a-0c3d-4e8f-9a21-b6d4c8e2f107";

struct HubHome {
  // An absolute path without symbolic links on it (the application reads the credential only
  // through such a path); made, mode 0700, when missing.
  std::filesystem::path dir;
  std::string url;
  std::uint16_t port = 0;
  std::string pool_id;
  std::string ca_pem;
};

// Checks the directory and the personal pool record's place before anything is written:
// the directory given as an absolute canonical path (it need not exist yet) holding no hub
// home, and no pool record in the application's personal directory. Answers the directory's
// canonical path. Writes nothing.
Result<std::filesystem::path> check_hub_home(const std::filesystem::path& dir);

// Writes the hub home's files, the credential last.
Status write_hub_home(const HubHome& home, const std::string& credential);

// Writes <personal directory>/hub/pool.json naming the hub home, its URL, port and pool.
Status write_pool_record(const HubHome& home);

// The pool CA's place in a hub home.
std::filesystem::path hub_home_ca(const std::filesystem::path& dir);

}  // namespace wf::standin

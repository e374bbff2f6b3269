#pragma once
// A temporary home laid out as a machine that joined or created a pool: app.json, the agent's
// identity state, a personal pool record, memberships. Shared by the target suites.

#include <fstream>
#include <string>

#include "support/temp_home.hpp"

namespace wf::test {

class TargetHome {
 public:
  TargetHome() {
    for (const char* name : {"ZELPH_HUB_HOME", "ZELPH_AGENT_STATE_PATH",
                             "ZELPH_JOIN_CA_OUTPUT_PATH", "ZELPH_TRAY_ACTIVATE_TOOL",
                             "ZELPH_TRAY_DEACTIVATE_TOOL", "ZELPH_TRAY_AGENT_EXECUTABLE"}) {
      home.unset_env(name);
    }
    home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", socket().string());
  }

  std::filesystem::path personal() const { return home.personal_dir(); }
  std::filesystem::path socket() const { return home.runtime_dir() / "control.sock"; }
  std::filesystem::path state_path() const { return personal() / "state" / "identity.json"; }

  static void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  // app.json with these members after the tag (each member text begins with a comma).
  void app_config(const std::string& members) const {
    write(personal() / "config" / "app.json",
          "{\"schemaVersion\":\"zelph.app-config/1\"" + members + "}");
  }
  void identity(const std::string& bytes) const { write(state_path(), bytes); }
  void pool_record(const std::string& url, const std::string& pool_id) const {
    write(personal() / "hub" / "pool.json",
          "{\"schemaVersion\":\"zelph.personal-pool/1\",\"hubHome\":\"/srv/hub\","
          "\"controlPlaneUrl\":\"" +
              url + "\",\"poolId\":\"" + pool_id + "\"}");
  }
  // A joined machine: hub, CA, pool and (when given) node in app.json, "{}" as identity.
  void joined(const std::string& node) const {
    app_config(
        ",\"hubUrl\":\"https://hub.test:7443\",\"caPath\":\"/etc/wf/ca.pem\","
        "\"poolId\":\"pool-7\"" +
        (node.empty() ? std::string() : ",\"joinedNodeId\":\"" + node + "\""));
    identity("{}");
  }

  TempHome home;
};

// SHA-256 of "{}".
inline constexpr std::string_view empty_object_sha256 =
    "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";

}  // namespace wf::test
